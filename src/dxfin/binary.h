// Binary DXF: the groups of a file that starts with the binary sentinel, read field by field
// (little-endian) and given to the tokenizer as the text lines the same groups have in a text
// DXF file, so that every reading rule applies to both unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/streams.h"

// The 22 bytes a binary DXF file starts with.
constexpr std::size_t BINARY_DXF_SENTINEL_SIZE = 22;
extern const unsigned char binary_dxf_sentinel[BINARY_DXF_SENTINEL_SIZE];

// How a group's value is stored, by the range its code lies in.
enum class BinaryValue { STRING, REAL, INT16, INT32, INT64, BOOL, CHUNK };
BinaryValue binary_value_of(int code);

// Bytes from a prefix already taken from the source, then from the source itself. Every read
// that finds too few bytes marks the reader failed; a failed reader gives zeros from then on.
class BinaryByteReader {
public:
    BinaryByteReader(InputSource* source, const unsigned char* prefix, std::size_t prefix_size);

    std::uint8_t u8();
    std::uint16_t u16();
    std::int16_t i16();
    std::int32_t i32();
    std::int64_t i64();
    double f64();
    // Bytes up to a NUL (not included); fails when the input ends first.
    void c_string(std::string& out);
    void bytes(std::size_t count, std::string& out);
    // One byte of a string, or -1 (and failed) at the end of the input.
    int string_byte();
    // True when nothing is left (and nothing failed); reads ahead to tell.
    bool at_end();
    // The byte that many bytes ahead without consuming it, or -1 beyond the end.
    int peek(std::size_t ahead);

    bool failed() const { return failed_; }
    // Bytes consumed since the sentinel.
    std::uint64_t offset() const { return offset_; }

private:
    int next();
    bool more();
    bool fill(unsigned char* dest, std::size_t count);

    InputSource* source_;
    std::vector<unsigned char> buffer_;
    std::size_t pos_ = 0;
    bool stream_done_ = false;
    bool failed_ = false;
    std::uint64_t offset_ = 0;
};

// One group of a binary file: its code and its value as a text DXF file writes it (reals in the
// shortest form that reads back to the same double, binary chunks as hexadecimal digits).
struct BinaryGroup {
    int code = 0;
    std::string value;
};

// The groups of a binary DXF file after its sentinel. Group codes are one byte, 255 escaping a
// two-byte code, in files from before the two-byte codes; the form is told from the first group
// (group 0 or a 999 comment).
class BinaryGroupReader {
public:
    explicit BinaryGroupReader(BinaryByteReader& bytes) : bytes_(bytes) {}
    // The next group; false at the end of the input or when the input ends inside a group.
    bool next(BinaryGroup& group);
    // The two halves of next: the code, then the value of a group with that code.
    int next_code();
    bool read_value(BinaryGroup& group);
    bool failed() const { return bytes_.failed(); }

private:

    BinaryByteReader& bytes_;
    int code_size_ = 0;  // 0 until the first group tells it
};

// The text lines of the groups, handed out in pieces as a byte source. A group that cannot be
// read completely ends the text there (a cut string after what it held): the reader then meets
// the end of its input.
class BinaryDxfText {
public:
    BinaryDxfText(InputSource* source, const unsigned char* prefix, std::size_t prefix_size);
    // Up to capacity bytes of text into dest; 0 at the end.
    std::size_t read(unsigned char* dest, std::size_t capacity);
    bool failed() const { return groups_.failed(); }

private:
    BinaryByteReader bytes_;
    BinaryGroupReader groups_;
    std::string pending_;
    std::size_t pending_pos_ = 0;
    bool in_string_ = false;  // the code line of a string group was given, its value is next
    bool done_ = false;
};
