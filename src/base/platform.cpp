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
#include <unistd.h>
#include <unordered_set>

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
    if (available <= 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        long page_size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0) available = static_cast<std::int64_t>(pages) * page_size;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(available)) {
        available = static_cast<std::int64_t>(limit.rlim_cur);
    }
    return available;
}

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
volatile std::sig_atomic_t terminal_raw = 0;

const int ENDING_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restore_terminal_and_die(int signal_number) {
    if (terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_raw = 0;
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void enter_raw_mode() {
    if (terminal_raw || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    static bool handlers_installed = false;
    if (!handlers_installed) {
        for (int signal_number : ENDING_SIGNALS) std::signal(signal_number, restore_terminal_and_die);
        handlers_installed = true;
    }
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

int read_byte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got == 0) return -1;
        if (errno != EINTR) return -1;
    }
}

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
            byte = next_sequence_byte();
        } while (byte >= 0x20 && byte <= 0x3F);
    } else if (byte == 'O') {
        next_sequence_byte();
    }
}

std::unordered_set<int> handles_with_failed_writes;

}  // namespace

bool platform_key_waiting() {
    if (!isatty(STDIN_FILENO)) return false;
    enter_raw_mode();
    return input_arrives_within(0);
}

int platform_read_key() {
    std::fflush(stdout);
    enter_raw_mode();
    int key = read_byte();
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
    if (fd >= 0) handles_with_failed_writes.erase(fd);
    return fd < 0 ? -1 : fd;
}

long platform_file_read(int handle, void* buffer, std::size_t count) {
    for (;;) {
        ssize_t got = ::read(handle, buffer, count);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

long platform_file_write(int handle, const void* buffer, std::size_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            handles_with_failed_writes.insert(handle);
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    return static_cast<long>(done);
}

long platform_file_seek(int handle, long offset, int whence) {
    int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    return static_cast<long>(::lseek(handle, offset, how));
}

int platform_file_close(int handle) {
    bool write_failed = handles_with_failed_writes.erase(handle) > 0;
    bool closed = ::close(handle) == 0;
    return closed && !write_failed ? 0 : -1;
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

bool platform_same_file(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
