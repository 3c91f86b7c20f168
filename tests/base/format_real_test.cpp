/*
 * Holds format_real_g6 to the text that printf's "%g" gives for the same double. One test draws
 * random values of several kinds from a seeded generator, the other walks through neighbouring
 * doubles around the powers of ten and adds a list of special values. Both pass their values to a
 * Comparison, which formats each one both ways, counts the differences and reports the first few.
 * The count has to be zero at the end.
 */
#include "base/format_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

// Sanitized builds run a sixteenth of the values; the release build runs millions of each kind.
#if defined(__SANITIZE_ADDRESS__)
constexpr long SCALE_DOWN = 16;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long SCALE_DOWN = 16;
#else
constexpr long SCALE_DOWN = 1;
#endif
#else
constexpr long SCALE_DOWN = 1;
#endif

// Copying the bytes reinterprets them without breaking the aliasing rules, so infinities, NaNs and
// subnormals come up as well.
double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float float_from_bits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Formats value both ways; false (and a report of the first few) when they differ.
struct Comparison {
    // Counts every difference, though only the first five are printed, so a broken formatter does
    // not flood the log.
    long mismatches = 0;
    void check(double value) {
        char expected[64];
        int expected_length = std::snprintf(expected, sizeof expected, "%g", value);
        char actual[REAL_TEXT_SIZE + 1];
        std::size_t length = format_real_g6(value, actual);
        ASSERT_LE(length, REAL_TEXT_SIZE);
        // The text is taken by its returned length, so the comparison does not depend on a
        // terminating zero.
        if (std::string(actual, length) != std::string(expected, static_cast<std::size_t>(expected_length))) {
            if (++mismatches <= 5)
                ADD_FAILURE() << std::hexfloat << value << ": printf \"" << expected << "\", formatter \""
                              << std::string(actual, length) << "\"";
        }
    }
};

struct Kind {
    const char* name;
    long count;
    std::function<double(std::mt19937_64&)> next;
};

TEST(FormatRealTest, AgreesWithPrintfOnRandomValuesOfEveryKind) {
    const Kind kinds[] = {
        {"any bit pattern", 1500000, [](std::mt19937_64& random) { return from_bits(random()); }},
        {"any float widened", 1500000,
         [](std::mt19937_64& random) { return static_cast<double>(float_from_bits(static_cast<std::uint32_t>(random()))); }},
        // What a drawing holds: coordinates of a few decimals, rounded to float and widened.
        {"drawing coordinates", 1500000,
         [](std::mt19937_64& random) {
             // Units run from -1000000000 to 1000000000; divided by 10000, for example, they give
             // coordinates from -100000 to 100000 with four decimals.
             std::int64_t units = static_cast<std::int64_t>(random() % 2000000001ull) - 1000000000;
             double decimals[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
             return static_cast<double>(static_cast<float>(static_cast<double>(units) / decimals[random() % 5]));
         }},
        // Six digits and a half at every decimal scale, and the doubles next to it.
        {"rounding boundaries", 1500000,
         [](std::mt19937_64& random) {
             // Six digits and a half, such as 123456.5, lie midway between two six-digit results,
             // where the smallest error in scaling changes the last digit.
             double digits = static_cast<double>(100000 + random() % 900000) + 0.5;
             int exponent = static_cast<int>(random() % 90) - 45;
             double value = digits * std::pow(10.0, exponent);
             switch (random() % 3) {
             case 0: return std::nextafter(value, 0.0);
             case 1: return std::nextafter(value, INFINITY);
             default: return value;
             }
         }},
        // Exact ties: seven digits ending in 5 as integers, halves, and halves of powers of two.
        {"exact ties", 500000,
         [](std::mt19937_64& random) {
             // For example 1234567 becomes 1234565, exactly between two six-digit values; printf
             // takes the even digit and gives 1.23456e+06.
             double seven = static_cast<double>(1000000 + random() % 9000000);
             switch (random() % 3) {
             case 0: return std::floor(seven / 10.0) * 10.0 + 5.0;
             case 1: return static_cast<double>(100000 + random() % 900000) + 0.5;
             default: return std::ldexp(static_cast<double>(random() % 4096), static_cast<int>(random() % 60) - 30);
             }
         }},
    };
    // The fixed seed makes a failure repeatable. The kinds draw from this one generator in turn,
    // so changing a count or the order changes the values of the later kinds.
    std::mt19937_64 random(20260101);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Comparison comparison;
        for (long k = 0; k < kind.count / SCALE_DOWN; ++k) comparison.check(kind.next(random));
        EXPECT_EQ(comparison.mismatches, 0);
    }
}

TEST(FormatRealTest, AgreesWithPrintfAroundEveryPowerOfTenAndTheLimits) {
    Comparison comparison;
    for (int exponent = -324; exponent <= 308; ++exponent) {
        for (double base : {1.0, 9.999995, 9.9999949999, 9.99999500001, 1.000005, 5.0}) {
            double value = base * std::pow(10.0, exponent);
            // Eight steps down and then sixteen checks going up cover the eight doubles below the
            // value, the value itself and the seven above it. At the ends of the range the power
            // can come out as zero or infinity, and the steps then stay at that limit or walk the
            // doubles next to it.
            for (int step = 0; step < 8; ++step) value = std::nextafter(value, 0.0);
            for (int step = 0; step < 16; ++step) {
                comparison.check(value);
                comparison.check(-value);
                value = std::nextafter(value, INFINITY);
            }
        }
    }
    // Includes the points where "%g" changes notation: 0.0001 stays as it is but 1e-5 prints as
    // 1e-05, and 999999.5 rounds up to 1e+06. Negative zero keeps its sign in the text.
    for (double value : std::initializer_list<double>{0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN, 5e-324, -5e-324, 2.2250738585072014e-308,
                         1.7976931348623157e308, 1e-5, 1e-4, 0.0001, 99999.95, 999999.5, 1e6, 123456.0, 0.5}) {
        comparison.check(value);
    }
    EXPECT_EQ(comparison.mismatches, 0);
}

}  // namespace
