// Console messages, hooks, prompts and the abort routine.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

struct DrawingDate;
class OutputFile;

// Lower layers report through these hooks; the run installs the printer and the abort routine.
using MessageHook = void (*)(const char* text);
using RecoveryHook = int (*)(std::uint16_t bytes_wanted);

extern MessageHook error_hook;
extern MessageHook notice_hook;
extern MessageHook status_hook;
extern MessageHook spare_hook;
extern RecoveryHook memory_recovery_hook;
extern MessageHook fatal_hook;

// Shared buffer for formatted messages.
constexpr int MESSAGE_BUFFER_SIZE = 134;
extern char message_buffer[MESSAGE_BUFFER_SIZE];

// Formats into message_buffer and returns it. Output is cut to the buffer, never beyond it.
const char* format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Everything the program prints goes to this stream (standard output unless a test redirects it).
std::FILE* console_stream();
void set_console_stream(std::FILE* stream);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the text and a line feed to the console.
void show_message(const char* text);

// Installs show_message and abort_conversion into the hooks.
void install_message_hooks();

// Thrown to leave the run: the entry point catches it and returns the status.
struct RunExit {
    int status;
};

// Closes the drawing file, then the DXF stream, and ends the run with status 1. A message is ignored.
[[noreturn]] void abort_conversion(const char* message = nullptr);
// abort_conversion in the shape of the memory recovery hook.
int abort_conversion_for_memory(std::uint16_t bytes_wanted);
// Ends the run with the given status without closing anything (Esc at the menu).
[[noreturn]] void exit_run(int status);

// Fills a date from the clock; the second is always 0.
void stamp_date_time(DrawingDate& date);

// Discards every key already typed and not yet read.
void flush_keyboard();
// Reads one key without echo; ends the run through abort_conversion at end of input. A cursor or
// function key of a terminal arrives as PLATFORM_KEY_SEQUENCE, one key that matches no letter.
int read_key();
// Reads one line from standard input, without its line feed. A partly typed last line counts as
// the answer; at end of input with nothing read the run is aborted.
std::string read_console_line();

// File-name helpers. Only the last path component ('/' or '\' separate directories) is looked at.
void add_default_extension(std::string& name, const char* extension);
std::string copy_base_name(const std::string& name);
void strip_directory(std::string& name);

// Interactive prompts: ask until the file opens. answer receives the name as opened. The stream
// modes are "r" and "w", the handle modes FILE_READ_BINARY and FILE_WRITE_BINARY_CREATE.
// other_file, when given, names the run's other file, which a file opened for writing must not
// be: that name counts as one that cannot be opened. A file opened for writing through output
// is written under a temporary name until output is committed (base/output_file.h).
std::FILE* prompt_open_stream(const char* prompt, const char* mode, std::string& answer, const char* default_name,
                              const char* other_file = nullptr, OutputFile* output = nullptr);
int prompt_open_file(const char* prompt, int open_mode, std::string& answer, const char* default_name,
                     const char* other_file = nullptr, OutputFile* output = nullptr);
