// The shortest text of a double that reads back as the same double, as std::to_chars(first, last,
// value) writes it, without the floating-point to_chars (not every standard library has it).
#pragma once

#include <cstddef>

// Enough for every result: "-2.2250738585072014e-308" and the words of infinity and NaN.
constexpr std::size_t SHORTEST_TEXT_SIZE = 32;

// Writes the characters (no terminating zero) and returns their number: std::to_chars where the
// standard library has it, format_real_shortest_portable otherwise.
std::size_t format_real_shortest(double value, char* text);

// The same characters through printf and strtod alone (up to 17 of each a value: slower).
std::size_t format_real_shortest_portable(double value, char* text);
