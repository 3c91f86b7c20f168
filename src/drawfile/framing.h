// The drawing file as a whole: preamble, header record, section order, and the reader state and
// string primitives every section shares.
#pragma once

#include <cstdint>

class FileReader;
class FileWriter;
class InputSource;
class OutputSink;

// Reads the whole drawing file into the drawing database; 0 when the preamble is not recognised.
int read_drawing_file(InputSource& source);
// Writes the drawing database as a version-300 drawing file (a failed write stays on the sink).
void write_drawing_file(OutputSink& sink);
// Gives a new conversion a fresh reader state.
void drawfile_begin_conversion();

constexpr int TEXT_BUFFER_SIZE = 4097;  // 4096 characters and the NUL
constexpr std::int16_t WRITTEN_FORMAT_VERSION = 300;

// State of the drawing being read. The reader's failure record (FileReader::failed) is the
// sections' read error flag.
struct DrawfileState {
    std::int16_t format_version;  // 100, 200 or 300 once the preamble is read
    char text_buffer[TEXT_BUFFER_SIZE];
};
extern thread_local constinit DrawfileState drawfile_state;

// Preamble and header record. Readers return 1, or 0 after reporting the failure; writers return
// a positive value, or -1 at the first failed write.
int read_preamble(FileReader& in);
int read_header(FileReader& in);
int write_preamble(FileWriter& out);
int write_header(FileWriter& out);

// Reads one NUL-terminated string into text_buffer, keeping its first 4096 characters and
// consuming the file up to its NUL; 0 (text_buffer empty) when the file ends first. Does not
// record a read error.
int read_string(FileReader& in);
// read_string, then a pool copy of text_buffer; null when read_string fails.
char* read_string_copy(FileReader& in);
