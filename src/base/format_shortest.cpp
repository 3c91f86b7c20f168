#include "base/format_shortest.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Digits d1 d2 ... dn and exponent e of the decimal d1.d2...dn x 10^e.
struct Decimal {
    std::uint64_t digits;
    int count;
    int exponent;
};

bool reads_back(const Decimal& decimal, double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(decimal.digits),
                  decimal.exponent - decimal.count + 1);
    return std::strtod(text, nullptr) == value;
}

// The value's decimal of precision significant digits, correctly rounded (printf's %e).
Decimal rounded(double magnitude, int precision) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, magnitude);
    Decimal decimal{0, 0, 0};
    const char* p = text;
    for (; *p != 'e'; ++p) {
        if (*p == '.') continue;
        decimal.digits = decimal.digits * 10 + static_cast<std::uint64_t>(*p - '0');
        ++decimal.count;
    }
    decimal.exponent = std::atoi(p + 1);
    return decimal;
}

// The shortest decimal that reads back as the value; of several, the nearest. Next to a power
// of two the doubles below lie closer than those above, so the nearest decimal of a precision
// may miss while its neighbour above reads back: both neighbours are tried.
Decimal shortest(double magnitude) {
    for (int precision = 1;; ++precision) {
        Decimal nearest = rounded(magnitude, precision);
        if (precision >= 17 || reads_back(nearest, magnitude)) return nearest;
        std::uint64_t top = 1;
        for (int i = 0; i < precision; ++i) top *= 10;
        Decimal up = nearest;
        if (++up.digits == top) up = Decimal{top / 10, precision, up.exponent + 1};
        Decimal down = nearest;
        if (--down.digits < top / 10) down = Decimal{top - 1, precision, down.exponent - 1};
        // Not both: the nearest lies between them, and what reads back is one interval.
        if (reads_back(up, magnitude)) return up;
        if (reads_back(down, magnitude)) return down;
    }
}

// The decimal without trailing zeros.
Decimal trimmed(Decimal decimal) {
    while (decimal.count > 1 && decimal.digits % 10 == 0) {
        decimal.digits /= 10;
        --decimal.count;
    }
    return decimal;
}

}  // namespace

std::size_t format_real_shortest(double value, char* text) {
#if defined(__cpp_lib_to_chars)
    return static_cast<std::size_t>(std::to_chars(text, text + SHORTEST_TEXT_SIZE, value).ptr - text);
#else
    return format_real_shortest_portable(value, text);
#endif
}

std::size_t format_real_shortest_portable(double value, char* text) {
    bool negative = std::signbit(value);
    std::string out = negative ? "-" : "";
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += "inf";
    } else if (value == 0) {
        out += "0";
    } else {
        Decimal decimal = trimmed(shortest(std::fabs(value)));
        std::string digits = std::to_string(decimal.digits);
        int e = decimal.exponent;
        std::string scientific = digits.substr(0, 1);
        if (digits.size() > 1) scientific += "." + digits.substr(1);
        char power[16];
        std::snprintf(power, sizeof power, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
        scientific += power;
        std::string fixed;
        if (e < 0) {
            fixed = "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
        } else if (static_cast<std::size_t>(e) + 1 >= digits.size()) {
            // A whole number: of the texts this long, the exact one is the nearest.
            char whole[SHORTEST_TEXT_SIZE + 320];
            std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
            fixed = whole;
        } else {
            fixed = digits.substr(0, static_cast<std::size_t>(e) + 1) + "." + digits.substr(static_cast<std::size_t>(e) + 1);
        }
        // The shorter form; fixed when they are as long.
        out += scientific.size() < fixed.size() ? scientific : fixed;
    }
    std::memcpy(text, out.data(), out.size());
    return out.size();
}
