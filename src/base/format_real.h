// printf's "%g" (six significant digits) for doubles, without the general formatter.
#pragma once

#include <cstddef>

// Enough for every result: "-1.23456e+308" and the words of infinity and NaN.
constexpr std::size_t REAL_TEXT_SIZE = 32;

// Writes value as snprintf(text, REAL_TEXT_SIZE, "%g", value) does, character for character,
// without a terminating zero, and returns the number of characters written. text must have
// REAL_TEXT_SIZE bytes: those after the result may be overwritten.
std::size_t format_real_g6(double value, char* text);
