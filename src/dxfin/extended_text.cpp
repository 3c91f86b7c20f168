#include "dxfin/extended_text.h"

#include <cstring>

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of count hex digits at text, or -1.
long hex_digits(std::string_view text, std::size_t count) {
    if (text.size() < count) return -1;
    long value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int digit = hex_value(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool is_lead_byte(int double_byte, unsigned char byte) {
    if (double_byte == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    return byte >= 0x81 && byte <= 0xFE;
}

// One UTF-8 sequence from text at position; advances past it. Invalid bytes give 0xFFFD, one at a time.
char32_t next_utf8(std::string_view text, std::size_t& position) {
    auto byte = static_cast<unsigned char>(text[position++]);
    if (byte < 0x80) return byte;
    std::size_t extra;
    char32_t value;
    if (byte >= 0xC2 && byte <= 0xDF) {
        extra = 1;
        value = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        extra = 2;
        value = byte & 0x0Fu;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        extra = 3;
        value = byte & 0x07u;
    } else {
        return 0xFFFD;
    }
    if (text.size() - position < extra) return 0xFFFD;
    for (std::size_t i = 0; i < extra; ++i) {
        auto next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0u) != 0x80u) return 0xFFFD;
        value = (value << 6) | (next & 0x3Fu);
    }
    position += extra;
    // Overlong forms and surrogates are not characters.
    if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    return value;
}

}  // namespace

DxfTextEncoding dxf_text_encoding(std::string_view acadver, std::string_view code_page) {
    DxfTextEncoding encoding;
    // AC1021 and later: the version number decides, whatever the code page says.
    if (acadver.size() == 6 && (acadver[0] == 'A' || acadver[0] == 'a') && acadver.substr(2) >= "1021" &&
        (acadver[1] == 'C' || acadver[1] == 'c')) {
        encoding.utf8 = true;
        return encoding;
    }
    // The number at the end of the name: ANSI_1252, DOS850, dos437, CP1251 ...
    std::size_t digits = code_page.size();
    while (digits > 0 && code_page[digits - 1] >= '0' && code_page[digits - 1] <= '9') --digits;
    int number = 0;
    for (std::size_t i = digits; i < code_page.size() && number < 100000; ++i) number = number * 10 + (code_page[i] - '0');
    bool iso = code_page.size() >= 3 && (code_page[0] == 'I' || code_page[0] == 'i');
    if (iso) number = 0;  // ISO8859-1 and the like: read as their Windows superset below
    if (number == 932 || number == 936 || number == 949 || number == 950 || number == 1361) {
        encoding.double_byte = number;
        return encoding;
    }
    encoding.table = find_code_page(number);
    if (encoding.table == nullptr) encoding.table = find_code_page(1252);
    return encoding;
}

unsigned char cp437_of_unicode(char32_t character) {
    if (character < 0x80) return static_cast<unsigned char>(character);
    std::size_t low = 0;
    std::size_t high = 128;
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        if (cp437_by_unicode[middle].unicode < character) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < 128 && cp437_by_unicode[low].unicode == character) return cp437_by_unicode[low].byte;
    return '?';
}

std::string dxf_text_to_cp437(std::string_view raw, const DxfTextEncoding& encoding, bool percent_codes) {
    std::string out;
    out.reserve(raw.size());
    std::size_t position = 0;
    while (position < raw.size()) {
        char c = raw[position];
        if (percent_codes && c == '%' && raw.size() - position >= 2 && raw[position + 1] == '%') {
            // %% codes are taken pair by pair, as the conversion takes them.
            std::string_view code = raw.substr(position + 2, 3);
            bool digits = code.size() == 3 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9' &&
                          code[2] >= '0' && code[2] <= '9';
            int value = digits ? (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0') : 0;
            if (value >= 128 && value <= 255) {
                char32_t character = 0xFFFD;
                if (encoding.utf8) {
                    character = static_cast<char32_t>(value);
                } else if (encoding.table != nullptr) {
                    character = encoding.table->upper[value - 128];
                }
                out.push_back(static_cast<char>(cp437_of_unicode(character)));
                position += 5;
                continue;
            }
            // Any other code stays for the conversion, with the character after it.
            std::size_t keep = raw.size() - position >= 3 ? 3 : 2;
            out.append(raw.substr(position, keep));
            position += keep;
            continue;
        }
        if (c == '\\' && raw.size() - position >= 7 && (raw[position + 1] == 'U' || raw[position + 1] == 'u') &&
            raw[position + 2] == '+') {
            long value = hex_digits(raw.substr(position + 3), 4);
            if (value >= 0) {
                out.push_back(static_cast<char>(cp437_of_unicode(static_cast<char32_t>(value))));
                position += 7;
                continue;
            }
        }
        if (c == '\\' && raw.size() - position >= 8 && (raw[position + 1] == 'M' || raw[position + 1] == 'm') &&
            raw[position + 2] == '+' && raw[position + 3] >= '1' && raw[position + 3] <= '5' &&
            hex_digits(raw.substr(position + 4), 4) >= 0) {
            // A double-byte character of an Asian code page: none is in code page 437.
            out.push_back('?');
            position += 8;
            continue;
        }
        if (encoding.utf8 && c == '^' && position + 1 < raw.size()) {
            // AC1021 and later write control characters as ^ and a letter ("^J" a line feed, "^I" a
            // tab) and a caret itself as "^ ". A NUL would end the string: it is left out.
            char next = raw[position + 1];
            if (next == ' ') {
                out.push_back('^');
                position += 2;
                continue;
            }
            if (next >= '@' && next <= '_') {
                if (next != '@') out.push_back(static_cast<char>(next - '@'));
                position += 2;
                continue;
            }
        }
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
            ++position;
        } else if (encoding.utf8) {
            out.push_back(static_cast<char>(cp437_of_unicode(next_utf8(raw, position))));
        } else if (encoding.double_byte != 0) {
            position += is_lead_byte(encoding.double_byte, byte) && position + 1 < raw.size() ? 2 : 1;
            out.push_back('?');
        } else {
            char16_t unicode = encoding.table != nullptr ? encoding.table->upper[byte - 0x80] : char16_t{0xFFFD};
            out.push_back(static_cast<char>(cp437_of_unicode(unicode)));
            ++position;
        }
    }
    return out;
}
