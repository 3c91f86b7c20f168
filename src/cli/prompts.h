// Keyboard reads, the interactive prompts and the file-name helpers of the command line.
#pragma once

#include <cstdio>
#include <string>

class OutputFile;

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
