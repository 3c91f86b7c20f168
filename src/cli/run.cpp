#include "cli/run.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/console.h"
#include "base/output_file.h"
#include "base/platform.h"
#include "base/pool.h"
#include "drawfile/framing.h"
#include "dxfin/convert.h"
#include "dxfin/extended_reader.h"
#include "dxfin/sections.h"
#include "dxfout/groups.h"
#include "model/items.h"
#include "model/records.h"
#include "model/transform.h"

RunState run_state;

namespace {

constexpr int KEY_ESCAPE = 27;

// "-" names standard input as the input and standard output as the output (-o-).
constexpr const char* STANDARD_STREAM = "-";
constexpr const char* STANDARD_OUTPUT_NAME = "standard output";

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

// 1 when the command line was complete and both files are open, 0 for a usage error.
int parse_command_line(int argc, char** argv) {
    std::string input_name;
    std::string output_name;
    bool have_input = false;
    char direction = ' ';

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            // An empty argument names no file.
            if (have_input || arg[0] == '\0') return 0;
            input_name = arg;
            have_input = true;
            continue;
        }
        switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
        case 'c': {
            if (direction != ' ') return 0;
            char wanted = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[2])));
            if (wanted != 'a' && wanted != 'd') return 0;
            direction = wanted;
            break;
        }
        case 'd':
            run_state.report_entity_failures = 1;
            break;
        case 'o':
            output_name = arg + 2;
            break;
        case 'x':
            if (arg[2] != '\0') return 0;
            run_state.extended_dxf = true;
            break;
        case 'v':
            if (!parse_version(arg + 2, run_state.dxf_version)) return 0;
            break;
        default:
            return 0;
        }
    }
    if (direction == ' ' || !have_input) return 0;
    // -x is a way of reading DXF: it goes with -cD only.
    if (run_state.extended_dxf && direction != 'd') return 0;
    run_state.direction = direction;

    // Standard input without -o naming a file goes to standard output.
    if (output_name.empty()) {
        output_name = is_standard_stream(input_name) ? STANDARD_STREAM : copy_base_name(input_name);
        strip_directory(output_name);
    }
    const bool standard_input = is_standard_stream(input_name);
    const bool standard_output = is_standard_stream(output_name);
    if (!standard_input) add_default_extension(input_name, direction == 'a' ? ".dwg" : ".dxf");
    if (!standard_output) add_default_extension(output_name, direction == 'a' ? ".dxf" : ".dwg");
    run_state.output_name = standard_output ? STANDARD_OUTPUT_NAME : output_name;

    // Both opens are attempted, the DXF file first. An output that is the input file itself is
    // not opened: replacing it would destroy the drawing before it is read. A file output is
    // written under a temporary name, so that an existing file of that name stays as it is
    // until the run has succeeded.
    const bool output_is_input =
        !standard_input && !standard_output && platform_same_file(output_name.c_str(), input_name.c_str());
    const char* stream_name;
    const char* drawing_name;
    int fd;
    if (direction == 'a') {
        run_state.dxf_stream = output_is_input   ? nullptr
                               : standard_output ? platform_open_standard_text_output()
                                                 : platform_open_text_output(run_state.output, output_name.c_str());
        fd = standard_input ? platform_file_from_standard_input()
                            : platform_file_open(input_name.c_str(), FILE_READ_BINARY);
        stream_name = output_name.c_str();
        drawing_name = input_name.c_str();
    } else {
        run_state.dxf_stream = standard_input ? platform_open_standard_text_input()
                                              : platform_open_text_input(input_name.c_str());
        fd = output_is_input   ? -1
             : standard_output ? platform_file_from_standard_output()
                               : platform_file_open_output(run_state.output, output_name.c_str());
        stream_name = input_name.c_str();
        drawing_name = output_name.c_str();
    }
    run_state.drawing_fd = fd == -1 ? 0 : fd;
    if (run_state.dxf_stream != nullptr && run_state.drawing_fd != 0) return 1;
    console_printf("!!!! Cannot open %s", run_state.dxf_stream == nullptr ? stream_name : drawing_name);
    abort_conversion();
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

void run_interactive() {
    console_printf("\n%s\n%s\n%s\n%s\n\n", BANNER[0], BANNER[1], BANNER[2], BANNER[3]);
    console_printf("\t1 - Convert korvid drawing file (.dwg) to DXF\n");
    console_printf("\t2 - Convert DXF file to korvid drawing file (.dwg)\n\n");
    console_printf("Enter number of selection: ");
    int key;
    for (;;) {
        key = read_lower_key();
        if (key == KEY_ESCAPE) exit_run(0);
        if (key == '1' || key == '2') break;
    }
    console_printf("%c\n\n", key);

    std::string answer;
    if (key == '2') {
        run_state.direction = 'd';
        run_state.dxf_stream = prompt_open_stream("Enter DXF file to convert", "r", answer, nullptr);
        std::string input_name = answer;
        std::string default_output = copy_base_name(input_name) + ".dwg";
        run_state.drawing_fd = prompt_open_file("Enter output korvid drawing file", FILE_WRITE_BINARY_CREATE,
                                                answer, default_output.c_str(), input_name.c_str(), &run_state.output);
        run_state.output_name = answer;
    } else {
        run_state.direction = 'a';
        run_state.drawing_fd =
            prompt_open_file("Enter korvid drawing file to convert", FILE_READ_BINARY, answer, nullptr);
        std::string input_name = answer;
        std::string default_output = copy_base_name(input_name) + ".dxf";
        run_state.dxf_stream = prompt_open_stream("Enter output DXF file", "w", answer, default_output.c_str(),
                                                  input_name.c_str(), &run_state.output);
        run_state.output_name = answer;
        run_state.dxf_version = static_cast<float>(ask_dxf_version());
    }
    // Nothing more is asked: the terminal gets its own settings back for the conversion.
    platform_console_restore();
}

// One line naming the output and the system's reason (errno), then status 255.
int report_write_failure() {
    console_printf("!!!! Cannot write %s: %s\n", run_state.output_name.c_str(), std::strerror(errno));
    return 255;
}

void report_memory_use() {
    run_state.memory_after = pool_free_bytes();
    show_message(format_message(">>>> Drawing file uses about %lldK of memory.",
                                static_cast<long long>((run_state.memory_baseline - run_state.memory_after) / 1024)));
}

int convert_dxf_to_drawing() {
    console_printf(">>>> Reading DXF file...\n");
    if (run_state.extended_dxf) {
        DxfInOptions options;
        options.extended = true;
        options.report = run_state.report_entity_failures != 0;
        read_dxf_extended(run_state.dxf_stream, options);
    } else {
        read_dxf_sections(run_state.dxf_stream);
    }
    run_state.memory_baseline = pool_free_bytes();
    console_printf(">>>> Writing drawing file...\n");
    convert_dxf();
    write_drawing_file(run_state.drawing_fd);
    report_memory_use();
    int closed = platform_file_close(run_state.drawing_fd);
    run_state.drawing_fd = 0;
    return closed == 0 ? 0 : report_write_failure();
}

int convert_drawing_to_dxf() {
    run_state.memory_baseline = pool_free_bytes();
    console_printf(">>>> Reading drawing file...\n");
    if (read_drawing_file(run_state.drawing_fd) == 0) {
        console_printf("!!!! Cannot read korvid drawing file.\n");
        abort_conversion();
    }
    report_memory_use();
    platform_file_close(run_state.drawing_fd);
    run_state.drawing_fd = 0;
    console_printf(">>>> Writing DXF file...\n");
    write_dxf(run_state.dxf_stream);
    // A write that failed on the way (a full disk) is reported by the close.
    int closed = platform_stream_close(run_state.dxf_stream);
    run_state.dxf_stream = nullptr;
    return closed == 0 ? 0 : report_write_failure();
}

// The output is moved over its name only when the run succeeded; otherwise the file of that
// name stays as it was. A rename that fails is a write failure.
int finish_output(int status) {
    if (status != 0) {
        run_state.output.abandon();
        return status;
    }
    return run_state.output.commit() ? 0 : report_write_failure();
}

}  // namespace

void initialise_run() {
    pool_init();
    run_state.dxf_stream = nullptr;
    run_state.drawing_fd = 0;
    drawing_set_defaults();
    transform_stack_reset();
    stamp_date_time(drawing.header.created);
}

void reset_program_state() {
    if (run_state.dxf_stream != nullptr) platform_stream_close(run_state.dxf_stream);
    if (run_state.drawing_fd != 0) platform_file_close(run_state.drawing_fd);
    run_state = RunState{};
    model_reset_state();
    drawfile_reset_state();
    dxfin_reset_state();
    dxfout_reset_state();
    pool_reset();
}

int run_conversion(int argc, char** argv) {
    // With the output on standard output the console lines go to standard error, from the first.
    struct ConsoleOnStandardError {
        bool moved = false;
        ~ConsoleOnStandardError() {
            if (moved) set_console_stream(nullptr);
        }
    } console_guard;
    if (console_stream() == stdout && writes_standard_output(argc, argv)) {
        set_console_stream(stderr);
        console_guard.moved = true;
    }
    try {
        install_message_hooks();
        initialise_run();
        if (argc > 1) {
            if (parse_command_line(argc, argv) == 0) print_usage();
        } else {
            run_interactive();
        }
        int status = run_state.direction == 'd' ? convert_dxf_to_drawing() : convert_drawing_to_dxf();
        status = finish_output(status);
        std::fflush(console_stream());
        return status;
    } catch (const RunExit& exit) {
        run_state.output.abandon();
        std::fflush(console_stream());
        return exit.status;
    } catch (const std::bad_alloc&) {
        // Memory taken outside the pool ran out: the same end as an exhausted pool.
        error_hook("!!!! Out of memory.");
        try {
            abort_conversion();
        } catch (const RunExit& exit) {
            run_state.output.abandon();
            std::fflush(console_stream());
            return exit.status;
        }
    }
}
