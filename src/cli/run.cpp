#include "cli/run.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/conversion.h"
#include "api/directions.h"
#include "base/messages.h"
#include "base/output_file.h"
#include "base/platform.h"
#include "cli/help.h"
#include "cli/prompts.h"

namespace {

constexpr int KEY_ESCAPE = 27;

// "-" names standard input as the input and standard output as the output (-o-).
constexpr const char* STANDARD_STREAM = "-";

bool is_standard_stream(const std::string& name) { return name == STANDARD_STREAM; }

const char* const BANNER[4] = {
    "DUXO",
    "KorvidCAD Zenta - DXF File Exchanger",
    "Version 3.01  November, 1988",
    "Free software, rebuilt for today's systems; no warranty.",
};

[[noreturn]] void print_usage() {
    console_printf("Usage: DUXO filename -c<direction> -o<filename>]\n");
    console_printf("\n\t-cA - convert to DXF\n\t-cD - convert to korvid\n");
    console_printf("\t-o  - output filename\n");
    abort_conversion();
}

// Reads the whole argument as a number the way a C float scan does: optional leading blanks,
// then the longest numeric prefix.
bool parse_version(const char* text, float& out) {
    char* end = nullptr;
    float value = std::strtof(text, &end);
    if (end == text) return false;
    out = value;
    return true;
}

// A picture size "<width>[x<height>]" or "x<height>": positive whole numbers of pixels.
bool parse_picture_size(const char* text, int& width, int& height) {
    auto number = [](const char*& at, int& out) {
        char* end = nullptr;
        long value = std::strtol(at, &end, 10);
        if (end == at || value <= 0 || value > 1000000) return false;
        out = static_cast<int>(value);
        at = end;
        return true;
    };
    width = 0;
    height = 0;
    if (*text != 'x' && *text != 'X' && !number(text, width)) return false;
    if (*text == 'x' || *text == 'X') {
        ++text;
        if (!number(text, height)) return false;
    }
    return *text == '\0';
}

// A single key, lower-cased (a cursor or function key stays PLATFORM_KEY_SEQUENCE).
int read_lower_key() {
    int key = read_key();
    return key < PLATFORM_KEY_SEQUENCE ? std::tolower(key) : key;
}

double ask_dxf_version() {
    flush_keyboard();
    console_printf("Create 2.5 or later DXF format (y/n)? ");
    for (;;) {
        int key = read_lower_key();
        if (key == 'y' || key == 'n') {
            console_printf("%c\n", key);
            return key == 'y' ? 2.5 : 2.1;
        }
    }
}

// Asks for a file of the format until it opens; the opened file goes into stream or handle. An
// output is opened through output_file, so that it replaces a file of its name only on success.
void prompt_for_file(FileFormat format, const char* prompt, std::string& answer, const char* default_name,
                     const char* other_file, OutputFile* output_file, std::FILE*& stream, int& handle) {
    const bool output = output_file != nullptr;
    if (format == FileFormat::Dxf) {
        stream = prompt_open_stream(prompt, output ? "w" : "r", answer, default_name, other_file, output_file);
    } else {
        handle = prompt_open_file(prompt, output ? FILE_WRITE_BINARY_CREATE : FILE_READ_BINARY, answer, default_name,
                                  other_file, output_file);
    }
}

// True when the command line names standard output as the output: -o- as the last -o, or
// standard input as the only input with no -o naming a file.
bool writes_standard_output(int argc, char** argv) {
    int inputs = 0;
    bool standard_input = false;
    const char* output = "";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            ++inputs;
            standard_input = std::strcmp(arg, STANDARD_STREAM) == 0;
        } else if (std::tolower(static_cast<unsigned char>(arg[1])) == 'o') {
            output = arg + 2;
        }
    }
    return std::strcmp(output, STANDARD_STREAM) == 0 || (output[0] == '\0' && standard_input && inputs == 1);
}

void run_interactive(duxo::Request& request, OpenFiles& files) {
    console_printf("\n%s\n%s\n%s\n%s\n\n", BANNER[0], BANNER[1], BANNER[2], BANNER[3]);
    int rows = 0;
    for (const DirectionRow& row : direction_rows()) {
        if (row.menu_text != nullptr) console_printf("\t%d - %s\n", ++rows, row.menu_text);
    }
    console_printf("\nEnter number of selection: ");
    int key;
    for (;;) {
        key = read_lower_key();
        if (key == KEY_ESCAPE) exit_run(0);
        if (key >= '1' && key < '1' + rows) break;
    }
    console_printf("%c\n\n", key);
    const DirectionRow* chosen = nullptr;
    int number = 0;
    for (const DirectionRow& row : direction_rows()) {
        if (row.menu_text != nullptr && ++number == key - '0') chosen = &row;
    }
    request.direction = static_cast<duxo::Direction>(chosen->letter);

    std::string answer;
    prompt_for_file(chosen->input_format, chosen->input_prompt, answer, nullptr, nullptr, nullptr, files.input_stream,
                    files.input_handle);
    request.input = duxo::Source::file(answer);
    std::string default_output = copy_base_name(answer) + chosen->output_extension;
    prompt_for_file(chosen->output_format, chosen->output_prompt, answer, default_output.c_str(),
                    request.input.path.c_str(), &files.output, files.output_stream, files.output_handle);
    request.output = duxo::Target::file(answer);
    if (chosen->output_format == FileFormat::Dxf) request.dxf_version = ask_dxf_version();
    // Nothing more is asked: the terminal gets its own settings back for the conversion.
    platform_console_restore();
}

}  // namespace

bool parse_command_line(int argc, char** argv, CommandLine& line) {
    bool have_input = false;
    bool picture_options = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            // An empty argument names no file.
            if (have_input || arg[0] == '\0') return false;
            line.input_name = arg;
            have_input = true;
            continue;
        }
        switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
        case 'c': {
            if (line.direction != ' ' || arg[2] == '\0') return false;
            const DirectionRow* row = find_direction(arg[2]);
            if (row == nullptr) return false;
            line.direction = row->letter;
            break;
        }
        case 'd':
            line.report_entity_failures = true;
            break;
        case 'o':
            line.output_name = arg + 2;
            break;
        case 'x':
            if (arg[2] != '\0') return false;
            line.extended_dxf = true;
            break;
        case 'v':
            if (!parse_version(arg + 2, line.dxf_version)) return false;
            break;
        case 's':
            if (!parse_picture_size(arg + 2, line.picture_width, line.picture_height)) return false;
            picture_options = true;
            break;
        case 'b':
            if (arg[2] != '\0') return false;
            line.dark_background = true;
            picture_options = true;
            break;
        default:
            return false;
        }
    }
    if (line.direction == ' ' || !have_input) return false;
    const DirectionRow& row = *find_direction(line.direction);
    // -x is a way of reading DXF: it goes with an input that may be DXF only. The picture options
    // belong to SVG output.
    if (line.extended_dxf && row.input_format == FileFormat::Drawing) return false;
    if (picture_options && row.letter != static_cast<char>(duxo::Direction::ToSvg)) return false;
    // Standard input without -o naming a file goes to standard output.
    if (line.output_name.empty()) {
        line.output_name = is_standard_stream(line.input_name) ? STANDARD_STREAM : copy_base_name(line.input_name);
        strip_directory(line.output_name);
    }
    if (!is_standard_stream(line.input_name)) add_default_extension(line.input_name, row.input_extension);
    if (!is_standard_stream(line.output_name)) add_default_extension(line.output_name, row.output_extension);
    return true;
}

int run_conversion(int argc, char** argv, std::FILE* console) {
    if (int status = run_information_options(argc, argv); status >= 0) return status;
    // With the output on standard output the console lines go to standard error, from the first.
    if (console == stdout && writes_standard_output(argc, argv)) console = stderr;
    duxo::Request request;
    ConversionSetup setup = [argc, argv](duxo::Request& settled, OpenFiles& files) {
        if (argc <= 1) {
            run_interactive(settled, files);
            return;
        }
        CommandLine line;
        if (!parse_command_line(argc, argv, line)) print_usage();
        settled.direction = static_cast<duxo::Direction>(line.direction);
        settled.input = duxo::Source::file(line.input_name);
        settled.output = duxo::Target::file(line.output_name);
        files.input_standard = is_standard_stream(line.input_name);
        files.output_standard = is_standard_stream(line.output_name);
        settled.dxf_version = line.dxf_version;
        settled.report_entity_failures = line.report_entity_failures;
        settled.extended_dxf = line.extended_dxf;
        settled.svg.width_pixels = line.picture_width;
        settled.svg.height_pixels = line.picture_height;
        settled.svg.dark_background = line.dark_background;
    };
    return run_conversion_request(request, console, setup).status;
}
