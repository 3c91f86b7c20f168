/*
 * Wraps the Linux and POSIX calls for time, memory, keyboard and files. The keyboard functions
 * share one terminal state: key functions switch the terminal to raw mode, line input switches it
 * back, and a static object restores it at normal exit. File functions keep no state beyond the
 * handle, and reads and writes interrupted by a signal are repeated.
 */
#include "driver/platform.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

// The C library counts years from 1900 and months from 0, so 124 and 2 become 2024 and March.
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
    // Falls back to the free physical pages when the file is absent or has no such line; if that
    // fails too, the result is 0.
    if (available <= 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        long page_size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0) available = static_cast<std::int64_t>(pages) * page_size;
    }
    rlimit limit{};
    // The unlimited value must be excluded first: cast to a signed type it would turn negative and
    // pass for a tiny limit.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<std::int64_t>(limit.rlim_cur) < available) {
        available = static_cast<std::int64_t>(limit.rlim_cur);
    }
    return available;
}

namespace {

// Raw mode for the terminal on standard input, restored at exit.
struct RawTerminal {
    bool active = false;
    termios saved{};

    // Returns early when already active, since saving again would record the raw settings as the
    // ones to restore.
    void enter() {
        if (active || !isatty(STDIN_FILENO)) return;
        if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios raw = saved;
        // Turns off line buffering and echo only; signal keys such as Ctrl-C keep working.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // A read blocks until one byte is there, with no timeout.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) active = true;
    }
    void leave() {
        if (!active) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        active = false;
    }
    ~RawTerminal() { leave(); }
};

RawTerminal raw_terminal;

// Bypasses stdio, so no typed byte can sit in a buffer where the select in platform_key_waiting
// would miss it.
int read_byte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got == 0) return -1;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

// Raw mode comes first, because in line mode select would report nothing until Enter. Input that
// is not a terminal gives false.
bool platform_key_waiting() {
    if (!isatty(STDIN_FILENO)) return false;
    raw_terminal.enter();
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    timeval zero{0, 0};
    return select(STDIN_FILENO + 1, &set, nullptr, nullptr, &zero) > 0;
}

int platform_read_key() {
    std::fflush(stdout);
    raw_terminal.enter();
    return read_byte();
}

int platform_read_char() {
    std::fflush(stdout);
    // Line input is read with the terminal's own line editing and echo.
    raw_terminal.leave();
    return read_byte();
}

int platform_file_open(const char* path, int mode) {
    int fd = -1;
    if (mode == FILE_READ_BINARY) {
        fd = ::open(path, O_RDONLY);
    } else if (mode == FILE_WRITE_BINARY_CREATE) {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    if (fd == 0) {
        // Handle 0 means "not open" to the callers: move the file off descriptor 0.
        int moved = fcntl(fd, F_DUPFD, 3);
        ::close(fd);
        // If the duplication failed, this is -1 and the open is reported as failed.
        fd = moved;
    }
    return fd < 0 ? -1 : fd;
}

// May return fewer bytes than asked; 0 means the end of the file.
long platform_file_read(int handle, void* buffer, std::size_t count) {
    for (;;) {
        ssize_t got = ::read(handle, buffer, count);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

// Continues after short writes until all is written; an error gives -1 even if some bytes went
// out.
long platform_file_write(int handle, const void* buffer, std::size_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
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

int platform_file_close(int handle) { return ::close(handle) == 0 ? 0 : -1; }
