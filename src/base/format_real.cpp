#include "base/format_real.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// "00" to "99", two characters each.
constexpr char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr double POWERS_OF_TEN[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// value * 10^exponent through the exactly representable powers 10^0 to 10^22, dividing for
// negative exponents. Each step rounds once, so the relative error is below 17 * 2^-53 even
// for the 15 steps of the extreme exponents.
double scale_by_ten(double value, int exponent) {
    if (exponent >= 0) {
        for (; exponent > 22; exponent -= 22) value *= 1e22;
        return value * POWERS_OF_TEN[exponent];
    }
    exponent = -exponent;
    for (; exponent > 22; exponent -= 22) value /= 1e22;
    return value / POWERS_OF_TEN[exponent];
}

__extension__ typedef unsigned __int128 Wide;

// x * 2^shift, false when it would not fit.
bool times_power_of_two(Wide& x, int shift) {
    if (shift == 0 || x == 0) return true;
    if (shift >= 128 || (x >> (128 - shift)) != 0) return false;
    x <<= shift;
    return true;
}

// x * 10^exponent, false when it would not fit.
bool times_power_of_ten(Wide& x, int exponent) {
    constexpr Wide LIMIT = ~Wide{0} / 10;
    for (; exponent > 0; --exponent) {
        if (x > LIMIT) return false;
        x *= 10;
    }
    return true;
}

// value * 10^exponent rounded to the nearest integer, a tie to the even one, computed exactly as
// the quotient of two 128-bit integers; false where they would not fit (extreme exponents).
bool round_exactly(double value, int exponent, std::uint32_t& result) {
    int binary_exponent = 0;
    double fraction = std::frexp(value, &binary_exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int shift = binary_exponent - 53;  // value = mantissa * 2^shift
    int zeros = __builtin_ctzll(mantissa);
    mantissa >>= zeros;
    shift += zeros;
    Wide numerator = mantissa;
    Wide denominator = 1;
    if (!times_power_of_two(shift >= 0 ? numerator : denominator, shift >= 0 ? shift : -shift)) return false;
    if (!times_power_of_ten(exponent >= 0 ? numerator : denominator, exponent >= 0 ? exponent : -exponent))
        return false;
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    Wide rest = denominator - remainder;
    if (remainder > rest || (remainder == rest && (quotient & 1) != 0)) ++quotient;
    if (quotient > 0xFFFFFFFFu) return false;
    result = static_cast<std::uint32_t>(quotient);
    return true;
}

// The six digits of a number from 100000 to 999999 as characters in one word, the first digit
// in the lowest byte, the two highest bytes zero. Kept in a register: the digits are written by
// whole-word stores and never read back from memory.
std::uint64_t digit_word(std::uint32_t digits) {
    auto pair = [](std::uint32_t two) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(DIGIT_PAIRS[2 * two])) |
               static_cast<std::uint64_t>(static_cast<unsigned char>(DIGIT_PAIRS[2 * two + 1])) << 8;
    };
    return pair(digits / 10000u) | pair(digits / 100u % 100u) << 16 | pair(digits % 100u) << 32;
}

// The count of digits up to the last one that is not '0' (the first never is).
int significant_digits(std::uint64_t word) {
    std::uint64_t differs = word ^ 0x303030303030u;
    return (63 - __builtin_clzll(differs)) / 8 + 1;
}

// The eight bytes of word at at, lowest first.
void store_word(char* at, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, sizeof word);
    } else {
        for (int k = 0; k < 8; ++k) at[k] = static_cast<char>(word >> (8 * k));
    }
}

std::size_t format_by_printf(double value, char* text) {
    char buffer[REAL_TEXT_SIZE];
    int length = std::snprintf(buffer, sizeof buffer, "%g", value);
    std::memcpy(text, buffer, static_cast<std::size_t>(length));
    return static_cast<std::size_t>(length);
}

}  // namespace

std::size_t format_real_g6(double value, char* text) {
    const double original = value;
    if (!std::isfinite(value)) return format_by_printf(original, text);
    char* out = text;
    if (std::signbit(value)) {
        *out++ = '-';
        value = -value;
    }
    if (value == 0.0) {
        *out++ = '0';
        return static_cast<std::size_t>(out - text);
    }

    // The decimal exponent: floor(log10(value)) is floor((e - 1) * log10(2)) or one more, for
    // value = f * 2^e with f in [0.5, 1). 78913 / 2^18 is log10(2) closely enough for every
    // binary exponent of a double.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int binary_exponent = static_cast<int>(bits >> 52) - 1022;
    if ((bits >> 52) == 0) binary_exponent = (64 - __builtin_clzll(bits)) - 1074;
    int exponent = ((binary_exponent - 1) * 78913) >> 18;
    // The six digits before the point: scaled lies in [1e5, 1e6) up to the rounding error.
    double scaled = scale_by_ten(value, 5 - exponent);
    if (scaled >= 1e6) {
        ++exponent;
        scaled = scale_by_ten(value, 5 - exponent);
    }
    auto whole = static_cast<std::uint32_t>(scaled);
    double fraction = scaled - static_cast<double>(whole);
    // The error of scaled is below 2e-9; closer than that to a half, the exact value decides
    // (floats widened often lie exactly on a half: ties round to even, as printf does).
    std::uint32_t digits = whole + (fraction > 0.5 ? 1u : 0u);
    if (std::fabs(fraction - 0.5) < 1e-7 && !round_exactly(value, 5 - exponent, digits))
        return format_by_printf(original, text);
    if (digits >= 1000000u) {
        digits /= 10u;
        ++exponent;
    }
    if (digits < 100000u) return format_by_printf(original, text);

    // The digits go out as whole words (text has room for the bytes past the result:
    // REAL_TEXT_SIZE), shifted so that the wanted digit comes first.
    std::uint64_t word = digit_word(digits);
    int significant = significant_digits(word);

    if (exponent < -4 || exponent >= 6) {
        *out++ = static_cast<char>(word);
        if (significant > 1) {
            *out++ = '.';
            store_word(out, word >> 8);
            out += significant - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude >= 100) {
            *out++ = static_cast<char>('0' + magnitude / 100);
            magnitude %= 100;
        }
        std::memcpy(out, DIGIT_PAIRS + 2 * magnitude, 2);
        out += 2;
    } else if (exponent >= 0) {
        // The digits before the point, then the point and the rest when any is left.
        store_word(out, word);
        out += exponent + 1;
        if (significant > exponent + 1) {
            *out = '.';
            store_word(out + 1, word >> (8 * (exponent + 1)));
            out += 1 + significant - (exponent + 1);
        }
    } else {
        // "0." and the zeros after the point (at most three), then the digits.
        std::memcpy(out, "0.000", 5);
        out += 2 + (-exponent - 1);
        store_word(out, word);
        out += significant;
    }
    return static_cast<std::size_t>(out - text);
}
