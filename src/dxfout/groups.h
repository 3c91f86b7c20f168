// DXF output: group writers, the HEADER section and the end of file.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/streams.h"
#include "dxfout/options.h"
#include "model/records.h"
#include "model/walks.h"

// Writes the drawing database as a DXF file to the sink (a failed write stays on the sink).
void write_dxf(OutputSink& sink, const DxfOutOptions& options = {});
// Gives a new conversion a fresh writer state.
void dxfout_begin_conversion();

// The output of one DXF file: a fixed buffer in front of the sink, so that no group costs a
// heap allocation or a sink call of its own. Over a sink that discards its bytes (the dry run
// that registers the layers of the 2.1 flavour) the group writers format nothing: the writers
// above them run exactly as for a real output, so the dry run meets what the real one meets.
// The owner calls flush at the end; nothing is written on destruction, because a conversion that
// ends through abort_conversion has closed its output by then.
class DxfOutput {
public:
    explicit DxfOutput(OutputSink& sink) : sink_(sink), discarding_(sink.discards()) {}
    DxfOutput(const DxfOutput&) = delete;
    DxfOutput& operator=(const DxfOutput&) = delete;

    bool discarding() const { return discarding_; }
    void put(char c) {
        if (used_ == BUFFER_SIZE) flush();
        buffer_[used_++] = c;
    }
    void put(const char* text, std::size_t length);
    // At least size bytes (at most BUFFER_SIZE) of room after what is buffered, flushing first
    // when needed; the caller writes there and hands the end of what it wrote to commit.
    char* room(std::size_t size) {
        if (BUFFER_SIZE - used_ < size) flush();
        return buffer_ + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_); }
    // Hands everything buffered to the stream.
    void flush();

private:
    static constexpr std::size_t BUFFER_SIZE = 1 << 16;
    OutputSink& sink_;
    bool discarding_;
    std::size_t used_ = 0;
    char buffer_[BUFFER_SIZE];
};

// The three group writers: "%3d\n%s\n", "%3d\n%d\n" and "%3d\n%g\n".
void write_group_string(DxfOutput& out, int code, const char* text);
void write_group_int(DxfOutput& out, int code, int value);
void write_group_real(DxfOutput& out, int code, double value);
// Only the group code line, "%3d\n" (a TEXT value line follows it, written character by character).
void write_group_code(DxfOutput& out, int code);
// The reals code/x and code + 10/y.
void write_group_point(DxfOutput& out, int code, Point p);

// True when the 2.1 flavour is written (dxf_version below 2.5).
bool dxf_flavour_21();

// A registered (color, style) pair of the 2.1 flavour; number is its layer name.
struct LayerPair {
    int number;
    std::int16_t color;
    std::int16_t style;
    LayerPair* next;
};
// The registry in registration order (null when empty) and its size.
const LayerPair* layer_registry();
int count_layers();
// The layer number of the pair, registering it first when it is new.
int layer_for(int color, int style);
// Layer, line type and colour groups of an entity in the current flavour.
void write_common_groups(DxfOutput& out, int color, int style, int layer);
// The registration pass of the 2.1 flavour, run before the tables are written.
void register_layers(const ItemStore& store);
void write_header_section(DxfOutput& out, const ItemStore& store);
