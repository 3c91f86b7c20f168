// Tables of the SVG writer: colours, code page 437, marker shapes.
#pragma once

#include <cstdint>

extern const std::uint32_t dxf_colours[256];
extern const std::uint16_t cp437_low[32];
constexpr std::uint16_t CP437_DELETE = 0x2302;  // byte 127

// The marker shapes in the order of the drawing's marker shape numbers (the DXF writer's SHAPE
// names: CROSS, XMARK, BOX, ... ROUND); a number past the end shows the first one.
constexpr int MARKER_SHAPES = 23;
struct MarkerShape {
    const char* path;  // SVG path data
    bool filled;
};
extern const MarkerShape marker_shapes[MARKER_SHAPES];
