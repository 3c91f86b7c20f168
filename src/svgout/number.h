// Numbers for SVG attributes: printf's "%g" (six significant digits).
#pragma once

#include <cstddef>

#include "base/format_real.h"

constexpr std::size_t NUMBER_BUFFER_SIZE = REAL_TEXT_SIZE;

// Writes value as "%g" does, without a trailing NUL, and returns its length; a negative zero is
// written as 0, and so is a value that is not finite (SVG has no spelling for it).
std::size_t format_number(double value, char* buffer);
