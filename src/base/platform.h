// The small layer over the host system: clock, memory measure, keyboard and file handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class OutputFile;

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

// Ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ) whose action is the default get a
// handler that gives the terminal back, runs the cleanup given here (a null cleanup keeps the
// one set before) and then ends the program by the same signal. A signal that the host program
// ignores or handles itself is left alone. The cleanup may make async-signal-safe calls only.
void platform_handle_ending_signals(void (*cleanup)() noexcept);

// Drawing-file handles: positive numbers; 0 is never a valid handle, -1 is a failed open.
// A directory is never opened.
enum FileOpenMode { FILE_READ_BINARY = 1, FILE_WRITE_BINARY_CREATE = 2 };
int platform_file_open(const char* path, int mode);
// Bytes transferred, or -1 on error.
long platform_file_read(int handle, void* buffer, std::size_t count);
long platform_file_write(int handle, const void* buffer, std::size_t count);
// New position, or -1 on error. whence: 0 start, 1 current, 2 end.
long platform_file_seek(int handle, long offset, int whence);
// 0 on success, -1 on failure. A handle on which a write failed closes with -1 and errno set to
// the first failed write's reason, so that a damaged output file is never reported as written.
int platform_file_close(int handle);
// The run's output drawing file, opened through output (base/output_file.h): a handle as
// platform_file_open gives it, or -1 with errno set. A directory is never opened.
int platform_file_open_output(OutputFile& output, const char* path);
// Standard input and output as handles of their own (closing one leaves the standard stream
// open). Standard input that cannot seek (a pipe, a terminal) is copied to an unnamed temporary
// file first, since the drawing-file reader measures and seeks its input. -1 on failure.
int platform_file_from_standard_input();
int platform_file_from_standard_output();

// DXF input: a buffered stream read as it is (the DXF tokenizer reads each CR LF pair as one line
// feed); null when the file cannot be opened or is a directory.
std::FILE* platform_open_text_input(const char* path);
// DXF output: created or truncated, LF line ends. Null when it cannot be opened.
std::FILE* platform_open_text_output(const char* path);
// The run's output DXF file, opened through output; null with errno set when it cannot be opened.
std::FILE* platform_open_text_output(OutputFile& output, const char* path);
// Standard input and output as streams of their own (closing one leaves the standard stream open).
std::FILE* platform_open_standard_text_input();
std::FILE* platform_open_standard_text_output();
// Writes to a DXF output; the first failed write's reason is kept for platform_stream_close.
void platform_stream_write(std::FILE* stream, const void* data, std::size_t count);
// Closes a DXF output: 0 when every write reached the file, otherwise -1 with errno set to the
// reason of the first failure.
int platform_stream_close(std::FILE* stream);

// True when both names exist and are the same file (opening one for writing would destroy the
// other).
bool platform_same_file(const char* first, const char* second);
