/*
 * Console text goes to one redirectable stream, and lower layers reach it through replaceable
 * hooks. Aborting closes the files recorded in run_state and throws RunExit, so whoever starts a
 * run must catch it. The prompts are built from the line reader, the file-name helpers and a
 * shared question loop, which leaves only when a file opens or the input ends.
 */
#include "base/console.h"

#include <cctype>
#include <cstring>

#include "base/platform.h"
#include "cli/run.h"
#include "model/records.h"

// These initial values make the hooks usable before install_message_hooks is called; that function
// puts the same ones back after a caller has replaced them.
MessageHook error_hook = show_message;
MessageHook notice_hook = show_message;
MessageHook status_hook = show_message;
MessageHook spare_hook = show_message;
RecoveryHook memory_recovery_hook = abort_conversion_for_memory;
MessageHook fatal_hook = abort_conversion;

char message_buffer[MESSAGE_BUFFER_SIZE];

namespace {
std::FILE* console_target = nullptr;
}

// A null target means standard output, so set_console_stream(nullptr) undoes a redirection.
std::FILE* console_stream() { return console_target != nullptr ? console_target : stdout; }
void set_console_stream(std::FILE* stream) { console_target = stream; }

void console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(console_stream(), format, args);
    va_end(args);
}

const char* format_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // At most 133 characters and the terminating zero fit. The next call overwrites the text, so a
    // caller that needs it longer must copy it.
    std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
    va_end(args);
    return message_buffer;
}

// The text is an argument, not the format, so percent signs in it print as they are.
void show_message(const char* text) { std::fprintf(console_stream(), "%s\n", text); }

void install_message_hooks() {
    error_hook = show_message;
    notice_hook = show_message;
    status_hook = show_message;
    spare_hook = show_message;
    memory_recovery_hook = abort_conversion_for_memory;
    fatal_hook = abort_conversion;
}

void abort_conversion(const char*) {
    if (run_state.drawing_fd != 0) {
        platform_file_close(run_state.drawing_fd);
        // Each field is cleared once its file is closed, so a second abort does not close it
        // again.
        run_state.drawing_fd = 0;
    }
    if (run_state.dxf_stream != nullptr) {
        platform_stream_close(run_state.dxf_stream);
        run_state.dxf_stream = nullptr;
    }
    throw RunExit{1};
}

// No return statement is needed, because abort_conversion leaves by throwing.
int abort_conversion_for_memory(std::uint16_t) { abort_conversion(); }

void exit_run(int status) { throw RunExit{status}; }

void stamp_date_time(DrawingDate& date) {
    // A single reading fills all the fields, so they cannot come from two different minutes.
    ClockReading now = platform_clock();
    date.year = static_cast<std::int16_t>(now.year);
    date.month = static_cast<std::int16_t>(now.month);
    date.day = static_cast<std::int16_t>(now.day);
    date.hour = static_cast<std::int16_t>(now.hour);
    date.minute = static_cast<std::int16_t>(now.minute);
    date.second = 0;
}

void flush_keyboard() {
    while (platform_key_waiting()) platform_read_key();
}

int read_key() {
    // A prompt ends without a line feed and could otherwise stay in the buffer while the program
    // waits for the key.
    std::fflush(console_stream());
    int key = platform_read_key();
    if (key < 0) abort_conversion();
    return key;
}

std::string read_console_line() {
    std::fflush(console_stream());
    std::string line;
    bool read_any = false;
    for (;;) {
        int c = platform_read_char();
        if (c < 0) {
            // An empty line returns an empty string, unlike end of input: "abc" without a line
            // feed is still returned, nothing at all aborts.
            if (!read_any) abort_conversion();
            break;
        }
        read_any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return line;
}

namespace {

// Offset of the last path component.
std::size_t last_component(const std::string& name) {
    // For "a/b\c.dwg" the result is 4. A name ending in a separator gives its length, an empty
    // last component.
    std::size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void add_default_extension(std::string& name, const char* extension) {
    // A dot in a directory does not count: with ".dwg", "v1.2/plan" becomes "v1.2/plan.dwg", while
    // "plan." stays as it is.
    if (name.find('.', last_component(name)) == std::string::npos) name += extension;
}

std::string copy_base_name(const std::string& name) {
    // Cuts at the first dot of the last component, not the last one: "out/a.b.dwg" gives "out/a".
    std::size_t dot = name.find('.', last_component(name));
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void strip_directory(std::string& name) { name.erase(0, last_component(name)); }

namespace {

// The question loop both prompts share; open_named returns true when the file opened.
template <typename Open>
void prompt_until_open(const char* prompt, std::string& answer, const char* default_name, const char* extension,
                       Open open_named) {
    // Keys typed before the question appears must not answer it.
    flush_keyboard();
    for (;;) {
        if (default_name != nullptr) {
            console_printf("%s <%s>: ", prompt, default_name);
        } else {
            console_printf("%s: ", prompt);
        }
        answer = read_console_line();
        std::size_t start = 0;
        while (start < answer.size() && is_space(answer[start])) ++start;
        answer.erase(0, start);
        if (answer.empty()) {
            // Without a default an empty answer repeats the question. A default is treated like a
            // typed name and also gets the extension when it has none.
            if (default_name == nullptr) continue;
            answer = default_name;
        }
        add_default_extension(answer, extension);
        if (open_named(answer.c_str())) return;
        console_printf("!!!! Cannot open \"%s\"\n", answer.c_str());
    }
}

}  // namespace

std::FILE* prompt_open_stream(const char* prompt, const char* mode, std::string& answer, const char* default_name,
                              const char* other_file, OutputFile* output) {
    std::FILE* stream = nullptr;
    const bool reading = std::strcmp(mode, "r") == 0;
    prompt_until_open(prompt, answer, default_name, ".dxf", [&](const char* name) {
        // Checked before anything is opened, so the run's other file is not touched; the refusal
        // shows as a failed open and the question comes again.
        if (!reading && other_file != nullptr && platform_same_file(name, other_file)) return false;
        if (reading) {
            stream = platform_open_text_input(name);
        } else if (std::strcmp(mode, "w") == 0) {
            stream = output != nullptr ? platform_open_text_output(*output, name) : platform_open_text_output(name);
        } else {
            stream = std::fopen(name, mode);
        }
        return stream != nullptr;
    });
    return stream;
}

int prompt_open_file(const char* prompt, int open_mode, std::string& answer, const char* default_name,
                     const char* other_file, OutputFile* output) {
    int handle = -1;
    prompt_until_open(prompt, answer, default_name, ".dwg", [&](const char* name) {
        if (open_mode != FILE_READ_BINARY && other_file != nullptr && platform_same_file(name, other_file)) {
            return false;
        }
        // Only the create mode goes through output; other modes open the name directly even when
        // output is given.
        handle = output != nullptr && open_mode == FILE_WRITE_BINARY_CREATE ? platform_file_open_output(*output, name)
                                                                             : platform_file_open(name, open_mode);
        return handle != -1;
    });
    return handle;
}
