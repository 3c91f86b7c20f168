/*
 * Wraps the operating system for the rest of the program: clock, available memory, single keys
 * from the terminal, and files as descriptors or streams. Key reading switches the terminal to raw
 * mode on demand; line reading, the program's normal end and an ending signal switch it back.
 * Write failures are remembered per descriptor or stream under one mutex, and the matching close
 * takes the entry out and reports it, so a failed write still shows at the close.
 */
#include "base/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <atomic>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

#include "base/output_file.h"

ClockReading platform_clock() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::int64_t platform_available_memory() {
    std::int64_t available = 0;
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, meminfo)) {
            long long kilobytes = 0;
            if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) {
                available = static_cast<std::int64_t>(kilobytes) * 1024;
                break;
            }
        }
        std::fclose(meminfo);
    }
    // Without a usable MemAvailable line the count of free physical pages stands in; if that fails
    // too, the result stays 0.
    if (available <= 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        long page_size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0) available = static_cast<std::int64_t>(pages) * page_size;
    }
    // An address space limit below the available memory is what the process can really reach, so
    // the smaller of the two is returned.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(available)) {
        available = static_cast<std::int64_t>(limit.rlim_cur);
    }
    return available;
}

// A file opened while one of descriptors 0 to 2 is closed would take that number, and console text
// would then be written into it. Going upwards from 0 makes each open land on the number being
// filled.
void platform_guard_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself, since the ones below it are open.
        ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
}

namespace {

// How long the bytes of one cursor or function key may lag behind its Esc.
constexpr int KEY_SEQUENCE_WAIT_MS = 100;
constexpr int KEY_ESCAPE = 27;

// The terminal's own settings while standard input is in raw mode.
termios saved_terminal{};
// The signal handler reads this flag, hence the type. It is nonzero only after saved_terminal has
// been filled.
volatile std::sig_atomic_t terminal_raw = 0;

const int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ};

std::atomic<void (*)() noexcept> ending_cleanup{nullptr};

// The terminal and the temporaries are dealt with first, since the signal then ends the process.
// Raising it again under the default action lets the parent process see a death by that signal
// instead of an ordinary exit; the signal is blocked while its handler runs, so it takes effect on
// return.
extern "C" void end_by_signal(int signal_number) {
    if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_raw = 0;
    if (void (*cleanup)() noexcept = ending_cleanup.load()) cleanup();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void enter_raw_mode() {
    if (terminal_raw || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With VMIN 1 and VTIME 0 a read waits without limit for one byte and returns as soon as it is
    // there.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // The handlers must be in place before the terminal changes, as they restore it when a signal
    // ends the program. Null leaves a registered cleanup as it is.
    platform_handle_ending_signals(nullptr);
    // TCSANOW keeps the keys typed ahead.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminal_raw = 1;
}

void leave_raw_mode() {
    if (!terminal_raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_raw = 0;
}

// Gives the terminal back at the end of the program.
struct TerminalGuard {
    ~TerminalGuard() { leave_raw_mode(); }
} terminal_guard;

// Returns 0 to 255, or -1 at end of input or on an error. The unsigned byte keeps 0xFF at 255,
// apart from -1.
int read_byte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got == 0) return -1;
        if (errno != EINTR) return -1;
    }
}

// Zero milliseconds only polls; 100 become 0 seconds and 100000 microseconds. End of input also
// counts as arrived, because a read would not block.
bool input_arrives_within(int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return select(STDIN_FILENO + 1, &set, nullptr, nullptr, &wait) > 0;
}

// The next byte of a key sequence, or -1 when none follows in time.
int next_sequence_byte() { return input_arrives_within(KEY_SEQUENCE_WAIT_MS) ? read_byte() : -1; }

// Reads the rest of a key sequence whose Esc has been read: ESC [ parameters final (CSI),
// ESC O final (SS3), or ESC and one more byte (a key pressed with Alt).
void skip_key_sequence() {
    int byte = next_sequence_byte();
    if (byte == '[') {
        // Parameter and intermediate bytes lie in 0x20-0x3F; the final byte ends the sequence.
        do {
            // For ESC [ 3 ~ the byte '3' (0x33) continues the loop and '~' (0x7E) ends it; for ESC
            // [ A the first byte already ends it. The -1 of a timeout lies outside the range as
            // well, so a broken sequence cannot hang here.
            byte = next_sequence_byte();
        } while (byte >= 0x20 && byte <= 0x3F);
    } else if (byte == 'O') {
        next_sequence_byte();
    }
}

// The reason of the first failed write of each handle and DXF output still open.
std::mutex failed_writes_lock;
std::unordered_map<int, int> handles_with_failed_writes;
std::unordered_map<std::FILE*, int> streams_with_failed_writes;

void record_failed_write(int handle, int reason) {
    std::lock_guard<std::mutex> hold(failed_writes_lock);
    // emplace leaves an existing entry alone, which is what keeps the first reason when later
    // writes fail too.
    handles_with_failed_writes.emplace(handle, reason);
}

// The recorded reason, or 0; the entry is removed.
template <typename Key>
int take_failed_write(std::unordered_map<Key, int>& failures, Key key) {
    std::lock_guard<std::mutex> hold(failed_writes_lock);
    auto found = failures.find(key);
    if (found == failures.end()) return 0;
    int reason = found->second;
    failures.erase(found);
    return reason;
}

}  // namespace

// Handlers are installed once per process, while a later call can still replace the cleanup.
// Calling with null installs the handlers without touching the cleanup.
void platform_handle_ending_signals(void (*cleanup)() noexcept) {
    if (cleanup != nullptr) ending_cleanup.store(cleanup);
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int signal_number : ENDING_SIGNALS) {
            struct sigaction current {};
            if (sigaction(signal_number, nullptr, &current) != 0) continue;
            // Only signals with the default action are taken over: one that is ignored, as SIGHUP
            // under nohup, or already handled stays so. The flag is tested first because
            // sa_handler is meaningful only without SA_SIGINFO.
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction ending {};
            ending.sa_handler = end_by_signal;
            sigemptyset(&ending.sa_mask);
            sigaction(signal_number, &ending, nullptr);
        }
    });
}

bool platform_key_waiting() {
    if (!isatty(STDIN_FILENO)) return false;
    // Outside raw mode the terminal holds typed keys back until Enter, and the poll would miss
    // them.
    enter_raw_mode();
    return input_arrives_within(0);
}

int platform_read_key() {
    std::fflush(stdout);
    enter_raw_mode();
    int key = read_byte();
    // When input is not a raw terminal, 27 is an ordinary byte and nothing after it is swallowed.
    // On a terminal, an Esc followed by silence is the Esc key itself.
    if (key != KEY_ESCAPE || !terminal_raw) return key;
    if (!input_arrives_within(KEY_SEQUENCE_WAIT_MS)) return KEY_ESCAPE;
    skip_key_sequence();
    return PLATFORM_KEY_SEQUENCE;
}

int platform_read_char() {
    std::fflush(stdout);
    // Line input is read with the terminal's own line editing and echo.
    leave_raw_mode();
    return read_byte();
}

void platform_console_restore() { leave_raw_mode(); }

namespace {

bool is_directory(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int platform_file_open(const char* path, int mode) {
    int fd = -1;
    if (mode == FILE_READ_BINARY) {
        fd = ::open(path, O_RDONLY);
    } else if (mode == FILE_WRITE_BINARY_CREATE) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    if (fd < 0) return -1;
    if (is_directory(fd)) {
        ::close(fd);
        return -1;
    }
    if (fd == 0) {
        // Handle 0 means "not open" to the callers: move the file off descriptor 0.
        int moved = fcntl(fd, F_DUPFD, 3);
        ::close(fd);
        fd = moved;
    }
    // The system reuses descriptor numbers, so a failure left under this number would otherwise be
    // reported for the new file.
    if (fd >= 0) take_failed_write(handles_with_failed_writes, fd);
    return fd < 0 ? -1 : fd;
}

namespace {

// A handle is never 0 (that means "not open" to the callers) and is never a directory.
int as_handle(int fd) {
    if (fd < 0) return -1;
    if (is_directory(fd)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    if (fd == 0) {
        // F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 up, clear of the standard
        // streams. The close below may change errno, so the reason for a failed duplication is
        // kept across it.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        int reason = errno;
        ::close(fd);
        errno = reason;
        fd = moved;
    }
    if (fd >= 0) take_failed_write(handles_with_failed_writes, fd);
    return fd < 0 ? -1 : fd;
}

}  // namespace

int platform_file_open_output(OutputFile& output, const char* path) { return as_handle(output.open(path)); }

int platform_file_from_standard_input() {
    struct stat info {};
    // A regular file can be used through a duplicate, which shares its offset with standard input.
    // Anything else, such as a pipe, is first copied in full to a temporary file so that the
    // handle can seek.
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) return as_handle(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) return -1;
    char buffer[1 << 16];
    bool copied = true;
    for (;;) {
        long got = platform_file_read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 || platform_file_write(fileno(copy), buffer, static_cast<std::size_t>(got)) != got) {
            copied = false;
            break;
        }
    }
    // The duplicate has to be made before fclose: the temporary file is deleted then, but its data
    // stays readable while a descriptor is open.
    int fd = copied ? fcntl(fileno(copy), F_DUPFD_CLOEXEC, 3) : -1;
    take_failed_write(handles_with_failed_writes, fileno(copy));
    std::fclose(copy);
    // The duplicate shares the offset that the copying left at the end, so it is rewound for the
    // first read.
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return as_handle(fd);
}

int platform_file_from_standard_output() { return as_handle(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)); }

long platform_file_read(int handle, void* buffer, std::size_t count) {
    for (;;) {
        ssize_t got = ::read(handle, buffer, count);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

// Returns count or -1, never a partial count: if 600 of 1000 bytes are taken, the loop goes on
// with the other 400. After an error some bytes may already be written.
long platform_file_write(int handle, const void* buffer, std::size_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            record_failed_write(handle, errno);
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    return static_cast<long>(done);
}

long platform_file_seek(int handle, long offset, int whence) {
    // 0 counts from the start, 1 from the current position, and any other value from the end.
    int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    return static_cast<long>(::lseek(handle, offset, how));
}

int platform_file_close(int handle) {
    // The entry is taken before the close, because afterwards another thread may be given the same
    // number. An earlier write failure takes precedence over an error of the close itself.
    int failure = take_failed_write(handles_with_failed_writes, handle);
    if (::close(handle) != 0 && failure == 0) failure = errno;
    if (failure == 0) return 0;
    errno = failure;
    return -1;
}

std::FILE* platform_open_text_input(const char* path) {
    std::FILE* raw = std::fopen(path, "r");
    if (raw == nullptr) return nullptr;
    if (is_directory(fileno(raw))) {
        std::fclose(raw);
        return nullptr;
    }
    return raw;
}

std::FILE* platform_open_text_output(const char* path) { return std::fopen(path, "w"); }

std::FILE* platform_open_text_output(OutputFile& output, const char* path) {
    int fd = output.open(path);
    if (fd < 0) return nullptr;
    // From here the stream owns the descriptor, and closing the stream closes it. If no stream can
    // be made, both the descriptor and the temporary are given up here, with errno kept for the
    // caller.
    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        int reason = errno;
        ::close(fd);
        output.abandon();
        errno = reason;
    }
    return stream;
}

std::FILE* platform_open_standard_text_input() {
    // The stream gets a duplicate, so closing it leaves standard input itself open.
    int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* stream = fd < 0 ? nullptr : fdopen(fd, "r");
    if (stream == nullptr && fd >= 0) ::close(fd);
    return stream;
}

std::FILE* platform_open_standard_text_output() {
    int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w");
    if (stream == nullptr && fd >= 0) ::close(fd);
    return stream;
}

void platform_stream_write(std::FILE* stream, const void* data, std::size_t count) {
    // fwrite need not set errno, so it is cleared first and EIO stands in when it is still 0 after
    // a short write.
    errno = 0;
    if (std::fwrite(data, 1, count, stream) == count) return;
    int reason = errno != 0 ? errno : EIO;
    std::lock_guard<std::mutex> hold(failed_writes_lock);
    streams_with_failed_writes.emplace(stream, reason);
}

int platform_stream_close(std::FILE* stream) {
    int failure = take_failed_write(streams_with_failed_writes, stream);
    // ferror also catches failures of writes that did not go through platform_stream_write; their
    // reason is no longer known, hence EIO.
    if (failure == 0 && std::ferror(stream)) failure = EIO;
    errno = 0;
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(stream) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    if (failure == 0) return 0;
    errno = failure;
    return -1;
}

// Device and inode together identify a file, so different spellings, hard links and symbolic links
// to one file match. A path that cannot be examined, such as an output not created yet, matches
// nothing.
bool platform_same_file(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
