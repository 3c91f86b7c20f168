#include "dxfin/tokenizer.h"

#include <fast_float/fast_float.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "dxfin/binary.h"

const char* const dxf_keywords[DXF_KEYWORD_COUNT] = {
    "section", "endsec", "header",   "tables", "table",    "endtab", "ltype",  "layer",
    "style",   "view",   "blocks",   "entities", "line",   "point",  "circle", "arc",
    "trace",   "solid",  "repeat",   "endrep", "text",     "shape",  "block",  "endblk",
    "insert",  "attdef", "attrib",   "polyline", "vertex", "seqend", "eof",
};

thread_local DxfTokenizer dxf_tokenizer;

namespace {

// The white space of the C locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_spaces(const char* text) {
    while (is_space(*text)) ++text;
    return text;
}

// A 16-bit integer from the start of text (after white space): sign and digits, the rest ignored.
// Values outside 16 bits are reduced modulo 2^16, as a 16-bit store does. False when no digit.
bool parse_int16(const char* text, std::int16_t& value) {
    const char* p = skip_spaces(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!is_digit(*p)) return false;
    std::uint32_t magnitude = 0;
    for (; is_digit(*p); ++p) magnitude = (magnitude * 10u + static_cast<std::uint32_t>(*p - '0')) & 0xFFFFu;
    if (negative) magnitude = (0x10000u - magnitude) & 0xFFFFu;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude));
    return true;
}

// A real from the start of text (after white space), in C decimal syntax only: sign, digits
// with an optional point and fraction (or a point and digits), optional exponent. The longest
// such prefix is the number; it is rounded once, straight to the nearest float. The end of
// the number, or null when there is none.
const char* parse_float(const char* text, float& value) {
    static constexpr float POWERS_OF_TEN[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    const char* start = skip_spaces(text);
    const char* p = start;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    bool any_digit = false;
    // The digits as an integer while it stays below 2^24, and how many of them follow the point.
    std::uint32_t mantissa = 0;
    int fraction_digits = 0;
    bool small = true;
    auto take = [&](char c) {
        mantissa = mantissa * 10u + static_cast<std::uint32_t>(c - '0');
        if (mantissa > (1u << 24)) small = false;
    };
    while (is_digit(*p)) {
        if (small) take(*p);
        ++p;
        any_digit = true;
    }
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) {
            if (small) take(*p);
            ++fraction_digits;
            ++p;
            any_digit = true;
        }
    }
    if (!any_digit) return nullptr;
    bool exponent = false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (is_digit(*q)) {
            while (is_digit(*q)) ++q;
            p = q;
            exponent = true;
        }
    }
    // Most DXF reals have a few digits: an integer below 2^24 divided by a power of ten up to
    // 10^10 is exact on both sides, so one float division rounds it correctly (Clinger's case).
    if (small && !exponent && fraction_digits <= 10) {
        float magnitude = static_cast<float>(mantissa) / POWERS_OF_TEN[fraction_digits];
        value = negative ? -magnitude : magnitude;
        return p;
    }
    // Only the validated prefix is converted, so hexadecimal, "inf" and "nan" never are.
    // fast_float takes no leading '+'; it rounds correctly, to infinity beyond the float range
    // and to a tiny value or zero below it, as strtof does. strtof stays the answer to anything
    // it does not take whole.
    const char* digits = *start == '+' ? start + 1 : start;
    auto [end, error] = fast_float::from_chars(digits, p, value, fast_float::chars_format::general);
    if (error == std::errc() && end == p) return p;
    char number[DXF_LINE_SIZE];
    std::size_t length = static_cast<std::size_t>(p - start);
    std::memcpy(number, start, length);
    number[length] = '\0';
    value = std::strtof(number, nullptr);
    return p;
}

}  // namespace

bool is_blank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (!is_space(*text)) return false;
    }
    return true;
}

void lowercase_in_place(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
    }
}

namespace {

// The keywords by a hash of the word's length and three of its letters: open addressing in 64
// slots, -1 where empty.
constexpr std::size_t KEYWORD_SLOTS = 64;

std::size_t keyword_hash(const char* word, std::size_t length) {
    auto letter = [&](std::size_t k) { return static_cast<std::size_t>(static_cast<unsigned char>(word[k])); };
    return (length * 31 + letter(0) * 7 + letter(1) * 3 + letter(length - 1)) % KEYWORD_SLOTS;
}

struct KeywordTable {
    std::array<std::int8_t, KEYWORD_SLOTS> slot;
    std::array<std::size_t, DXF_KEYWORD_COUNT> length;
    KeywordTable() {
        slot.fill(-1);
        for (int index = 0; index < DXF_KEYWORD_COUNT; ++index) {
            const char* keyword = dxf_keywords[index];
            length[static_cast<std::size_t>(index)] = std::strlen(keyword);
            std::size_t at = keyword_hash(keyword, length[static_cast<std::size_t>(index)]);
            while (slot[at] >= 0) at = (at + 1) % KEYWORD_SLOTS;
            slot[at] = static_cast<std::int8_t>(index);
        }
    }
};

const KeywordTable keyword_table;

}  // namespace

int keyword_of(char* word) {
    // Every group 0 goes through here: the word is lowered and measured in one pass and looked
    // up by its hash.
    std::size_t length = 0;
    for (; word[length] != '\0'; ++length) {
        char c = word[length];
        if (c >= 'A' && c <= 'Z') word[length] = static_cast<char>(c - 'A' + 'a');
    }
    if (length < 3) return DXF_NO_KEYWORD;  // no keyword is shorter than three letters
    for (std::size_t at = keyword_hash(word, length);; at = (at + 1) % KEYWORD_SLOTS) {
        int index = keyword_table.slot[at];
        if (index < 0) return DXF_NO_KEYWORD;
        if (keyword_table.length[static_cast<std::size_t>(index)] == length &&
            std::memcmp(word, dxf_keywords[index], length) == 0)
            return index;
    }
}

DxfTokenizer::DxfTokenizer() = default;
DxfTokenizer::~DxfTokenizer() = default;

void DxfTokenizer::start(InputSource& source) {
    reset();
    source_ = &source;
}

void DxfTokenizer::reset() {
    source_ = nullptr;
    line_number_ = 0;
    pushed_code_ = 0;
    pushed_full_ = false;
    line_[0] = '\0';
    real_result_ = 0.0;
    input_pos_ = 0;
    input_end_ = 0;
    input_at_end_ = false;
    binary_.reset();
}

bool DxfTokenizer::accept_binary() {
    if (binary_ != nullptr) return true;
    if (input_pos_ == input_end_) refill();
    std::size_t available = input_end_ - input_pos_;
    if (available < BINARY_DXF_SENTINEL_SIZE ||
        std::memcmp(input_ + input_pos_, binary_dxf_sentinel, BINARY_DXF_SENTINEL_SIZE) != 0)
        return false;
    // The bytes already taken after the sentinel are the first the binary reader gets.
    binary_ = std::make_unique<BinaryDxfText>(source_, input_ + input_pos_ + BINARY_DXF_SENTINEL_SIZE,
                                              available - BINARY_DXF_SENTINEL_SIZE);
    input_pos_ = 0;
    input_end_ = 0;
    input_at_end_ = false;
    return true;
}

bool DxfTokenizer::refill() {
    if (input_at_end_ || source_ == nullptr) return false;
    input_pos_ = 0;
    if (binary_ != nullptr) {
        input_end_ = binary_->read(input_, INPUT_CHUNK);
    } else {
        long got = source_->read(input_, INPUT_CHUNK);
        input_end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    input_[input_end_] = '\0';
    if (input_end_ == 0) input_at_end_ = true;
    return input_end_ != 0;
}

int DxfTokenizer::next_byte() {
    if (input_pos_ == input_end_ && !refill()) return EOF;
    return input_[input_pos_++];
}

int DxfTokenizer::peek_byte() {
    if (input_pos_ == input_end_ && !refill()) return EOF;
    return input_[input_pos_];
}

namespace {

// The position of the first line feed or NUL among the DXF_LINE_MAX + 1 bytes at start, or
// DXF_LINE_MAX + 1 when there is none: eight bytes at a time where bytes are little-endian
// (the lowest flagged byte of the zero-byte test is always a true match).
std::size_t line_feed_or_nul(const unsigned char* start) {
    std::size_t at = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
    constexpr std::uint64_t FEEDS = ONES * '\n';
    for (; at + 8 <= DXF_LINE_MAX + 1; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, start + at, sizeof word);
        std::uint64_t feeds = word ^ FEEDS;
        std::uint64_t found = ((feeds - ONES) & ~feeds & HIGHS) | ((word - ONES) & ~word & HIGHS);
        if (found != 0) return at + static_cast<std::size_t>(__builtin_ctzll(found)) / 8;
    }
#endif
    while (at <= DXF_LINE_MAX && start[at] != '\n' && start[at] != '\0') ++at;
    return at;
}

// Where a line feed lies among the 16 bytes at start, or null: most lines are that short, and
// two words tested here cost less than a call of memchr.
const unsigned char* short_line_feed(const unsigned char* start) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
    constexpr std::uint64_t FEEDS = ONES * '\n';
    for (std::size_t at = 0; at < 16; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, start + at, sizeof word);
        std::uint64_t feeds = word ^ FEEDS;
        std::uint64_t found = (feeds - ONES) & ~feeds & HIGHS;
        if (found != 0) return start + at + static_cast<std::size_t>(__builtin_ctzll(found)) / 8;
    }
    return nullptr;
#else
    return static_cast<const unsigned char*>(std::memchr(start, '\n', 16));
#endif
}

}  // namespace

std::size_t DxfTokenizer::read_line(char* dest) {
    // Where the buffer holds the longest piece and the byte after it, the line is found in place
    // and copied at once; anything unusual (a NUL, the end of the buffer) goes byte by byte below.
    if (input_end_ - input_pos_ > DXF_LINE_MAX) {
        const unsigned char* start = input_ + input_pos_;
        std::size_t at = line_feed_or_nul(start);
        std::size_t length = DXF_LINE_MAX;
        std::size_t consumed = DXF_LINE_MAX;
        bool usual = true;
        if (at <= DXF_LINE_MAX && start[at] == '\n') {
            // A CR LF pair is one character of the piece, so it may end at DXF_LINE_MAX + 1 bytes.
            bool pair = at > 0 && start[at - 1] == '\r';
            if (at < DXF_LINE_MAX || pair) {
                length = pair ? at - 1 : at;
                consumed = at + 1;
            }
        } else if (at < DXF_LINE_MAX) {
            usual = false;  // a NUL within the piece
        }
        if (usual) {
            ++line_number_;
            // Both sides hold more than 16 bytes: short lines are copied in one fixed move.
            std::memcpy(dest, start, 16);
            if (length > 16) std::memcpy(dest + 16, start + 16, length - 16);
            dest[length] = '\0';
            input_pos_ += consumed;
            return length;
        }
    }
    return read_line_bytewise(dest);
}

std::size_t DxfTokenizer::read_line_bytewise(char* dest) {
    ++line_number_;
    std::size_t length = 0;
    bool read_any = false;
    // At most DXF_LINE_MAX characters, the line feed counted among them.
    while (length < DXF_LINE_MAX) {
        int c = next_byte();
        if (c == EOF) break;
        read_any = true;
        // A CR LF pair is one line feed; a lone CR is an ordinary character.
        if (c == '\r' && peek_byte() == '\n') c = next_byte();
        if (c == '\n') break;
        if (c == '\0') {
            // The content ends here; the rest of the physical line is dropped.
            do c = next_byte();
            while (c != '\n' && c != EOF);
            break;
        }
        dest[length++] = static_cast<char>(c);
    }
    dest[length] = '\0';
    if (!read_any) fail_at_line("%s", "unexpected End of File");
    return length;
}

std::string_view DxfTokenizer::read_long_line(std::size_t keep) {
    ++line_number_;
    if (input_pos_ == input_end_ && !refill()) fail_at_line("%s", "unexpected End of File");
    const unsigned char* start = input_ + input_pos_;
    std::size_t available = input_end_ - input_pos_;
    const void* feed = available >= 16 ? short_line_feed(start) : nullptr;
    if (feed == nullptr) feed = std::memchr(start, '\n', available);
    std::string_view line;
    if (feed != nullptr) {
        // The usual case: the whole line is in the buffer.
        std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - start);
        input_pos_ += length + 1;
        line = std::string_view(reinterpret_cast<const char*>(start), length < keep ? length : keep);
    } else {
        long_line_.clear();
        for (;;) {
            std::size_t room = keep - long_line_.size();
            long_line_.append(reinterpret_cast<const char*>(start), available < room ? available : room);
            input_pos_ = input_end_;
            if (!refill()) break;
            start = input_ + input_pos_;
            available = input_end_ - input_pos_;
            feed = std::memchr(start, '\n', available);
            if (feed != nullptr) {
                std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - start);
                room = keep - long_line_.size();
                long_line_.append(reinterpret_cast<const char*>(start), length < room ? length : room);
                input_pos_ += length + 1;
                break;
            }
        }
        line = long_line_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

void DxfTokenizer::next_line(char* dest) {
    do read_line(dest);
    while (is_blank(dest));
}

std::int16_t DxfTokenizer::read_int() {
    if (pushed_full_) {
        pushed_full_ = false;
        return pushed_code_;
    }
    // The usual group code line, a few spaces, at most five digits and its line end, is read
    // straight from the buffer; whatever else goes the general way below.
    if (input_end_ - input_pos_ > DXF_LINE_MAX) {
        const unsigned char* start = input_ + input_pos_;
        const unsigned char* p = start;
        while (*p == ' ' && p - start < 8) ++p;
        const unsigned char* digits = p;
        std::uint32_t magnitude = 0;
        while (p - digits < 5 && is_digit(static_cast<char>(*p)))
            magnitude = magnitude * 10u + static_cast<std::uint32_t>(*p++ - '0');
        std::size_t length = static_cast<std::size_t>(p - start);
        std::size_t line_end = *p == '\n' ? 1 : *p == '\r' && p[1] == '\n' ? 2 : 0;
        if (p != digits && line_end != 0) {
            ++line_number_;
            std::memcpy(line_, start, 16);
            line_[length] = '\0';
            input_pos_ += length + line_end;
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude & 0xFFFFu));
        }
    }
    next_line(line_);
    std::int16_t value = 0;
    if (!parse_int16(line_, value)) fail_at_line("illegal integer \"%s\"", line_);
    return value;
}

std::int16_t DxfTokenizer::read_code() {
    std::int16_t code = read_int();
    while (code == 999) {
        skip_value();
        code = read_int();
    }
    return code;
}

double DxfTokenizer::read_real() {
    float value = 0.0f;
    // A line that begins with no blank and holds nothing but the number is parsed where it lies
    // (the NUL after the buffered bytes ends any scan); whatever else goes the general way.
    if (input_end_ - input_pos_ > DXF_LINE_MAX && !is_space(static_cast<char>(input_[input_pos_]))) {
        const char* start = reinterpret_cast<const char*>(input_ + input_pos_);
        const char* end = parse_float(start, value);
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : DXF_LINE_MAX;
        std::size_t line_end = length >= DXF_LINE_MAX ? 0 : *end == '\n' ? 1 : *end == '\r' && end[1] == '\n' ? 2 : 0;
        if (line_end != 0) {
            ++line_number_;
            std::memcpy(line_, start, 16);
            if (length > 16) std::memcpy(line_ + 16, start + 16, length - 16);
            line_[length] = '\0';
            input_pos_ += length + line_end;
            real_result_ = value;
            return real_result_;
        }
    }
    next_line(line_);
    if (parse_float(line_, value) == nullptr) fail_at_line("illegal float \"%s\"", line_);
    real_result_ = value;
    return real_result_;
}

int DxfTokenizer::read_word(char* dest) {
    // The usual line, a word alone (perhaps after spaces or tabs) up to its line end, is taken
    // straight from the buffer (the NUL after the buffered bytes ends any scan).
    if (input_end_ - input_pos_ > DXF_LINE_MAX) {
        const char* start = reinterpret_cast<const char*>(input_ + input_pos_);
        const char* word = start;
        while (*word == ' ' || *word == '\t') ++word;
        const char* end = word;
        while (*end != '\0' && !is_space(*end)) ++end;
        auto length = static_cast<std::size_t>(end - start);
        std::size_t line_end = length >= DXF_LINE_MAX ? 0 : *end == '\n' ? 1 : *end == '\r' && end[1] == '\n' ? 2 : 0;
        if (line_end != 0) {
            ++line_number_;
            std::memcpy(line_, start, 16);
            if (length > 16) std::memcpy(line_ + 16, start + 16, length - 16);
            line_[length] = '\0';
            auto word_length = static_cast<std::size_t>(end - word);
            std::memcpy(dest, line_ + (word - start), word_length);
            dest[word_length] = '\0';
            input_pos_ += length + line_end;
            return 1;
        }
    }
    read_line(line_);
    const char* start = skip_spaces(line_);
    const char* end = start;
    while (*end != '\0' && !is_space(*end)) ++end;
    std::size_t length = static_cast<std::size_t>(end - start);
    std::memmove(dest, start, length);
    dest[length] = '\0';
    return 1;
}

void DxfTokenizer::push_back_code(std::int16_t code) {
    pushed_code_ = code;
    pushed_full_ = true;
}

void DxfTokenizer::skip_value() {
    char discard[DXF_LINE_SIZE];
    read_line(discard);
}

void DxfTokenizer::skip_entity() {
    for (;;) {
        std::int16_t code = read_int();
        if (code == 0) break;
        skip_value();
    }
    push_back_code(0);
}

int DxfTokenizer::expect_endsec() {
    char word[DXF_LINE_SIZE];
    read_word(word);
    if (keyword_of(word) != DXF_ENDSEC) {
        console_printf("%04lu: error - found \"%s\" while expecting ENDSEC\n", static_cast<unsigned long>(line_number_),
                       word);
        abort_conversion();
    }
    return 1;
}

void DxfTokenizer::warn_unknown_group(int code) {
    console_printf("%04lu: warning - discarding unknown group %d\n", static_cast<unsigned long>(line_number_), code);
    skip_value();
}

void DxfTokenizer::fail_at_line(const char* format, const char* argument) {
    console_printf("%04lu: ", static_cast<unsigned long>(line_number_));
    console_printf(format, argument);
    console_printf("\n");
    abort_conversion();
}

void DxfTokenizer::report_at_line(const char* format, const char* argument) {
    console_printf("%04lu: ", static_cast<unsigned long>(line_number_));
    console_printf(format, argument);
}
