// The eight line style patterns of the drawing: dashes and gaps in pattern units.
#pragma once

#include <cstdint>

struct PatternElement {
    std::int16_t pen;    // 1 dash, 0 gap
    std::int16_t units;  // length in pattern units
};

struct LineStylePattern {
    const char* description;
    int element_count;
    PatternElement elements[6];
};

constexpr int LINE_STYLE_COUNT = 8;
// One pattern unit is this many drawing units at a line style scale of 1.
constexpr double PATTERN_UNIT = 0.02;

// Indexed by line style number; style 0 is continuous. Styles from LINE_STYLE_COUNT on have no
// pattern.
extern const LineStylePattern line_style_patterns[LINE_STYLE_COUNT];
