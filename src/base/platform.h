// The small layer over the host system: clock, memory measure, keyboard and file handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ClockReading {
    int year, month, day, hour, minute, second;
};
ClockReading platform_clock();

// Bytes of memory the program can still obtain: available physical memory, capped by the
// address-space limit when one is set.
std::int64_t platform_available_memory();

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when the caller closed them), so that
// no file the program opens can take the place of standard input or output.
void platform_guard_standard_streams();

// Keyboard. A terminal on standard input is put in raw mode for single-key reads and given back
// its own settings by platform_console_restore, at exit, or when a signal ends the program.
constexpr int PLATFORM_KEY_SEQUENCE = 256;  // a cursor or function key: several bytes, one key
bool platform_key_waiting();
// One key: a byte 0-255, PLATFORM_KEY_SEQUENCE, or -1 at end of input. On a terminal an Esc
// followed at once by more bytes is a cursor or function key; a lone Esc is 27.
int platform_read_key();
int platform_read_char();  // one byte of line input; -1 at end of input
void platform_console_restore();

// Drawing-file handles: positive numbers; 0 is never a valid handle, -1 is a failed open.
// A directory is never opened.
enum FileOpenMode { FILE_READ_BINARY = 1, FILE_WRITE_BINARY_CREATE = 2 };
int platform_file_open(const char* path, int mode);
// Bytes transferred, or -1 on error.
long platform_file_read(int handle, void* buffer, std::size_t count);
long platform_file_write(int handle, const void* buffer, std::size_t count);
// New position, or -1 on error. whence: 0 start, 1 current, 2 end.
long platform_file_seek(int handle, long offset, int whence);
// 0 on success, -1 on failure. A handle on which a write failed closes with -1, so that a
// damaged output file is never reported as written.
int platform_file_close(int handle);

// DXF input: a buffered stream read as it is (the DXF tokenizer reads each CR LF pair as one line
// feed); null when the file cannot be opened or is a directory.
std::FILE* platform_open_text_input(const char* path);
// DXF output: created or truncated, LF line ends. Null when it cannot be opened.
std::FILE* platform_open_text_output(const char* path);

// True when both names exist and are the same file (opening one for writing would destroy the
// other).
bool platform_same_file(const char* first, const char* second);
