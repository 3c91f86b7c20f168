/*
 * Reads keys and lines from the console, completes file names and asks for files until one opens.
 * Both prompts share one loop, which reads an answer, fills in the default name and the extension,
 * and tries an opener passed in as a lambda. End of input leaves through abort_conversion instead
 * of an error value, so a prompt that returns has an open file.
 */
#include "cli/prompts.h"

#include <cstring>

#include "base/messages.h"
#include "base/platform.h"

// Asks whether a key is waiting before each read, so that it does not stop to wait for a new one.
void flush_keyboard() {
    while (platform_key_waiting()) platform_read_key();
}

int read_key() {
    console_flush();
    int key = platform_read_key();
    if (key < 0) abort_conversion();
    return key;
}

std::string read_console_line() {
    console_flush();
    std::string line;
    bool read_any = false;
    for (;;) {
        int c = platform_read_char();
        if (c < 0) {
            if (!read_any) abort_conversion();
            break;
        }
        // Set before the line feed test, so that Enter alone is an empty answer and not the end of
        // input.
        read_any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    return line;
}

namespace {

// Offset of the last path component.
std::size_t last_component(const std::string& name) {
    // For "dir.x/plan" the separator is at 5 and the result is 6, which keeps the dot of the
    // directory out of the extension searches.
    std::size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void add_default_extension(std::string& name, const char* extension) {
    // Any dot in the last component counts as an extension: "dir.x/plan" gets one, "plan." does
    // not.
    if (name.find('.', last_component(name)) == std::string::npos) name += extension;
}

std::string copy_base_name(const std::string& name) {
    // Cuts at the first dot and keeps the directory: "a/plan.v2.dwg" gives "a/plan".
    std::size_t dot = name.find('.', last_component(name));
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void strip_directory(std::string& name) { name.erase(0, last_component(name)); }

namespace {

// The question loop both prompts share; open_named returns true when the file opened.
template <typename Open>
void prompt_until_open(const char* prompt, std::string& answer, const char* default_name, const char* extension,
                       Open open_named) {
    // Keys typed before the question must not answer it. This happens once, so input typed ahead
    // during a retry is kept.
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
        // Blanks inside or after the name stay part of it.
        answer.erase(0, start);
        if (answer.empty()) {
            // With no default to fall back on, an empty answer repeats the question without an
            // error line.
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
        // Checked before the open, so that the run's input is not opened for writing. The refusal
        // shows as the usual "Cannot open" line and the question comes again.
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
        // Only the create mode goes through output; any other mode opens the name itself.
        handle = output != nullptr && open_mode == FILE_WRITE_BINARY_CREATE ? platform_file_open_output(*output, name)
                                                                             : platform_file_open(name, open_mode);
        return handle != -1;
    });
    return handle;
}
