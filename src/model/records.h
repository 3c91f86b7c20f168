// The drawing database: drawing-level records, item lists, items and symbols.
#pragma once

#include <cstdint>

// Item kinds, one bit each; the drawing file stores the same numbers.
enum ItemKind : std::uint8_t {
    ITEM_LINE = 1,
    ITEM_ARC = 2,
    ITEM_MARKER = 4,
    ITEM_TEXT = 8,
    ITEM_POLYGON = 16,
    ITEM_INSTANCE = 32,
    ITEM_SYMBOL = 64,
};
constexpr std::uint8_t ITEM_KIND_MASK = 0x7F;
constexpr std::uint8_t NODE_LINKED = 0x08;

// A node of a circular item list.
struct ItemNode {
    ItemNode* prev;
    ItemNode* next;
    std::uint8_t kind;        // ItemKind in the low 7 bits
    std::uint8_t node_flags;  // NODE_LINKED once linked
    void* data;               // the record of its kind
};

inline ItemKind node_kind(const ItemNode* node) { return static_cast<ItemKind>(node->kind & ITEM_KIND_MASK); }

// Handle of a circular list: its most recently added (last) node, or null when empty.
using ItemList = ItemNode*;

struct Point {
    float x, y;
};

// Axis-aligned bounding rectangle; empty as +1e38 / -1e38.
struct Extents {
    float min_x, min_y, max_x, max_y;
};

struct ItemAttributes {
    std::uint8_t layer;
    std::uint8_t color;
    std::uint8_t style;  // line style, marker shape, font or instance kind, by item kind
    std::uint8_t attr_spare;
};

struct Placement {
    float x, y, scale_x, scale_y, rotation, slant;
};

struct LineItem {
    ItemAttributes attr;
    float x1, y1, x2, y2;
};

struct ArcItem {
    ItemAttributes attr;
    float cx, cy, radius, start_angle, sweep;
};

struct MarkerItem {
    ItemAttributes attr;
    Placement place;  // scale_x is the marker size, scale_y a second size
};

struct TextItem {
    ItemAttributes attr;  // style is the font number
    Placement place;      // scale_x character width, scale_y character height
    std::uint16_t length; // characters in text, the two justification letters included
    char* text;
};

constexpr std::uint16_t POLY_FILLED = 0x0001;
constexpr std::uint16_t POLY_CLOSED = 0x0002;
constexpr std::uint16_t POLY_FLAG_2 = 0x0004;
constexpr std::uint16_t POLY_FLAG_3 = 0x0008;
constexpr std::uint16_t MAX_POLYGON_POINTS = 320;

struct PolygonItem {
    ItemAttributes attr;
    std::uint8_t poly_spare[4];
    std::uint16_t poly_flags;
    std::uint16_t point_count;
    Point* points;
};

// instance_kind (the style byte) of a symbol instance; every other value marks a group.
constexpr std::uint8_t INSTANCE_SYMBOL = 2;

struct InstanceItem {
    ItemAttributes attr;  // style is the instance kind
    Placement place;
    ItemNode* target;     // symbol instance: the symbol's node; group: the group's own list
    char* name;
    char* note;           // or null
};

struct SymbolItem {
    std::int16_t written;
    std::int16_t use_count;
    Extents box;
    ItemList items;
    char* name;
    char* note;  // or null
    std::int16_t use_count2;
};

struct ItemStore {
    ItemList visible_list;
    ItemList masked_list;
    ItemList group_list;
    ItemList symbol_list;
    char* store_name;
};

// 52 bytes the drawing carries without interpreting them.
struct SheetSetup {
    std::uint8_t bytes[52];
};

struct DrawingDate {
    std::int16_t year, month, day, hour, minute, second;
};

struct HeaderRecord {
    char product_name[32];
    char program_name[32];
    char company_name[64];
    char version_text[64];
    DrawingDate created;
    DrawingDate modified;
};

struct KindStats {
    std::uint32_t count;
    std::uint32_t bytes;
    std::int16_t record_size;
};

// Per kind, in the order line, arc, marker, text, polygon, instance, symbol.
struct FileStats {
    KindStats kinds[7];
    std::uint32_t total_count;
    std::uint32_t total_bytes;
    std::uint8_t spare[6];
};

struct ViewWindow {
    float values[4];
};

constexpr int VIEW_COUNT = 16;
constexpr int GLOBAL_FLOAT_COUNT = 26;
constexpr int GLOBAL_LINE_STYLE_SCALE = 11;  // index of line_style_scale among the 26 floats
constexpr int GLOBAL_TEXT_TOP_OFFSET = 18;   // index of text_top_offset among the 26 floats

// The drawing's settings, carried unchanged; the fields this program uses are named.
struct DrawingGlobals {
    std::uint8_t current_color;
    std::uint8_t current_layer;
    std::uint8_t current_line_style;
    std::uint8_t current_marker;
    std::uint8_t current_font;
    std::uint8_t byte_settings[8];
    std::uint8_t text_setting1[64];
    std::uint8_t text_setting2[64];
    std::uint8_t table16[16];
    std::int16_t short_settings[21];
    float float_settings[GLOBAL_FLOAT_COUNT];
    double double_settings[13];
    float more_float_settings[4];
    ViewWindow views[VIEW_COUNT];

    float line_style_scale() const { return float_settings[GLOBAL_LINE_STYLE_SCALE]; }
    float text_top_offset() const { return float_settings[GLOBAL_TEXT_TOP_OFFSET]; }
};

// An entry of the range-name or layer-name list.
struct NameEntry {
    char* name;
    std::uint8_t index;
    NameEntry* next;
};

// The one drawing of a conversion.
struct Drawing {
    SheetSetup sheet;
    HeaderRecord header;
    FileStats stats;
    DrawingGlobals globals;
    char* view_names[VIEW_COUNT];
    NameEntry* range_names;
    NameEntry* layer_names;
    ItemStore store;
};

extern thread_local constinit Drawing drawing;

// Puts every drawing-level record back to its defaults and empties every list (without releasing
// memory; the pool owns it).
void drawing_reset_records();
// A conversion's start-up defaults: the sixteen view names and the store name as pool copies.
void drawing_set_defaults();
// Fills a date from the clock; the second is always 0.
void stamp_date_time(DrawingDate& date);

// Text font table: line-spacing factor and width ratio by font number (0 to 18). Numbers
// without a row get the plain fonts' 1.5 and 0.6.
constexpr int FONT_TABLE_SIZE = 19;
struct TextFont {
    float line_spacing;
    float width_ratio;
};
TextFont text_font(int font_number);

// Font-name table tying font numbers to DXF font names.
struct FontName {
    const char* name;
    std::uint8_t font_number;
};
constexpr int FONT_NAME_COUNT = 4;
extern const FontName font_names[FONT_NAME_COUNT];
int font_number_of_file(const char* font_file);
int font_row_of_number(int font_number);
