// The directions DUXO converts in, as a table: a new output format is a folder of its own and a
// row here (its letter, menu line, file extensions, formats and converter).
#pragma once

#include <span>

class Conversion;

// How a file of a format is opened: drawing files through platform handles, text formats as
// buffered streams. DrawingOrDxf is an input told apart by its first bytes, opened as a handle.
enum class FileFormat { Drawing, Dxf, DrawingOrDxf };

struct DirectionRow {
    char letter;                 // of -c, upper case (read without regard to case)
    const char* menu_text;       // line of the interactive menu; null keeps the row off the menu
    const char* input_prompt;    // interactive questions for the two file names
    const char* output_prompt;
    const char* input_extension;   // added to a name without one
    const char* output_extension;
    FileFormat input_format;
    FileFormat output_format;
    // Runs the conversion from the open input to the open output; returns the exit status.
    int (*convert)(Conversion& conversion);
};

std::span<const DirectionRow> direction_rows();
// The row of a -c letter (either case), or null.
const DirectionRow* find_direction(char letter);
