// The DXF group tokenizer: numbered lines, group codes and values, and the line-numbered
// diagnostics every DXF reader and the conversion print with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/streams.h"

class BinaryDxfText;

// The DXF keywords. A keyword's value serves as section number, table type and entity kind.
enum DxfKeyword : std::int16_t {
    DXF_NO_KEYWORD = -1,
    DXF_SECTION = 0,
    DXF_ENDSEC = 1,
    DXF_HEADER = 2,
    DXF_TABLES = 3,
    DXF_TABLE = 4,
    DXF_ENDTAB = 5,
    DXF_LTYPE = 6,
    DXF_LAYER = 7,
    DXF_STYLE = 8,
    DXF_VIEW = 9,
    DXF_BLOCKS = 10,
    DXF_ENTITIES = 11,
    DXF_LINE = 12,
    DXF_POINT = 13,
    DXF_CIRCLE = 14,
    DXF_ARC = 15,
    DXF_TRACE = 16,
    DXF_SOLID = 17,
    DXF_REPEAT = 18,
    DXF_ENDREP = 19,
    DXF_TEXT = 20,
    DXF_SHAPE = 21,
    DXF_BLOCK = 22,
    DXF_ENDBLK = 23,
    DXF_INSERT = 24,
    DXF_ATTDEF = 25,
    DXF_ATTRIB = 26,
    DXF_POLYLINE = 27,
    DXF_VERTEX = 28,
    DXF_SEQEND = 29,
    DXF_EOF = 30,
};
constexpr int DXF_KEYWORD_COUNT = 31;

// The lower-case spelling of a keyword (index 0 to 30).
extern const char* const dxf_keywords[DXF_KEYWORD_COUNT];

// Longest piece of a line delivered at once, and the size of a buffer that holds one.
constexpr std::size_t DXF_LINE_MAX = 132;
constexpr std::size_t DXF_LINE_SIZE = DXF_LINE_MAX + 1;

// A-Z become a-z; nothing else changes.
void lowercase_in_place(char* text);
// True when text holds nothing but space, tab, line feed, vertical tab, form feed and CR.
bool is_blank(const char* text);

// The one tokenizer of a conversion. It reads the source given to start strictly forward.
class DxfTokenizer {
public:
    DxfTokenizer();
    ~DxfTokenizer();
    DxfTokenizer(const DxfTokenizer&) = delete;
    DxfTokenizer& operator=(const DxfTokenizer&) = delete;

    // Starts reading a source at line 0 with nothing pushed back.
    void start(InputSource& source);
    // Forgets the source and every counter.
    void reset();
    // Called after start, before the first read: when the source begins with the binary DXF
    // sentinel, its groups are read from then on as the text lines they stand for (two lines
    // a group, numbered as such). True when it does.
    bool accept_binary();

    // Counts and reads one physical line of at most 132 characters into dest (at least
    // DXF_LINE_SIZE bytes), without its line feed. Fatal at end of file.
    std::size_t read_line(char* dest);
    // Counts and reads one physical line of any length without its line end (LF, CR LF, or a CR
    // before the end of file). At most keep bytes are kept; the rest of the line is read and
    // dropped. The view lasts until the next read. Fatal at end of file.
    std::string_view read_long_line(std::size_t keep);
    // Whether every byte of the stream has been read.
    bool at_end() { return input_pos_ == input_end_ && !refill(); }
    // read_line until the line is not blank.
    void next_line(char* dest);
    // The pushed-back code if there is one, else the next non-blank line as a 16-bit integer.
    std::int16_t read_int();
    // read_int, skipping comment groups (999 and one line).
    std::int16_t read_code();
    // The next non-blank line as a real, rounded to single precision and widened.
    double read_real();
    // One raw line's first word into dest (at least DXF_LINE_SIZE bytes); a blank line gives "".
    int read_word(char* dest);
    // Stores a code to be returned by the next read_int, replacing one already pushed back.
    void push_back_code(std::int16_t code);
    // Reads one line and discards it.
    void skip_value();
    // Skips groups up to the next group 0, which stays pushed back.
    void skip_entity();
    // Reads a word; unless it is ENDSEC, reports it and ends the run.
    int expect_endsec();
    // Reports an unknown group and skips its value line.
    void warn_unknown_group(int code);
    // Prints the line prefix, the message and a line feed, then ends the run.
    [[noreturn]] void fail_at_line(const char* format, const char* argument) __attribute__((format(printf, 2, 0)));
    // Prints the line prefix and the message, which brings its own line feed.
    void report_at_line(const char* format, const char* argument) __attribute__((format(printf, 2, 0)));

    // Number of the line read last (0 before the first).
    std::uint32_t line_number() const { return line_number_; }
    // The line the numeric readers and read_word read last.
    const char* line_text() const { return line_; }
    // The value read_real returned last.
    double real_result() const { return real_result_; }

private:
    // read_line byte by byte: near the end of the buffer, and for lines with a NUL.
    [[gnu::noinline]] std::size_t read_line_bytewise(char* dest);
    int next_byte();
    int peek_byte();
    bool refill();

    InputSource* source_ = nullptr;
    std::uint32_t line_number_ = 0;
    std::int16_t pushed_code_ = 0;
    bool pushed_full_ = false;
    char line_[DXF_LINE_SIZE] = {};
    double real_result_ = 0.0;
    // Bytes taken from the stream and not yet consumed, and a NUL after them.
    static constexpr std::size_t INPUT_CHUNK = 1u << 16;
    unsigned char input_[INPUT_CHUNK + 1] = {};
    std::size_t input_pos_ = 0;
    std::size_t input_end_ = 0;
    bool input_at_end_ = false;
    // A line of read_long_line that did not lie whole in input_.
    std::string long_line_;
    std::unique_ptr<BinaryDxfText> binary_;  // the source of the input when it is binary
};

extern thread_local DxfTokenizer dxf_tokenizer;

// The keyword of a word, or -1: the word is lower-cased in place first.
int keyword_of(char* word);
