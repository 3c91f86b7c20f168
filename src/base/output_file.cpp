#include "base/output_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/platform.h"

namespace {

// The temporaries a signal removes: fixed buffers, so that the handler reads only memory that
// stays valid. A slot is claimed (FILLING), given its path, then made LIVE before the file is
// created, so that no moment exists at which the file is there and the handler does not know it.
enum SlotState : int { SLOT_FREE = 0, SLOT_FILLING = 1, SLOT_LIVE = 2 };

struct Slot {
    std::atomic<int> state{SLOT_FREE};
    char path[PATH_MAX];
};

constexpr int SLOT_COUNT = 32;
Slot slots[SLOT_COUNT];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

int claim_slot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        int expected = SLOT_FREE;
        if (slots[i].state.compare_exchange_strong(expected, SLOT_FILLING)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(SLOT_LIVE);
            return i;
        }
    }
    // More outputs open at once than slots: this one is still written safely, but a signal
    // leaves its temporary behind.
    return -1;
}

// splitmix64: spreads the bits of a counter over the whole word.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::string random_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t bits = mix(static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                             static_cast<std::uint64_t>(now.tv_sec) << 20 ^ mix(counter.fetch_add(1)));
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix.push_back(ALPHABET[bits % 62]);
        bits /= 62;
    }
    return suffix;
}

// Name components are at most NAME_MAX (255) bytes: the temporary's name keeps room for its dot
// and suffix by cutting a long destination name.
constexpr std::size_t KEPT_NAME_BYTES = 200;

int open_direct(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace

void output_file_remove_temporaries() noexcept {
    for (Slot& slot : slots) {
        if (slot.state.load() == SLOT_LIVE) unlink(slot.path);
    }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : open_(std::exchange(other.open_, false)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      slot_(std::exchange(other.slot_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        abandon();
        open_ = std::exchange(other.open_, false);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::release_slot() {
    if (slot_ >= 0) slots[slot_].state.store(SLOT_FREE);
    slot_ = -1;
}

int OutputFile::open(const std::string& destination) {
    abandon();
    platform_handle_ending_signals(output_file_remove_temporaries);
    target_ = destination;
    struct stat info {};
    if (lstat(destination.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // A symbolic link stays a link: the file it names is the one replaced. A link that
        // names nothing yet is written through, which creates the file it names.
        char* resolved = realpath(destination.c_str(), nullptr);
        if (resolved == nullptr) {
            int fd = open_direct(destination);
            open_ = fd >= 0;
            return fd;
        }
        target_ = resolved;
        std::free(resolved);
    }
    if (stat(target_.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            int fd = open_direct(target_);
            open_ = fd >= 0;
            return fd;
        }
        // A destination that may not be written is refused as before, although the directory
        // would let it be replaced.
        int probe = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) return -1;
        ::close(probe);
    }

    std::size_t slash = target_.rfind('/');
    std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = target_.substr(0, name_start) + "." + target_.substr(name_start, KEPT_NAME_BYTES) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = stem + random_suffix();
        slot_ = claim_slot(temporary_);
        // 0666 under the umask: the permissions any newly created file gets.
        int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            open_ = true;
            return fd;
        }
        int reason = errno;
        release_slot();
        temporary_.clear();
        errno = reason;
        if (reason != EEXIST) return -1;
    }
    return -1;
}

bool OutputFile::commit() {
    if (!open_) return true;
    bool moved = true;
    if (!temporary_.empty()) {
        moved = std::rename(temporary_.c_str(), target_.c_str()) == 0;
        int reason = errno;
        if (!moved) unlink(temporary_.c_str());
        release_slot();
        temporary_.clear();
        errno = reason;
    }
    open_ = false;
    return moved;
}

void OutputFile::abandon() {
    if (!temporary_.empty()) {
        int saved = errno;
        unlink(temporary_.c_str());
        errno = saved;
        release_slot();
        temporary_.clear();
    }
    open_ = false;
}
