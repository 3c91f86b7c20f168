// The command line: arguments or the interactive menu and prompts, then one conversion.
#pragma once

#include <cstdio>
#include <string>

// What the arguments ask for, names completed as the command line completes them. "-" names
// standard input as the input and standard output as the output.
struct CommandLine {
    char direction = ' ';  // the -c letter, upper case
    std::string input_name;
    std::string output_name;
    float dxf_version = 2.1f;
    bool report_entity_failures = false;  // -d
    bool extended_dxf = false;            // -x
    int picture_width = 0;                // -s<width>x<height> of SVG output (0: not given)
    int picture_height = 0;
    bool dark_background = false;         // -b of SVG output
};

// Reads the arguments; false for a usage error.
bool parse_command_line(int argc, char** argv, CommandLine& line);

// Runs one conversion and returns the process exit status (0, 1 or 255). Console text goes to
// the stream, or to standard error when the output goes to standard output.
int run_conversion(int argc, char** argv, std::FILE* console = stdout);
