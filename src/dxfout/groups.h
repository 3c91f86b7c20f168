// DXF output: group writers, the HEADER section and the end of file.
#pragma once

#include <cstddef>
#include <cstdio>

#include "model/records.h"

// Writes the drawing database as a DXF file.
void write_dxf(std::FILE* stream);
// Clears the writer's state between runs.
void dxfout_reset_state();

// The output of one DXF file: a fixed buffer in front of the stream, so that no group costs a
// heap allocation or a stream call of its own. A silent output formats and writes nothing; the
// writer walks the drawing with one to register layers before the tables are written.
// The owner calls flush at the end; nothing is written on destruction, because a run that ends
// through abort_conversion has closed the stream by then.
class DxfOutput {
public:
    explicit DxfOutput(std::FILE* stream, bool silent = false) : stream_(stream), silent_(silent) {}
    DxfOutput(const DxfOutput&) = delete;
    DxfOutput& operator=(const DxfOutput&) = delete;

    bool silent() const { return silent_; }
    void put(char c) {
        if (used_ == BUFFER_SIZE) flush();
        buffer_[used_++] = c;
    }
    void put(const char* text, std::size_t length);
    // Hands everything buffered to the stream.
    void flush();

private:
    static constexpr std::size_t BUFFER_SIZE = 1 << 16;
    std::FILE* stream_;
    bool silent_;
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

// Calls visit(node) for every node of the list in the writer's order: the handle (the last node
// in list order) first, then along next from the first node to the one before the last.
template <typename Visit>
void walk_list_from_handle(ItemList list, Visit visit) {
    if (list == nullptr) return;
    ItemNode* node = list;
    do {
        ItemNode* next = node->next;
        visit(node);
        node = next;
    } while (node != list);
}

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
