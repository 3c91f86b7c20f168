#include "base/format_shortest.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string ours(double value) {
    char text[SHORTEST_TEXT_SIZE];
    return std::string(text, format_real_shortest_portable(value, text));
}

std::string standard(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Compared with the standard library's to_chars, where it has one: the same characters for
// every value, both signs.
void expect_same(const std::vector<double>& values) {
    int shown = 0;
    for (double magnitude : values) {
        for (double value : {magnitude, -magnitude}) {
            std::string expected = standard(value);
            std::string actual = ours(value);
            if (actual != expected && shown++ < 10) {
                ADD_FAILURE() << "value " << expected << ": " << actual;
            }
        }
    }
}

TEST(FormatShortestTest, SpecialValuesAndRoundNumbers) {
    EXPECT_EQ(ours(0.0), "0");
    EXPECT_EQ(ours(-0.0), "-0");
    EXPECT_EQ(ours(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(ours(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(ours(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(ours(0.1), "0.1");
    EXPECT_EQ(ours(100000.0), "1e+05");   // shorter than the fixed form
    EXPECT_EQ(ours(123456.0), "123456");  // as long: fixed
    EXPECT_EQ(ours(0.0001), "1e-04");
    std::vector<double> values = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::epsilon()};
    for (int k = -30; k <= 30; ++k) values.push_back(std::pow(10.0, k));
    for (int n = 0; n <= 100000; n += 37) values.push_back(n / 1000.0);
    expect_same(values);
}

// Every power of two: next to one the doubles below lie closer than those above, where the
// nearest decimal of a precision may not read back while its neighbour does.
TEST(FormatShortestTest, EveryPowerOfTwoAndItsNeighbours) {
    std::vector<double> values;
    for (int k = -1074; k <= 1023; ++k) {
        double power = std::ldexp(1.0, k);
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY)});
    }
    expect_same(values);
}

TEST(FormatShortestTest, RandomBitPatternsAndFloatValues) {
    std::mt19937_64 random(20261225);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        double value = from_bits(random() & 0x7fffffffffffffffULL);
        if (std::isfinite(value)) values.push_back(value);
    }
    // Values read from a binary DXF file are often floats widened to doubles.
    std::uniform_real_distribution<float> spread(-1e6f, 1e6f);
    for (int i = 0; i < 10000; ++i) values.push_back(static_cast<double>(spread(random)));
    expect_same(values);
}

}  // namespace
