/*
 * Reads and writes binary values through a buffer on top of an InputSource or an OutputSink. The
 * reader keeps its unread bytes between start_ and end_ and tops them up in fill; the writer
 * gathers used_ bytes and hands them on in flush. Both remember a failure in failed_, and after
 * one the writer sends nothing more to its sink.
 */
#include "drawfile/binio.h"

#include <algorithm>
#include <cstring>


namespace {

// Reads until count bytes arrived, the file ended or the source reported an error; returns the
// bytes delivered.
std::size_t read_fully(InputSource& source, std::uint8_t* out, std::size_t count) {
    // A source may return less than asked before its end, hence the loop. An error and the end
    // both show up only as a short count.
    std::size_t done = 0;
    while (done < count) {
        long got = source.read(out + done, count - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

bool FileReader::fail() {
    failed_ = true;
    return false;
}

// Makes count unread bytes available in one piece; count must not exceed BUFFER_SIZE. With 3
// unread bytes at offset 10 and a count of 4, the 3 move to offset 0 and reading goes on at offset
// 3, asking for as much as the buffer still holds. On a false result the bytes that did arrive
// stay buffered.
bool FileReader::fill(std::size_t count) {
    std::size_t have = end_ - start_;
    if (have >= count) return true;
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(buffer_, buffer_ + start_, have);
    start_ = 0;
    end_ = have;
    end_ += read_fully(source_, buffer_ + end_, BUFFER_SIZE - end_);
    return end_ >= count;
}

bool FileReader::bytes_beyond_buffer(void* out, std::size_t count) {
    if (count <= BUFFER_SIZE) {
        if (!fill(count)) {
            start_ = end_ = 0;  // what there was is used up
            return fail();
        }
        std::memcpy(out, buffer_ + start_, count);
        start_ += count;
        return true;
    }
    auto* dest = static_cast<std::uint8_t*>(out);
    std::size_t have = end_ - start_;
    // The buffered bytes come first in the input, so they go out before the rest is read straight
    // into the caller's memory.
    std::memcpy(dest, buffer_ + start_, have);
    start_ = end_ = 0;
    if (read_fully(source_, dest + have, count - have) < count - have) return fail();
    return true;
}

// Sources only read forward, so skipping reads the bytes and drops them, at most one buffer at a
// time because fill can hold no more.
bool FileReader::skip(std::size_t count) {
    while (count > 0) {
        std::size_t step = std::min(count, BUFFER_SIZE);
        if (!fill(step)) {
            start_ = end_ = 0;
            return fail();
        }
        start_ += step;
        count -= step;
    }
    return true;
}

bool FileReader::next_byte(char& out) {
    // Running out of input is an ordinary result here and does not set failed_.
    if (!fill(1)) return false;
    out = static_cast<char>(buffer_[start_++]);
    return true;
}

bool FileReader::has_bytes(std::size_t count) {
    std::size_t have = end_ - start_;
    if (have >= count) return true;
    long left = source_.remaining();
    // An unknown remainder counts as enough, so a true result does not promise that the read will
    // succeed. With 10 bytes buffered, a count of 50 and 30 left in the source, 30 is below 40 and
    // the answer is false.
    return left < 0 || static_cast<std::size_t>(left) >= count - have;
}

bool FileReader::u8(std::uint8_t& value) { return bytes(&value, 1); }

// Decodes only after a complete read, so value is unchanged on failure; the other multi-byte reads
// do the same.
bool FileReader::u16(std::uint16_t& value) {
    std::uint8_t raw[2];
    if (!bytes(raw, sizeof raw)) return false;
    value = get_u16(raw);
    return true;
}

bool FileReader::i16(std::int16_t& value) {
    std::uint8_t raw[2];
    if (!bytes(raw, sizeof raw)) return false;
    value = get_i16(raw);
    return true;
}

bool FileReader::u32(std::uint32_t& value) {
    std::uint8_t raw[4];
    if (!bytes(raw, sizeof raw)) return false;
    value = get_u32(raw);
    return true;
}

bool FileReader::f32(float& value) {
    std::uint8_t raw[4];
    if (!bytes(raw, sizeof raw)) return false;
    value = get_f32(raw);
    return true;
}

bool FileReader::f64(double& value) {
    std::uint8_t raw[8];
    if (!bytes(raw, sizeof raw)) return false;
    // The low 32 bits come first: 1.0 is stored as the words 0 and 0x3FF00000.
    std::uint64_t bits = static_cast<std::uint64_t>(get_u32(raw)) | static_cast<std::uint64_t>(get_u32(raw + 4)) << 32;
    value = bit_copy<double>(bits);
    return true;
}

bool FileWriter::flush() {
    if (failed_) return false;
    if (used_ > 0 && !sink_.write(buffer_, used_)) failed_ = true;
    // Cleared after a failed write too: those bytes are dropped, not tried again.
    used_ = 0;
    return !failed_;
}

bool FileWriter::bytes_beyond_buffer(const void* data, std::size_t count) {
    const auto* from = static_cast<const std::uint8_t*>(data);
    while (count > 0 && !failed_) {
        // A full buffer is flushed only when more bytes follow, which also keeps step above zero.
        if (used_ == BUFFER_SIZE) flush();
        std::size_t step = std::min(count, BUFFER_SIZE - used_);
        std::memcpy(buffer_ + used_, from, step);
        used_ += step;
        from += step;
        count -= step;
    }
    return !failed_;
}

bool FileWriter::zeros(std::size_t count) {
    static const std::uint8_t zero[64] = {};
    while (count > 0 && !failed_) {
        // A run of 150 goes out as 64, 64 and 22.
        std::size_t step = std::min(count, sizeof zero);
        bytes(zero, step);
        count -= step;
    }
    return !failed_;
}

bool FileWriter::string(const char* text) { return bytes(text, std::strlen(text) + 1); }

bool FileWriter::counted_string(const char* text) {
    // Null is a count of 0 with no bytes after it, unlike "", which is a count of 1 and a NUL.
    if (text == nullptr) return u16(0);
    // The count includes the NUL, so "AB" is written as 3, A, B, 0. The limit keeps length + 1
    // within 16 bits; longer text is cut.
    std::size_t length = std::min<std::size_t>(std::strlen(text), 0xFFFE);
    u16(static_cast<std::uint16_t>(length + 1));
    bytes(text, length);
    return u8(0);
}

bool FileWriter::u8(std::uint8_t value) { return bytes(&value, 1); }

bool FileWriter::u16(std::uint16_t value) {
    std::uint8_t raw[2];
    put_u16(raw, value);
    return bytes(raw, sizeof raw);
}

bool FileWriter::i16(std::int16_t value) { return u16(static_cast<std::uint16_t>(value)); }

bool FileWriter::u32(std::uint32_t value) {
    std::uint8_t raw[4];
    put_u32(raw, value);
    return bytes(raw, sizeof raw);
}

bool FileWriter::f32(float value) { return u32(bit_copy<std::uint32_t>(value)); }

bool FileWriter::f64(double value) {
    auto bits = bit_copy<std::uint64_t>(value);
    std::uint8_t raw[8];
    put_u32(raw, static_cast<std::uint32_t>(bits));
    put_u32(raw + 4, static_cast<std::uint32_t>(bits >> 32));
    return bytes(raw, sizeof raw);
}
