// Little-endian byte reading and writing of a drawing file over an input source or output sink.
//
// Every field of the drawing file passes through FileReader or FileWriter. A read delivers its
// field whole or not at all: a read that gets fewer bytes than it asked for fails like one that
// gets none, records the failure and leaves the field as it was. A failed write is recorded too;
// once failed, the writer writes nothing more.
#pragma once

#include "base/bits.h"
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/streams.h"

// Values assembled from and taken apart into little-endian bytes.
inline std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int16_t get_i16(const std::uint8_t* p) { return static_cast<std::int16_t>(get_u16(p)); }
inline float get_f32(const std::uint8_t* p) { return bit_copy<float>(get_u32(p)); }
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class FileReader {
public:
    explicit FileReader(InputSource& source) : source_(source) {}

    // Scalars.
    bool u8(std::uint8_t& value);
    bool u16(std::uint16_t& value);
    bool i16(std::int16_t& value);
    bool u32(std::uint32_t& value);
    bool f32(float& value);
    bool f64(double& value);
    // A block of count bytes. Blocks larger than the reader's buffer are read straight into out,
    // which holds an unspecified part of them after a failure.
    bool bytes(void* out, std::size_t count) {
        // Inline while the buffer holds them, which is nearly always.
        if (count <= end_ - start_) {
            std::memcpy(out, buffer_ + start_, count);
            start_ += count;
            return true;
        }
        return bytes_beyond_buffer(out, count);
    }
    // Reads count bytes and drops them; a skip that runs out of file fails like any read.
    bool skip(std::size_t count);
    // One byte, without recording a failure (strings report their own way).
    bool next_byte(char& out);
    // Whether count more bytes are in the file; true when the source cannot tell.
    bool has_bytes(std::size_t count);

    bool failed() const { return failed_; }
    void clear_failure() { failed_ = false; }
    void record_failure() { failed_ = true; }

private:
    static constexpr std::size_t BUFFER_SIZE = 8192;
    // Tries to have count (at most BUFFER_SIZE) bytes buffered; true when they are.
    bool fill(std::size_t count);
    bool fail();
    bool bytes_beyond_buffer(void* out, std::size_t count);

    InputSource& source_;
    bool failed_ = false;
    std::uint8_t buffer_[BUFFER_SIZE];
    std::size_t start_ = 0;  // first unread byte in buffer_
    std::size_t end_ = 0;    // end of the buffered bytes
};

class FileWriter {
public:
    explicit FileWriter(OutputSink& sink) : sink_(sink) {}
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter() { flush(); }

    bool u8(std::uint8_t value);
    bool u16(std::uint16_t value);
    bool i16(std::int16_t value);
    bool u32(std::uint32_t value);
    bool f32(float value);
    bool f64(double value);
    bool bytes(const void* data, std::size_t count) {
        // Inline while the buffer has room, which is nearly always.
        if (!failed_ && count <= BUFFER_SIZE - used_) {
            std::memcpy(buffer_ + used_, data, count);
            used_ += count;
            return true;
        }
        return bytes_beyond_buffer(data, count);
    }
    bool zeros(std::size_t count);
    // A string and its NUL.
    bool string(const char* text);
    // A 16-bit count n, then n bytes: the string and its NUL; n = 0 for a null string. The count
    // has room for 65534 characters; a longer string is cut there.
    bool counted_string(const char* text);
    // Hands the buffered bytes to the file.
    bool flush();

    bool failed() const { return failed_; }

private:
    static constexpr std::size_t BUFFER_SIZE = 8192;

    bool bytes_beyond_buffer(const void* data, std::size_t count);

    OutputSink& sink_;
    bool failed_ = false;
    std::uint8_t buffer_[BUFFER_SIZE];
    std::size_t used_ = 0;
};
