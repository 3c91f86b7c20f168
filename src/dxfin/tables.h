// Parsed DXF tables (LTYPE, LAYER, STYLE, VIEW), their reader and the name lookups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dxfin/tokenizer.h"

// Line-type names and descriptions are cut to 39 characters; other names are kept whole (a
// word holds at most DXF_LINE_MAX characters).
constexpr std::size_t DXF_LTYPE_TEXT_SIZE = 40;
constexpr int DXF_MAX_DASHES = 20;

struct DxfLtypeEntry {
    char description[DXF_LTYPE_TEXT_SIZE];  // 3, lower case
    char name[DXF_LTYPE_TEXT_SIZE];         // 2, lower case
    std::int16_t alignment;                 // 72
    std::int16_t dash_count;                // 73
    float dashes[DXF_MAX_DASHES];           // 49, one per group; later ones are dropped
    float pattern_length;                   // 40
};

struct DxfLayerEntry {
    char name[DXF_LINE_SIZE];       // 2, lower case
    char line_type[DXF_LINE_SIZE];  // 6, lower case
    std::int16_t colour;            // 62; negative when the layer is off
    std::int16_t flags;             // 70
};

struct DxfStyleEntry {
    char name[DXF_LINE_SIZE];          // 2, lower case
    char font_file[DXF_LINE_SIZE];     // 3, lower case
    char big_font_file[DXF_LINE_SIZE]; // 4, lower case
    float fixed_height;                // 40
    float oblique;                     // 50
    float last_height;                 // 42
    float width_factor;                // 41
    std::int16_t generation_flags;     // 71
    std::int16_t flags;                // 70
    std::int16_t font_number;          // from the font file (group 3); 12 until then
};

struct DxfViewEntry {
    char name[DXF_LINE_SIZE];  // 2, case as in the file
    float height;              // 40
    float width;               // 41
    float centre_x, centre_y;  // 10, 20
    float direction_x, direction_y, direction_z;  // 11, 21, 31
};

// The entries of one table type, in file order over every table of that type. count is the
// number of entries; -1 (0 for VIEW) until a table of the type is read.
template <typename Entry>
struct DxfTable {
    Entry* entries;
    std::int32_t count;
    std::int32_t capacity;

    Entry& operator[](std::int32_t index) const { return entries[index]; }
};

struct DxfTables {
    DxfTable<DxfLtypeEntry> ltypes{nullptr, -1, 0};
    DxfTable<DxfLayerEntry> layers{nullptr, -1, 0};
    DxfTable<DxfStyleEntry> styles{nullptr, -1, 0};
    DxfTable<DxfViewEntry> views{nullptr, 0, 0};
};

// The line-style numbers of the standard line-type names.
struct StandardLineType {
    const char* name;
    std::int16_t line_style;
};
constexpr int STANDARD_LINE_TYPE_COUNT = 9;
extern const StandardLineType standard_line_types[STANDARD_LINE_TYPE_COUNT];

// Reads the TABLES section, from after its group 2; returns 1.
int read_tables_section();
int read_ltype_table();
int read_layer_table();
int read_style_table();
int read_view_table();

// Font number of the first STYLE entry of that name; 12 for no name or no such entry.
int style_font_number(const char* style_name);
// Index of the first LAYER entry of that name; -1 for no name, no such entry or no LAYER table.
int layer_index(const char* layer_name);
// Line style of a name that is both an LTYPE entry and a standard line type; else -1.
int ltype_line_style(const char* line_type_name);

// A new zero-filled entry at the end of its table (a table not read yet starts empty); its name
// lookup is rebuilt on the next lookup. Null when no memory is left for it.
DxfLtypeEntry* append_ltype_entry();
DxfLayerEntry* append_layer_entry();
DxfStyleEntry* append_style_entry();

// Forgets the lookup indexes (the entries themselves belong to the pool).
void tables_reset_state();
