// SVG output: the drawing database as one SVG 1.1 picture.
#pragma once

#include "base/streams.h"
#include "model/records.h"

struct SvgWriteOptions {
    // The picture's size in pixels. Neither given: the longer side is DEFAULT_SIZE pixels; one
    // given: the other follows from the drawing's proportions; both: the drawing is fitted and
    // centred.
    int width_pixels = 0;
    int height_pixels = 0;
    bool dark_background = false;  // black, with colour 7 white
};

constexpr int SVG_DEFAULT_SIZE = 1024;

// Writes the visible and group lists of the drawing's store (the masked list is left out), the
// symbols their instances place once each, and the marker shapes in use. A failed write stays on
// the sink.
void write_svg(OutputSink& sink, const Drawing& source, const SvgWriteOptions& options);
