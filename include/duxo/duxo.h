// DUXO's public entry point: one conversion per call, from a file or from bytes in memory, to a
// file or to memory. Calls are independent: a process may make any number of them, and several
// threads may convert at once; nothing a call sets up outlives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace duxo {

// The conversion: its letter is the one of the command line's -c option.
enum class Direction : char {
    DrawingToDxf = 'A',  // -cA: drawing file (.dwg) to DXF
    DxfToDrawing = 'D',  // -cD: DXF to drawing file (.dwg)
    ToSvg = 'S',         // -cS: drawing file or DXF (told apart by content) to SVG
};

// An input or output: a file name, or bytes in memory. An output in memory is returned in
// Result::output.
struct Source {
    std::string path;          // used when in_memory is false
    std::string_view bytes;    // used when in_memory is true; must outlive the call
    bool in_memory = false;

    static Source file(std::string name) { return Source{std::move(name), {}, false}; }
    static Source memory(std::string_view data) { return Source{{}, data, true}; }
};

struct Target {
    std::string path;          // used when in_memory is false
    bool in_memory = false;

    static Target file(std::string name) { return Target{std::move(name), false}; }
    static Target memory() { return Target{{}, true}; }
};

// The picture's size in pixels: neither given (0), the longer side is 1024 pixels; one given, the
// other follows from the drawing's proportions; both, the drawing is fitted and centred.
struct SvgOptions {
    int width_pixels = 0;
    int height_pixels = 0;
    bool dark_background = false;  // black, with colour 7 white
};

struct Request {
    Direction direction = Direction::DrawingToDxf;
    Source input;
    Target output;
    double dxf_version = 2.1;            // the DXF flavour written (2.1 or 2.5), as -v
    bool report_entity_failures = false;  // -d
    bool extended_dxf = false;            // -x: read DXF of later releases
    SvgOptions svg;
    // Where console lines go (progress, notices, errors, exactly as the command line prints
    // them). Empty: they are only collected when capture_transcript is set.
    std::function<void(std::string_view text)> console;
    bool capture_transcript = false;
    // Bytes the conversion may take from its pool; 0 takes the platform's figure of the memory
    // available, as the command line does.
    std::int64_t memory_budget = 0;
    // Called now and then with the share of the input read so far (0 to 1).
    std::function<void(double done)> progress;
};

struct Result {
    int status = 0;           // the command line's exit status: 0, 1 or 255
    std::string transcript;   // the console lines, when capture_transcript was set
    std::string output;       // the output's bytes, when the target was in memory
};

Result convert(const Request& request);

// Program version and the formats it reads and writes, as --version prints them.
const char* version();

}  // namespace duxo
