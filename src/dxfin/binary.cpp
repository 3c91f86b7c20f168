/*
 * Turns the binary groups into text in three layers. BinaryByteReader buffers the source and
 * decodes little-endian fields, BinaryGroupReader finds the code width and formats a value
 * according to its code, and BinaryDxfText hands out the resulting lines in pieces of whatever
 * size the caller asks for. The layers share one byte position and one failure flag, which stays
 * set once a read comes up short. A code and its value must be read in turn, since only the code
 * tells how many bytes the value takes.
 */
#include "dxfin/binary.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/format_shortest.h"

const unsigned char binary_dxf_sentinel[BINARY_DXF_SENTINEL_SIZE] = {
    'A', 'u', 't', 'o', 'C', 'A', 'D', ' ', 'B', 'i', 'n', 'a', 'r', 'y', ' ', 'D', 'X', 'F', '\r', '\n', 0x1A, 0x00,
};

// Codes outside the listed ranges are strings, such as 0, 8 and 999. Neighbours can differ: 1070
// is a 16-bit integer, 1071 a 32-bit one. A wrong type here would shift every group that follows.
BinaryValue binary_value_of(int code) {
    if ((code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239) ||
        (code >= 460 && code <= 469) || (code >= 1010 && code <= 1059))
        return BinaryValue::REAL;
    if ((code >= 60 && code <= 79) || (code >= 170 && code <= 179) || (code >= 270 && code <= 289) ||
        (code >= 370 && code <= 389) || (code >= 400 && code <= 409) || (code >= 1060 && code <= 1070))
        return BinaryValue::INT16;
    if ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459) || code == 1071)
        return BinaryValue::INT32;
    if (code >= 160 && code <= 169) return BinaryValue::INT64;
    if (code >= 290 && code <= 299) return BinaryValue::BOOL;
    if ((code >= 310 && code <= 319) || code == 1004) return BinaryValue::CHUNK;
    return BinaryValue::STRING;
}

// The prefix is copied into the buffer, but the source is kept as a pointer and must outlive the
// reader. With a null source only the prefix is read.
BinaryByteReader::BinaryByteReader(InputSource* source, const unsigned char* prefix, std::size_t prefix_size)
    : source_(source), buffer_(prefix, prefix + prefix_size) {}

// Adds up to 65536 bytes behind the unread ones, which must survive because peek may have looked
// at them without consuming them. With 1 byte unread, that byte moves to index 0 and the new ones
// start at index 1.
bool BinaryByteReader::more() {
    if (stream_done_ || source_ == nullptr) return false;
    // What is left moves to the front; a new chunk goes after it.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
    std::size_t kept = buffer_.size();
    buffer_.resize(kept + (1u << 16));
    long read = source_->read(buffer_.data() + kept, 1u << 16);
    // A negative result from the source counts as no bytes, so a read error ends the input just as
    // its normal end does.
    std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
    buffer_.resize(kept + got);
    if (got == 0) stream_done_ = true;
    return got != 0;
}

// Only consumed bytes advance offset_; those seen through peek do not.
int BinaryByteReader::next() {
    if (pos_ == buffer_.size() && !more()) return -1;
    ++offset_;
    return buffer_[pos_++];
}

// Loops because one chunk may bring too few bytes. Running out here does not mark the reader
// failed.
int BinaryByteReader::peek(std::size_t ahead) {
    while (pos_ + ahead >= buffer_.size()) {
        if (!more()) return -1;
    }
    return buffer_[pos_ + ahead];
}

// On a short read the whole destination is zeroed, including bytes already stored, so a cut number
// reads as 0 and not as a partial value.
bool BinaryByteReader::fill(unsigned char* dest, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        int c = failed_ ? -1 : next();
        if (c < 0) {
            failed_ = true;
            std::memset(dest, 0, count);
            return false;
        }
        dest[i] = static_cast<unsigned char>(c);
    }
    return true;
}

// False for a failed reader as well, so a loop that relies on this must also test failed().
bool BinaryByteReader::at_end() { return !failed_ && peek(0) < 0; }

std::uint8_t BinaryByteReader::u8() {
    unsigned char b[1];
    fill(b, 1);
    return b[0];
}

// Low byte first: E7 03 gives 231 + 3 * 256 = 999.
std::uint16_t BinaryByteReader::u16() {
    unsigned char b[2];
    fill(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::int16_t BinaryByteReader::i16() { return static_cast<std::int16_t>(u16()); }

std::int32_t BinaryByteReader::i32() {
    unsigned char b[4];
    fill(b, 4);
    std::uint32_t v = 0;
    // Starts at the highest byte, so the result does not depend on the host's byte order; the
    // unsigned type keeps the shifts clear of the sign bit.
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
    return static_cast<std::int32_t>(v);
}

std::int64_t BinaryByteReader::i64() {
    unsigned char b[8];
    fill(b, 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return static_cast<std::int64_t>(v);
}

double BinaryByteReader::f64() {
    unsigned char b[8];
    fill(b, 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    double d;
    // Copies the bit pattern unchanged; a cast would convert the integer's value instead.
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// Unlike the fixed-size reads, a string cut by the end of the input keeps the characters read so
// far.
void BinaryByteReader::c_string(std::string& out) {
    out.clear();
    for (;;) {
        int c = failed_ ? -1 : next();
        if (c < 0) {
            failed_ = true;
            return;
        }
        if (c == 0) return;
        out.push_back(static_cast<char>(c));
    }
}

// The closing NUL is returned as 0, and the caller has to recognise it as the end of the string.
int BinaryByteReader::string_byte() {
    int c = failed_ ? -1 : next();
    if (c < 0) failed_ = true;
    return c;
}

void BinaryByteReader::bytes(std::size_t count, std::string& out) {
    out.resize(count);
    if (count > 0) fill(reinterpret_cast<unsigned char*>(out.data()), count);
}

int BinaryGroupReader::next_code() {
    if (code_size_ == 0) {
        // The first group is group 0 (a zero byte, then a second zero in the two-byte form or
        // the first character of its keyword in the one-byte form) or a comment, 999 (E7 03 in
        // the two-byte form, FF E7 03 in the one-byte form).
        int first = bytes_.peek(0);
        int second = bytes_.peek(1);
        // Peeking leaves both bytes in place, so the first code is then read like any other. 00 00
        // means two-byte codes, 00 53 (the S of a keyword) one-byte codes. The choice then holds
        // for the whole input.
        code_size_ = (first == 0 && second == 0) || (first == 0xE7 && second == 0x03) ? 2 : 1;
    }
    if (code_size_ == 2) return bytes_.u16();
    std::uint8_t c = bytes_.u8();
    // In the one-byte form 255 announces a two-byte code: FF E7 03 is 999.
    if (c != 255) return c;
    return bytes_.u16();
}

namespace {

void append_number(std::string& out, double value) {
    char text[SHORTEST_TEXT_SIZE];
    out.append(text, format_real_shortest(value, text));
}

// A 64-bit integer needs at most 20 characters, so the conversion cannot run out of room and its
// error code is not tested.
void append_integer(std::string& out, long long value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

}  // namespace

// An end between groups returns false with failed() still false; an end inside a group also sets
// failed().
bool BinaryGroupReader::next(BinaryGroup& group) {
    if (bytes_.at_end()) return false;
    group.code = next_code();
    return read_value(group);
}

// Expects group.code to be set and the reader to stand just after that code. When it returns false
// the value may be text made from zeros and must not be used.
bool BinaryGroupReader::read_value(BinaryGroup& group) {
    group.value.clear();
    switch (binary_value_of(group.code)) {
    case BinaryValue::STRING: bytes_.c_string(group.value); break;
    case BinaryValue::REAL: append_number(group.value, bytes_.f64()); break;
    case BinaryValue::INT16: append_integer(group.value, bytes_.i16()); break;
    case BinaryValue::INT32: append_integer(group.value, bytes_.i32()); break;
    case BinaryValue::INT64: append_integer(group.value, bytes_.i64()); break;
    case BinaryValue::BOOL: append_integer(group.value, bytes_.u8()); break;
    case BinaryValue::CHUNK: {
        static const char digits[] = "0123456789ABCDEF";
        std::string raw;
        // One length byte comes first, so a chunk has at most 255 bytes and gives at most 510
        // digits.
        bytes_.bytes(bytes_.u8(), raw);
        for (char c : raw) {
            auto b = static_cast<unsigned char>(c);
            // High half first, so 0x3A becomes "3A".
            group.value.push_back(digits[b >> 4]);
            group.value.push_back(digits[b & 15]);
        }
        break;
    }
    }
    return !bytes_.failed();
}

// groups_ reads through bytes_, so string bytes taken directly from bytes_ and groups read by
// groups_ follow one another in the same stream.
BinaryDxfText::BinaryDxfText(InputSource* source, const unsigned char* prefix, std::size_t prefix_size)
    : bytes_(source, prefix, prefix_size), groups_(bytes_) {}

// Each turn first drains pending_, then continues an open string, and only then starts a new
// group. Code 70 with value 5 gives "70\n5\n"; code 8 with "A" gives "8\n", then "A\n". The state
// lives in members, so any capacity can split the text anywhere, and a result below capacity means
// the text has ended.
std::size_t BinaryDxfText::read(unsigned char* dest, std::size_t capacity) {
    std::size_t written = 0;
    while (written < capacity) {
        if (pending_pos_ < pending_.size()) {
            std::size_t take = std::min(capacity - written, pending_.size() - pending_pos_);
            std::memcpy(dest + written, pending_.data() + pending_pos_, take);
            pending_pos_ += take;
            written += take;
            continue;
        }
        pending_.clear();
        pending_pos_ = 0;
        if (in_string_) {
            // Strings pass through byte by byte, so a long one takes no memory.
            int c = bytes_.string_byte();
            // in_string_ stays set, so a later call arrives here again, gets -1 and returns 0.
            if (c < 0) {
                done_ = true;
                break;
            }
            if (c == 0) {
                in_string_ = false;
                dest[written++] = '\n';
            } else {
                // A line break inside a string would end its line early; it is read as a space.
                dest[written++] = c == '\n' || c == '\r' ? ' ' : static_cast<unsigned char>(c);
            }
            continue;
        }
        // done_ is tested as well because at_end() is false once the reader has failed.
        if (done_ || bytes_.at_end()) {
            done_ = true;
            break;
        }
        BinaryGroup group;
        group.code = groups_.next_code();
        if (bytes_.failed()) {
            done_ = true;
            break;
        }
        append_integer(pending_, group.code);
        pending_.push_back('\n');
        if (binary_value_of(group.code) == BinaryValue::STRING) {
            // The code line waits in pending_, which the next turn hands out before it touches the
            // string.
            in_string_ = true;
            continue;
        }
        if (!groups_.read_value(group)) {
            // The group is cut: nothing of it is given.
            pending_.clear();
            done_ = true;
            break;
        }
        pending_ += group.value;
        pending_.push_back('\n');
    }
    return written;
}
