// The small layer over the host system: clock, memory measure, keyboard and file handles.
#pragma once

#include <cstddef>
#include <cstdint>

struct ClockReading {
    int year, month, day, hour, minute, second;
};
ClockReading platform_clock();

// Bytes of memory the program can still obtain: available physical memory, capped by the
// address-space limit when one is set.
std::int64_t platform_available_memory();

// Keyboard. A terminal on standard input is put in raw mode for single-key reads.
bool platform_key_waiting();
int platform_read_key();  // -1 at end of input
int platform_read_char();  // one byte of line input; -1 at end of input

// Drawing-file handles: positive numbers; 0 is never a valid handle, -1 is a failed open.
enum FileOpenMode { FILE_READ_BINARY = 1, FILE_WRITE_BINARY_CREATE = 2 };
int platform_file_open(const char* path, int mode);
// Bytes transferred, or -1 on error.
long platform_file_read(int handle, void* buffer, std::size_t count);
long platform_file_write(int handle, const void* buffer, std::size_t count);
// New position, or -1 on error. whence: 0 start, 1 current, 2 end.
long platform_file_seek(int handle, long offset, int whence);
// 0 on success, -1 on failure.
int platform_file_close(int handle);
