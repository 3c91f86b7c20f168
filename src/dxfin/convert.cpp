#include "dxfin/convert.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "dxfin/sections.h"
#include "dxfin/tables.h"
#include "dxfin/tokenizer.h"
#include "model/curves.h"
#include "model/extents.h"
#include "model/geometry.h"
#include "model/items.h"
#include "model/transform.h"

namespace {

// Filled (bit 0) and closed (bit 1) outline with flag bit 3, as TRACE and SOLID make them.
constexpr std::uint16_t QUAD_POLY_FLAGS = POLY_FILLED | POLY_CLOSED | POLY_FLAG_3;
constexpr std::uint16_t POLYLINE_POLY_FLAGS = POLY_FLAG_3;

float to_float(double value) { return static_cast<float>(value); }

// Degrees as read from DXF to radians, rounded to a 32-bit float.
float radians(float degrees) { return to_float(static_cast<double>(degrees) * PI / 180.0); }

// The 8-bit attribute fields keep the low byte of what the tables give.
std::uint8_t low_byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

ItemAttributes line_attributes(DxfEntity& entity) {
    return ItemAttributes{entity_layer(entity), entity_colour(entity), entity_line_style(entity), 0};
}

// The index of the conversion that is running; null outside convert_dxf.
thread_local constinit SymbolIndex* active_index = nullptr;
// The options of the conversion that is running.
thread_local constinit DxfInOptions active_options{};

ItemNode* lookup_symbol(const char* name) {
    if (active_index != nullptr) return active_index->find(name);
    return find_symbol(drawing.store.symbol_list, name);
}

// Makes an index the active one while it lives, also when the run ends inside the conversion.
class ActiveIndex {
public:
    explicit ActiveIndex(SymbolIndex& index) : previous_(active_index) { active_index = &index; }
    ~ActiveIndex() { active_index = previous_; }
    ActiveIndex(const ActiveIndex&) = delete;
    ActiveIndex& operator=(const ActiveIndex&) = delete;

private:
    SymbolIndex* previous_;
};

// What the pool is charged for a block of this many bytes.
std::int64_t pool_cost(std::size_t bytes) {
    return static_cast<std::int64_t>(bytes + (bytes & 1u)) + BLOCK_OVERHEAD;
}

// An INSERT's array may ask for more instances than memory can hold (32767 x 32767 from a few
// bytes of DXF). Such a request is refused up front the way the pool refuses an allocation, before
// memory is spent on it: 0 when it cannot be met.
int array_fits_memory(std::int64_t cells, const char* name) {
    std::int64_t cell_cost =
        pool_cost(sizeof(ItemNode)) + pool_cost(sizeof(InstanceItem)) + pool_cost(std::strlen(name) + 1);
    if (cells <= 1 || cells <= pool_free_bytes() / cell_cost) return 1;
    error_hook("!!!! Out of memory.");
    if (memory_recovery_hook(std::numeric_limits<std::uint16_t>::max()) == 0) {
        fatal_hook("!!!! Memory cannot be recovered.");
        return 0;
    }
    return 1;
}

// Collects the points of a polyline into polygons of at most MAX_POLYGON_POINTS points. A full
// polygon is added when a further point arrives; the next one starts with its last point, so the
// segment between them stays drawn.
class PolygonPieces {
public:
    PolygonPieces(DxfEntity& entity, ItemList* target, std::size_t total_points)
        : target_(target), capacity_(total_points < MAX_POLYGON_POINTS ? total_points : MAX_POLYGON_POINTS) {
        staged_.attr = line_attributes(entity);
        staged_.poly_flags = POLYLINE_POLY_FLAGS;
        points_ = static_cast<Point*>(pool_alloc(capacity_ * sizeof(Point)));
    }
    ~PolygonPieces() {
        if (points_ != nullptr) pool_free(points_);
    }
    PolygonPieces(const PolygonPieces&) = delete;
    PolygonPieces& operator=(const PolygonPieces&) = delete;

    void append(Point p) {
        if (points_ == nullptr) return;
        if (count_ == capacity_) {
            add_polygon(POLYLINE_POLY_FLAGS);
            points_[0] = points_[count_ - 1];
            count_ = 1;
        }
        points_[count_++] = p;
    }
    // Adds the last polygon; closed marks it as a closed outline, filled as a filled one.
    void finish(bool closed, bool filled = false) {
        std::uint16_t flags = closed ? POLYLINE_POLY_FLAGS | POLY_CLOSED : POLYLINE_POLY_FLAGS;
        if (filled) flags |= POLY_FILLED;
        if (count_ > 0) add_polygon(flags);
        count_ = 0;
    }

private:
    void add_polygon(std::uint16_t flags) {
        staged_.poly_flags = flags;
        staged_.point_count = static_cast<std::uint16_t>(count_);
        staged_.points = points_;
        add_item(target_, ITEM_POLYGON, &staged_);
    }

    ItemList* target_;
    std::size_t capacity_;
    std::size_t count_ = 0;
    Point* points_ = nullptr;
    PolygonItem staged_{};
};

}  // namespace

std::uint8_t entity_layer(const DxfEntity& entity) {
    int index = layer_index(entity.layer);
    return low_byte(index > 0 ? index : 0);
}

std::uint8_t entity_colour(const DxfEntity& entity) {
    if ((entity.flags & DXF_OWN_COLOUR) != 0) return low_byte(entity.colour);
    int index = layer_index(entity.layer);
    if (index >= 0) return low_byte(std::abs(static_cast<int>(dxf_parsed.tables.layers[index].colour)));
    return 1;
}

std::uint8_t entity_line_style(DxfEntity& entity) {
    int style;
    if ((entity.flags & DXF_OWN_LINE_TYPE) != 0) {
        if (entity.line_type == nullptr) return 0;
        lowercase_in_place(entity.line_type);
        style = ltype_line_style(entity.line_type);
    } else {
        int index = layer_index(entity.layer);
        if (index < 0) return 0;
        style = ltype_line_style(dxf_parsed.tables.layers[index].line_type);
    }
    return low_byte(style > 0 ? style : 0);
}

int convert_line(DxfEntity* entity, ItemList* target) {
    const DxfLineData& line = *entity->line();
    LineItem staged{};
    staged.attr = line_attributes(*entity);
    staged.x1 = line.start_x;
    staged.y1 = line.start_y;
    staged.x2 = line.end_x;
    staged.y2 = line.end_y;
    add_item(target, ITEM_LINE, &staged);
    return 1;
}

int convert_point(DxfEntity* entity, ItemList* target) {
    const DxfPointData& point = *entity->point();
    MarkerItem staged{};
    staged.attr.layer = entity_layer(*entity);
    staged.attr.color = entity_colour(*entity);
    staged.attr.style = 0;  // the first marker shape, a cross
    staged.place.x = point.x;
    staged.place.y = point.y;
    staged.place.scale_x = point.size;
    staged.place.scale_y = point.size;
    add_item(target, ITEM_MARKER, &staged);
    return 1;
}

int convert_arc(DxfEntity* entity, ItemList* target) {
    const DxfArcData& arc = *entity->arc();
    ArcItem staged{};
    staged.attr = line_attributes(*entity);
    staged.cx = arc.centre_x;
    staged.cy = arc.centre_y;
    staged.radius = arc.radius;
    if (entity->kind == DXF_CIRCLE) {
        staged.start_angle = 0.0f;
        staged.sweep = to_float(TWO_PI);
    } else {
        float start = radians(arc.start_angle);
        float end = radians(arc.end_angle);
        if (end < start) end = to_float(static_cast<double>(end) + TWO_PI);
        staged.sweep = to_float(static_cast<double>(end) - static_cast<double>(start));
        staged.start_angle = to_float(angle_normalize(start));
    }
    add_item(target, ITEM_ARC, &staged);
    return 1;
}

int convert_trace(DxfEntity* entity, ItemList* target) {
    const DxfQuadData& quad = *entity->quad();
    Point points[4];
    for (int i = 0; i < 4; ++i) points[i] = Point{quad.corner_x[i], quad.corner_y[i]};
    PolygonItem staged{};
    staged.attr = line_attributes(*entity);
    staged.poly_flags = QUAD_POLY_FLAGS;
    staged.point_count = 4;
    staged.points = points;
    add_item(target, ITEM_POLYGON, &staged);
    return 1;
}

int convert_solid(DxfEntity* entity, ItemList* target) {
    const DxfQuadData& quad = *entity->quad();
    // Corner 2 first, then 1 and 3: the corners of a SOLID run 1, 2, 4, 3 around its outline.
    Point points[4] = {
        {quad.corner_x[1], quad.corner_y[1]},
        {quad.corner_x[0], quad.corner_y[0]},
        {quad.corner_x[2], quad.corner_y[2]},
        {quad.corner_x[3], quad.corner_y[3]},
    };
    bool triangle = quad.corner_x[3] == quad.corner_x[2] && quad.corner_y[3] == quad.corner_y[2];
    PolygonItem staged{};
    staged.attr = line_attributes(*entity);
    staged.poly_flags = QUAD_POLY_FLAGS;
    staged.point_count = triangle ? 3 : 4;
    staged.points = points;
    add_item(target, ITEM_POLYGON, &staged);
    return 1;
}

std::size_t convert_text_codes(const char* source, char* dest) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t out = 0;
    const char* s = source;
    while (*s != '\0') {
        if (s[0] != '%' || s[1] != '%') {
            dest[out++] = *s++;
            continue;
        }
        s += 2;
        char code = *s;
        if (code == '\0') break;  // a %% at the very end is dropped
        switch (code) {
        case '%':
            dest[out++] = '%';
            ++s;
            continue;
        case 'c':
        case 'C':
            dest[out++] = static_cast<char>(237);
            ++s;
            continue;
        case 'd':
        case 'D':
            dest[out++] = static_cast<char>(248);
            ++s;
            continue;
        case 'p':
        case 'P':
            dest[out++] = static_cast<char>(241);
            ++s;
            continue;
        default:
            break;
        }
        if (is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2])) {
            int value = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
            // A code that gives the byte 0 adds nothing; the text after it is kept.
            if (value % 256 != 0) dest[out++] = static_cast<char>(value % 256);
            s += 3;
        } else {
            ++s;  // any other code: %% and the character after it are dropped
        }
    }
    dest[out] = '\0';
    return out;
}

int convert_text(DxfEntity* entity, ItemList* target) {
    const DxfTextData& text = *entity->text();
    const char* source = text.text != nullptr ? text.text : "";
    TextItem staged{};
    staged.attr.layer = entity_layer(*entity);
    staged.attr.color = entity_colour(*entity);
    int font = style_font_number(text.style);
    staged.attr.style = low_byte(font);
    staged.place.x = text.x;
    staged.place.y = text.y;
    staged.place.scale_y = text.height;
    staged.place.rotation = radians(text.rotation);
    staged.place.slant = 0.0f;
    double width = text.width_factor < 1.0f ? text.width_factor : text_font(font).width_ratio;
    staged.place.scale_x = to_float(width * static_cast<double>(text.height));

    // "LM", the converted string, a line feed.
    std::size_t room = std::strlen(source) + 4;
    char* string = static_cast<char*>(pool_alloc(room));
    if (string == nullptr) return 0;
    string[0] = text.justify_letter != 0 ? text.justify_letter : 'L';
    string[1] = 'M';
    std::size_t length = 2 + convert_text_codes(source, string + 2);
    string[length++] = '\n';
    string[length] = '\0';
    if (length <= 3 || length > std::numeric_limits<std::uint16_t>::max()) {
        pool_free(string);
        return 0;
    }
    staged.length = static_cast<std::uint16_t>(length);
    staged.text = string;
    add_item(target, ITEM_TEXT, &staged);
    pool_free(string);
    return 1;
}

int convert_insert(DxfEntity* entity, ItemList* target) {
    const DxfInsertData& insert = *entity->insert();
    const char* name = insert.block_name != nullptr ? insert.block_name : "";
    InstanceItem staged{};
    staged.attr.layer = entity_layer(*entity);
    staged.attr.color = entity_colour(*entity);
    staged.attr.style = INSTANCE_SYMBOL;
    staged.place.scale_x = insert.scale_x;
    staged.place.scale_y = insert.scale_y;
    staged.place.rotation = radians(insert.rotation);
    staged.place.slant = 0.0f;
    staged.name = const_cast<char*>(name);  // add_item copies it
    staged.note = nullptr;

    // Every cell places the same symbol: it is looked up once, with the first cell.
    ItemNode* symbol = lookup_symbol(name);
    if (symbol == nullptr) {
        if (insert.quiet_if_undefined) {
            if (active_options.report) console_printf(">>>> DIMENSION block \"%s\" missing: nothing shown\n", name);
            return 1;
        }
        dxf_tokenizer.report_at_line("Symbol \"%s\" undefined\n", name);
        return 0;
    }
    staged.target = symbol;
    std::int64_t cells = std::int64_t{insert.columns} * std::int64_t{insert.rows};
    if (array_fits_memory(cells, name) == 0) return 0;

    if (insert.array_along_rotation && cells > 1) {
        double c = std::cos(static_cast<double>(staged.place.rotation));
        double s = std::sin(static_cast<double>(staged.place.rotation));
        for (int row = 0; row < insert.rows; ++row) {
            for (int column = 0; column < insert.columns; ++column) {
                double dx = column * static_cast<double>(insert.column_spacing);
                double dy = row * static_cast<double>(insert.row_spacing) * (insert.array_mirrored ? -1.0 : 1.0);
                staged.place.x = to_float(static_cast<double>(insert.x) + dx * c - dy * s);
                staged.place.y = to_float(static_cast<double>(insert.y) + dx * s + dy * c);
                add_item(target, ITEM_INSTANCE, &staged);
            }
        }
        return 1;
    }
    float y = insert.y;
    for (int row = 0; row < insert.rows; ++row) {
        float x = insert.x;
        for (int column = 0; column < insert.columns; ++column) {
            staged.place.x = x;
            staged.place.y = y;
            add_item(target, ITEM_INSTANCE, &staged);
            x = to_float(static_cast<double>(x) + static_cast<double>(insert.column_spacing));
        }
        y = to_float(static_cast<double>(y) + static_cast<double>(insert.row_spacing));
    }
    return 1;
}

void bulge_arc(DxfEntity* polyline, const DxfVertex& from, Point to, ItemList* target) {
    double xv = from.x;
    double yv = from.y;
    double theta = 4.0 * std::atan(static_cast<double>(from.bulge));
    double dx = static_cast<double>(to.x) - xv;
    double dy = static_cast<double>(to.y) - yv;
    double half_sine = std::sin(theta / 2.0);
    double k = std::cos(theta / 2.0) / (2.0 * half_sine);
    ArcItem staged{};
    staged.attr = line_attributes(*polyline);
    staged.cx = to_float(xv + dx / 2.0 - k * dy);
    staged.cy = to_float(yv + dy / 2.0 + k * dx);
    staged.radius = to_float(std::sqrt(dx * dx + dy * dy) / std::fabs(2.0 * half_sine));
    staged.sweep = to_float(theta);
    staged.start_angle = to_float(angle_of_vector(yv - static_cast<double>(staged.cy), xv - static_cast<double>(staged.cx)));
    add_item(target, ITEM_ARC, &staged);
}

namespace {

// A filled area of more points than a polygon holds (its vertices have no bulges): pieces cut out
// of it that fill the same area together, each a filled polygon. 0 (nothing added) when it cannot
// be cut within bounds: it is then drawn as its outline.
int convert_large_filled_area(DxfEntity* entity, ItemList* target) {
    std::vector<Vec2> outline;
    for (const DxfVertex* v = entity->polyline()->first_vertex; v != nullptr; v = v->next) {
        outline.push_back(Vec2{v->x, v->y});
    }
    std::vector<std::vector<Vec2>> pieces = split_filled_polygon(outline, MAX_POLYGON_POINTS);
    if (pieces.empty()) return 0;
    std::vector<Point> points;
    PolygonItem staged{};
    staged.attr = line_attributes(*entity);
    for (const std::vector<Vec2>& piece : pieces) {
        if (piece.size() > MAX_POLYGON_POINTS) continue;  // a cut that divided nothing, many times over
        points.clear();
        for (const Vec2& p : piece) points.push_back(Point{to_float(p.x), to_float(p.y)});
        staged.poly_flags = POLYLINE_POLY_FLAGS | POLY_CLOSED | POLY_FILLED;
        staged.point_count = static_cast<std::uint16_t>(points.size());
        staged.points = points.data();
        add_item(target, ITEM_POLYGON, &staged);
    }
    return 1;
}

}  // namespace

int convert_polyline(DxfEntity* entity, ItemList* target) {
    const DxfPolylineData& polyline = *entity->polyline();
    const DxfVertex* first = polyline.first_vertex;
    std::size_t vertex_count = 0;
    for (const DxfVertex* v = first; v != nullptr; v = v->next) ++vertex_count;
    if (vertex_count == 0) return 1;

    // A closed polyline repeats its first point at the end. Up to MAX_POLYGON_POINTS points it is
    // one closed polygon; a longer one becomes a chain of open polygons that still draws the
    // closing segment.
    bool closed = (polyline.flags & 1) != 0;
    std::size_t point_count = vertex_count + (closed ? 1 : 0);
    bool closed_polygon = closed && point_count <= MAX_POLYGON_POINTS;
    if (polyline.filled && closed && !closed_polygon && convert_large_filled_area(entity, target) != 0) return 1;

    PolygonPieces pieces(*entity, target, point_count);
    const DxfVertex* last = first;
    for (const DxfVertex* v = first; v != nullptr; v = v->next) {
        pieces.append(Point{v->x, v->y});
        if (v->next != nullptr && v->bulge != 0.0f) bulge_arc(entity, *v, Point{v->next->x, v->next->y}, target);
        last = v;
    }
    if (closed) {
        pieces.append(Point{first->x, first->y});
        if (last->bulge != 0.0f) bulge_arc(entity, *last, Point{first->x, first->y}, target);
    }
    pieces.finish(closed_polygon, closed_polygon && polyline.filled);
    return 1;
}

int convert_entity(DxfEntity* entity, ItemList* target) {
    if (entity->data == nullptr) return 0;
    switch (entity->kind) {
    case DXF_LINE:
        return convert_line(entity, target);
    case DXF_POINT:
        return convert_point(entity, target);
    case DXF_CIRCLE:
    case DXF_ARC:
        return convert_arc(entity, target);
    case DXF_TRACE:
        return convert_trace(entity, target);
    case DXF_SOLID:
        return convert_solid(entity, target);
    case DXF_TEXT:
        return convert_text(entity, target);
    case DXF_INSERT:
        return convert_insert(entity, target);
    case DXF_POLYLINE:
        return convert_polyline(entity, target);
    default:
        return 0;
    }
}

namespace {

// Converts the list; with discard, each record's memory goes back to the pool once it is
// converted (the items copy what they keep).
void convert_entities(DxfEntityList list, ItemList* target, bool discard) {
    bool failed = false;
    for (DxfEntity* entity = list; entity != nullptr;) {
        DxfEntity* next = entity->next;
        if (convert_entity(entity, target) == 0) {
            failed = true;
            if (active_options.report) status_hook("Entity to item failure");
        }
        if (discard) discard_entity(entity);
        entity = next;
    }
    if (failed) notice_hook(">>>> Some entities cannot be converted.");
}

}  // namespace

void convert_entity_list(DxfEntityList list, ItemList* target) { convert_entities(list, target, false); }

void move_items_to_origin(ItemList items, Point base) {
    Transform move;
    transform_identity(move);
    transform_translate(move, point_negate(base));
    for_each_node(items, [&move](ItemNode* node) { transform_item(move, node_kind(node), node->data, node->data); });
}

int convert_block(DxfEntity* block_entity, ItemList* symbol_list) {
    DxfBlock& block = *block_entity->block();
    // A BLOCK without a name defines nothing: no INSERT can name it.
    if (block.name == nullptr || block.name[0] == '\0') return 1;
    const char* name = block.name;
    if (lookup_symbol(name) != nullptr) {
        dxf_tokenizer.report_at_line("Error: redefinition of symbol \"%s\"\n", name);
        abort_conversion();
    }
    SymbolItem staged{};
    staged.name = const_cast<char*>(name);  // add_item copies it
    convert_entity_list(block.entities, &staged.items);
    move_items_to_origin(staged.items, Point{block.base_x, block.base_y});
    if (staged.items != nullptr) {
        extents_reset(staged.box);
        extents_add_list(staged.items, staged.box);
    } else {
        staged.box = Extents{0.0f, 0.0f, 0.0f, 0.0f};
    }
    add_item(symbol_list, ITEM_SYMBOL, &staged);
    return 1;
}

void convert_blocks(DxfEntityList ordered, ItemList* symbol_list) {
    for (DxfEntity* block = ordered; block != nullptr; block = block->next) convert_block(block, symbol_list);
}

void convert_dxf(const DxfInOptions& options) {
    active_options = options;
    SymbolIndex index(drawing.store.symbol_list);
    ActiveIndex active(index);
    convert_blocks(dxf_parsed.blocks.ordered, &drawing.store.symbol_list);
    // The early reader's records of the ENTITIES section are read by nothing after their
    // conversion (those of the later-release reader may share their strings).
    bool discard = !options.extended;
    DxfEntityList entities = dxf_parsed.entities;
    if (discard) dxf_parsed.entities = nullptr;
    convert_entities(entities, &drawing.store.visible_list, discard);
    if (dxf_parsed.three_d) console_printf("3-D entities encountered\n");
}

void convert_reset_state() { active_options = DxfInOptions{}; }
