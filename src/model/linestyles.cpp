/*
 * Holds the dash tables as constant data indexed by style number; the Centerline row, for example,
 * repeats after 24 + 2 + 4 + 2 = 32 units.
 */
#include "model/linestyles.h"

const LineStylePattern line_style_patterns[LINE_STYLE_COUNT] = {
    {"Solid", 0, {}},
    {"Short dash", 2, {{1, 4}, {0, 4}}},
    {"Long dash", 2, {{1, 8}, {0, 2}}},
    {"Centerline", 4, {{1, 24}, {0, 2}, {1, 4}, {0, 2}}},
    {"Phantom", 6, {{1, 16}, {0, 2}, {1, 4}, {0, 2}, {1, 4}, {0, 2}}},
    {"Dotted", 2, {{1, 1}, {0, 4}}},
    {"Divided", 6, {{1, 12}, {0, 2}, {1, 1}, {0, 2}, {1, 1}, {0, 2}}},
    {"Border", 6, {{1, 12}, {0, 2}, {1, 12}, {0, 2}, {1, 1}, {0, 2}}},
};
