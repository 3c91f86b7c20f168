#include "svgout/svg.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/code_pages.h"
#include "model/extents.h"
#include "model/geometry.h"
#include "model/items.h"
#include "model/linestyles.h"
#include "model/transform.h"
#include "model/walks.h"
#include "svgout/number.h"
#include "svgout/tables.h"

namespace {

// Share of the drawing's larger side left free around it.
constexpr double MARGIN = 0.02;
// Capital letters of common sans-serif fonts are this share of the font size: a text's height
// is the height of its capitals.
constexpr double CAP_HEIGHT = 0.72;
// Distance between the base points of two lines of a text, in text heights (as in DXF output).
constexpr double TEXT_LINE_SPACING = 1.5;
// Nesting of group elements kept in the picture; members of deeper groups are written in the
// deepest one (XML readers refuse documents nested a few hundred deep).
constexpr int MAX_GROUP_DEPTH = 64;
constexpr std::uint8_t ITALIC_FONT = 14;
constexpr std::uint32_t LIGHT_FOREGROUND = 0x000000;
constexpr std::uint32_t DARK_FOREGROUND = 0xFFFFFF;
constexpr int FOREGROUND_COLOUR = 7;
// Share of a picture's (or symbol's) size, or of a transform's largest coefficient, below which a
// value is float rounding rather than geometry.
constexpr double RELATIVE_NOISE = 1e-7;

// The output: a fixed buffer in front of the sink.
class Output {
public:
    explicit Output(OutputSink& sink) : sink_(sink) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(char c) {
        if (used_ == BUFFER_SIZE) flush();
        buffer_[used_++] = c;
    }
    void put(const char* text, std::size_t length) {
        while (length > 0) {
            if (used_ == BUFFER_SIZE) flush();
            std::size_t part = BUFFER_SIZE - used_ < length ? BUFFER_SIZE - used_ : length;
            std::memcpy(buffer_ + used_, text, part);
            used_ += part;
            text += part;
            length -= part;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void number(double value) {
        if (BUFFER_SIZE - used_ < NUMBER_BUFFER_SIZE) flush();
        used_ += format_number(value, buffer_ + used_);
    }
    void integer(long value) { number(static_cast<double>(value)); }
    void flush() {
        if (used_ > 0) sink_.write(buffer_, used_);
        used_ = 0;
    }

private:
    static constexpr std::size_t BUFFER_SIZE = 1 << 16;
    OutputSink& sink_;
    std::size_t used_ = 0;
    char buffer_[BUFFER_SIZE];
};

bool finite(double v) { return std::isfinite(v); }

void put_utf8(Output& out, std::uint32_t code) {
    if (code < 0x80) {
        out.put(static_cast<char>(code));
    } else if (code < 0x800) {
        out.put(static_cast<char>(0xC0 | (code >> 6)));
        out.put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.put(static_cast<char>(0xE0 | (code >> 12)));
        out.put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Code page 437 bytes as UTF-8 character data, with XML's three markup characters escaped.
void put_text(Output& out, const char* text, std::size_t length) {
    const CodePageTable& cp437 = cp437_table();
    for (std::size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '&':
            out.put("&amp;", 5);
            break;
        case '<':
            out.put("&lt;", 4);
            break;
        case '>':
            out.put("&gt;", 4);
            break;
        default:
            if (byte >= 128) {
                put_utf8(out, cp437.upper[byte - 128]);
            } else if (byte == 127) {
                put_utf8(out, CP437_DELETE);
            } else if (byte < 32) {
                put_utf8(out, cp437_low[byte]);
            } else {
                out.put(static_cast<char>(byte));
            }
            break;
        }
    }
}

void put_colour(Output& out, std::uint32_t rgb) {
    static const char hex[] = "0123456789abcdef";
    char text[7] = {'#'};
    for (int i = 0; i < 6; ++i) text[1 + i] = hex[(rgb >> (20 - 4 * i)) & 0xF];
    out.put(text, 7);
}

const SymbolItem* symbol_of(const ItemNode* node) { return static_cast<const SymbolItem*>(node->data); }

// What the run of elements around an item sets: its colour as stroke (with the dashes of its
// line style) or as fill (texts).
struct Paint {
    std::uint32_t rgb;
    int style;  // line style 0 to 7; 0 for fills
    bool fill;
    bool operator==(const Paint&) const = default;
};


// A position in the walk of one list, in the DXF writer's order: the handle (the last node in
// list order) first, then from the first node on.
struct Frame {
    const ItemNode* handle;
    const ItemNode* node;  // next node, null when the list is done
    bool group_element;    // a <g> was opened for this list
};

const ItemNode* frame_next(Frame& frame) {
    const ItemNode* node = frame.node;
    if (node != nullptr) frame.node = node->next == frame.handle ? nullptr : node->next;
    return node;
}

class SvgWriter {
public:
    SvgWriter(OutputSink& sink, const Drawing& source, const SvgWriteOptions& options)
        : out_(sink), drawing_(source), options_(options) {}

    void write();

private:
    void frame_picture();
    void write_list(ItemList list);
    void write_item(const ItemNode* node);
    void write_line(const LineItem& line);
    void write_arc(const ArcItem& arc);
    void write_marker(const MarkerItem& marker);
    void write_text(const TextItem& text);
    void write_polygon(const PolygonItem& polygon);
    void write_use(const InstanceItem& instance, ItemNode* symbol);
    void write_definitions();
    void write_symbol(ItemNode* symbol_node);
    void open_group(const InstanceItem& group);

    // The layer and paint of the run an item belongs in; false for items outside runs.
    bool run_of(const ItemNode* node, int& layer, Paint& paint, bool& painted) const;
    // Makes the open run of elements the one of the layer and paint (of the layer alone, any
    // paint, when paint is null), closing the run before. A new run is a <g> when the next item
    // of the list belongs in it too or when it is the layer's first; an item alone carries the
    // run's attributes itself otherwise (put_run_attributes after its element's name).
    void enter_run(int layer, const Paint* paint);
    void put_run_attributes();
    // The class names the layer and the dash pattern (of a stroke paint).
    void put_layer_attributes(int layer, const Paint* paint);
    void put_paint_attributes(const Paint& paint);
    void close_runs();
    // A coordinate of the current context, moved to the drawing's corner at the top level; what
    // is below the noise floor (float rounding such as cos(pi/2)) is written as 0.
    void put_coordinate(double v) { out_.number(std::fabs(v) < noise_floor_ ? 0.0 : v); }
    void put_x(double x) { put_coordinate(x - origin_x_); }
    void put_y(double y) { put_coordinate(y - origin_y_); }
    void put_matrix(double a, double b, double c, double d, double e, double f);
    std::uint32_t colour_of(int colour) const;
    int symbol_id(ItemNode* symbol);

    Output out_;
    const Drawing& drawing_;
    SvgWriteOptions options_;
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    double pixels_per_unit_ = 1.0;
    double noise_floor_ = 0.0;
    bool in_definitions_ = false;  // writing the symbols' definitions
    int open_layer_ = -1;          // of the open run; -1: no run open
    bool paint_open_ = false;      // the open run sets a paint
    Paint open_paint_{};
    bool next_in_run_ = false;     // the next item of the list belongs in the current item's run
    bool inline_pending_ = false;  // the current item carries its run's attributes
    int inline_layer_ = 0;
    bool inline_painted_ = false;
    Paint inline_paint_{};
    bool layer_named_[256] = {};
    bool marker_used_[MARKER_SHAPES] = {};
    std::string dashes_[LINE_STYLE_COUNT];
    // Symbols by the number of their id, given at their first use, and in that order.
    std::unordered_map<const ItemNode*, int> symbol_ids_;
    std::vector<ItemNode*> wanted_;
    std::vector<Frame> stack_;
    int group_depth_ = 0;
};

std::uint32_t SvgWriter::colour_of(int colour) const {
    if (colour == 0 || colour == FOREGROUND_COLOUR)
        return options_.dark_background ? DARK_FOREGROUND : LIGHT_FOREGROUND;
    return dxf_colours[colour & 0xFF];
}

int SvgWriter::symbol_id(ItemNode* symbol) {
    auto [entry, added] = symbol_ids_.try_emplace(symbol, static_cast<int>(symbol_ids_.size()) + 1);
    if (added) wanted_.push_back(symbol);
    return entry->second;
}

// e and f are drawing coordinates (not yet moved to the corner); the linear part is written with
// the parts far below its largest coefficient (float rounding) as 0.
void SvgWriter::put_matrix(double a, double b, double c, double d, double e, double f) {
    out_.put(" transform=\"matrix(");
    const double linear[4] = {a, b, c, d};
    double largest = std::fmax(std::fmax(std::fabs(a), std::fabs(b)), std::fmax(std::fabs(c), std::fabs(d)));
    for (double v : linear) {
        out_.number(std::fabs(v) < largest * RELATIVE_NOISE ? 0.0 : v);
        out_.put(' ');
    }
    put_x(e);
    out_.put(' ');
    put_y(f);
    out_.put(")\"");
}

void SvgWriter::close_runs() {
    if (open_layer_ >= 0) out_.put("</g>\n");
    open_layer_ = -1;
    paint_open_ = false;
}

void SvgWriter::put_layer_attributes(int layer, const Paint* paint) {
    out_.put(" class=\"layer-");
    out_.integer(layer);
    if (paint != nullptr && !paint->fill && paint->style > 0 && paint->style < LINE_STYLE_COUNT) {
        out_.put(" dash-");
        out_.integer(paint->style);
    }
    out_.put('"');
    // The first run of a layer in the picture itself carries its id; every run its class.
    if (!in_definitions_ && !layer_named_[layer]) {
        layer_named_[layer] = true;
        out_.put(" id=\"layer-");
        out_.integer(layer);
        out_.put('"');
    }
}

void SvgWriter::put_paint_attributes(const Paint& paint) {
    out_.put(paint.fill ? " fill=\"" : " stroke=\"");
    put_colour(out_, paint.rgb);
    out_.put('"');
}

void SvgWriter::enter_run(int layer, const Paint* paint) {
    inline_pending_ = false;
    if (open_layer_ == layer && (paint == nullptr || (paint_open_ && open_paint_ == *paint))) return;
    close_runs();
    // The first run of a layer is a <g> even for one item: the element that carries the
    // layer's id is a group.
    bool names_layer = !in_definitions_ && !layer_named_[layer];
    if (!next_in_run_ && !names_layer) {
        inline_pending_ = true;
        inline_layer_ = layer;
        inline_painted_ = paint != nullptr;
        if (paint != nullptr) inline_paint_ = *paint;
        return;
    }
    out_.put("<g");
    put_layer_attributes(layer, paint);
    if (paint != nullptr) {
        put_paint_attributes(*paint);
        open_paint_ = *paint;
    }
    out_.put(">\n");
    open_layer_ = layer;
    paint_open_ = paint != nullptr;
}

void SvgWriter::put_run_attributes() {
    if (!inline_pending_) return;
    inline_pending_ = false;
    put_layer_attributes(inline_layer_, inline_painted_ ? &inline_paint_ : nullptr);
    if (inline_painted_) put_paint_attributes(inline_paint_);
}

bool SvgWriter::run_of(const ItemNode* node, int& layer, Paint& paint, bool& painted) const {
    if (node == nullptr || node->data == nullptr) return false;
    painted = true;
    switch (node_kind(node)) {
    case ITEM_LINE: {
        const ItemAttributes& attr = static_cast<const LineItem*>(node->data)->attr;
        layer = attr.layer;
        paint = Paint{colour_of(attr.color), attr.style, false};
        return true;
    }
    case ITEM_ARC: {
        const ItemAttributes& attr = static_cast<const ArcItem*>(node->data)->attr;
        layer = attr.layer;
        paint = Paint{colour_of(attr.color), attr.style, false};
        return true;
    }
    case ITEM_POLYGON: {
        const ItemAttributes& attr = static_cast<const PolygonItem*>(node->data)->attr;
        layer = attr.layer;
        paint = Paint{colour_of(attr.color), attr.style, false};
        return true;
    }
    case ITEM_MARKER: {
        const ItemAttributes& attr = static_cast<const MarkerItem*>(node->data)->attr;
        layer = attr.layer;
        paint = Paint{colour_of(attr.color), 0, false};
        return true;
    }
    case ITEM_TEXT: {
        const ItemAttributes& attr = static_cast<const TextItem*>(node->data)->attr;
        layer = attr.layer;
        paint = Paint{colour_of(attr.color), 0, true};
        return true;
    }
    case ITEM_INSTANCE:
        if (placed_symbol(node) == nullptr) return false;
        layer = static_cast<const InstanceItem*>(node->data)->attr.layer;
        painted = false;
        return true;
    default:
        return false;
    }
}

void SvgWriter::frame_picture() {
    Extents extents;
    extents_reset(extents);
    extents_add_list(drawing_.store.visible_list, extents);
    extents_add_list(drawing_.store.group_list, extents);
    double width = static_cast<double>(extents.max_x) - extents.min_x;
    double height = static_cast<double>(extents.max_y) - extents.min_y;
    if (!(width >= 0.0 && height >= 0.0 && finite(width) && finite(height))) {
        // Nothing with a place in the drawing: an empty picture one unit wide.
        origin_x_ = 0.0;
        origin_y_ = 0.0;
        width = 1.0;
        height = 1.0;
    } else {
        // Coordinates are written from the drawing's lower left corner, so that six digits
        // keep their precision far from the origin.
        origin_x_ = extents.min_x;
        origin_y_ = extents.min_y;
    }
    double side = width > height ? width : height;
    double margin = side > 0.0 ? side * MARGIN : 0.5;
    noise_floor_ = side * RELATIVE_NOISE;
    double box_x = -margin;
    double box_y = -(height + margin);  // y points up: the picture is the drawing mirrored in x
    double box_width = width + 2 * margin;
    double box_height = height + 2 * margin;

    double pixels_wide = options_.width_pixels;
    double pixels_high = options_.height_pixels;
    if (pixels_wide <= 0 && pixels_high <= 0) {
        if (box_width >= box_height) {
            pixels_wide = SVG_DEFAULT_SIZE;
        } else {
            pixels_high = SVG_DEFAULT_SIZE;
        }
    }
    if (pixels_wide <= 0) pixels_wide = std::fmax(1.0, std::round(pixels_high * box_width / box_height));
    if (pixels_high <= 0) pixels_high = std::fmax(1.0, std::round(pixels_wide * box_height / box_width));
    pixels_per_unit_ = std::fmin(pixels_wide / box_width, pixels_high / box_height);

    // Strokes keep their width in pixels however the picture is scaled, and so do their dashes:
    // the patterns are given in pixels at the picture's own size.
    double scale = drawing_.globals.line_style_scale();
    if (!(scale > 0.0 && finite(scale))) scale = 1.0;
    for (int style = 1; style < LINE_STYLE_COUNT; ++style) {
        const LineStylePattern& pattern = line_style_patterns[style];
        std::string& text = dashes_[style];
        for (int i = 0; i < pattern.element_count; ++i) {
            char number[NUMBER_BUFFER_SIZE];
            double length = pattern.elements[i].units * PATTERN_UNIT / scale * pixels_per_unit_;
            if (i > 0) text += ' ';
            text.append(number, format_number(length, number));
        }
    }

    out_.put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n");
    out_.put("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
             " version=\"1.1\" width=\"");
    out_.number(pixels_wide);
    out_.put("\" height=\"");
    out_.number(pixels_high);
    out_.put("\" viewBox=\"");
    out_.number(box_x);
    out_.put(' ');
    out_.number(box_y);
    out_.put(' ');
    out_.number(box_width);
    out_.put(' ');
    out_.number(box_height);
    out_.put("\" xml:space=\"preserve\">\n");
    // The dash patterns as classes, named by line style, so that a run or an item names its
    // pattern in a few bytes.
    out_.put("<style type=\"text/css\">path,circle{vector-effect:non-scaling-stroke}");
    for (int style = 1; style < LINE_STYLE_COUNT; ++style) {
        out_.put("\n.dash-");
        out_.integer(style);
        out_.put("{stroke-dasharray:");
        out_.put(dashes_[style].c_str(), dashes_[style].size());
        out_.put('}');
    }
    out_.put("</style>\n");
    out_.put("<rect x=\"");
    out_.number(box_x);
    out_.put("\" y=\"");
    out_.number(box_y);
    out_.put("\" width=\"");
    out_.number(box_width);
    out_.put("\" height=\"");
    out_.number(box_height);
    out_.put("\" fill=\"");
    put_colour(out_, options_.dark_background ? 0x000000 : 0xFFFFFF);
    out_.put("\"/>\n");
}

void SvgWriter::write() {
    frame_picture();
    out_.put("<g transform=\"scale(1,-1)\" fill=\"none\" stroke-width=\"1\" stroke-linecap=\"round\""
             " stroke-linejoin=\"round\" font-family=\"sans-serif\">\n");
    write_list(drawing_.store.visible_list);
    write_list(drawing_.store.group_list);
    close_runs();
    out_.put("</g>\n");
    in_definitions_ = true;
    write_definitions();
    out_.put("</svg>\n");
    out_.flush();
}

void SvgWriter::open_group(const InstanceItem& group) {
    close_runs();
    out_.put("<g class=\"group\">");
    if (group.name != nullptr && group.name[0] != '\0') {
        out_.put("<title>");
        put_text(out_, group.name, std::strlen(group.name));
        out_.put("</title>");
    }
    out_.put('\n');
}

void SvgWriter::write_list(ItemList list) {
    if (list == nullptr) return;
    // Groups nest to any depth; an explicit stack keeps that off the call stack.
    std::size_t bottom = stack_.size();
    stack_.push_back(Frame{list, list, false});
    while (stack_.size() > bottom) {
        const ItemNode* node = frame_next(stack_.back());
        if (node == nullptr) {
            if (stack_.back().group_element) {
                close_runs();
                out_.put("</g>\n");
                --group_depth_;
            }
            stack_.pop_back();
            continue;
        }
        if (node->data == nullptr) continue;
        if (node_kind(node) == ITEM_INSTANCE) {
            const auto& instance = *static_cast<const InstanceItem*>(node->data);
            if (instance.attr.style != INSTANCE_SYMBOL) {
                if (instance.target == nullptr) continue;
                bool element = group_depth_ < MAX_GROUP_DEPTH;
                if (element) {
                    open_group(instance);
                    ++group_depth_;
                }
                stack_.push_back(Frame{instance.target, instance.target, element});
                continue;
            }
        }
        // Whether the next item of this list joins the run this one opens.
        int layer = 0;
        int next_layer = 0;
        Paint paint{};
        Paint next_paint{};
        bool painted = false;
        bool next_painted = false;
        next_in_run_ = run_of(node, layer, paint, painted) &&
                       run_of(stack_.back().node, next_layer, next_paint, next_painted) && next_layer == layer &&
                       (!next_painted || (painted && next_paint == paint));
        write_item(node);
    }
}

void SvgWriter::write_item(const ItemNode* node) {
    switch (node_kind(node)) {
    case ITEM_LINE: {
        const auto& line = *static_cast<const LineItem*>(node->data);
        write_line(line);
        break;
    }
    case ITEM_ARC: {
        const auto& arc = *static_cast<const ArcItem*>(node->data);
        write_arc(arc);
        break;
    }
    case ITEM_MARKER: {
        const auto& marker = *static_cast<const MarkerItem*>(node->data);
        write_marker(marker);
        break;
    }
    case ITEM_TEXT: {
        const auto& text = *static_cast<const TextItem*>(node->data);
        write_text(text);
        break;
    }
    case ITEM_POLYGON: {
        const auto& polygon = *static_cast<const PolygonItem*>(node->data);
        write_polygon(polygon);
        break;
    }
    case ITEM_INSTANCE: {
        const auto& instance = *static_cast<const InstanceItem*>(node->data);
        if (ItemNode* symbol = placed_symbol(node)) write_use(instance, symbol);
        break;
    }
    default:
        // A symbol definition met in a list is not drawn where it stands.
        break;
    }
}

void SvgWriter::write_line(const LineItem& line) {
    if (!finite(line.x1) || !finite(line.y1) || !finite(line.x2) || !finite(line.y2)) return;
    const Paint paint{colour_of(line.attr.color), line.attr.style, false};
    enter_run(line.attr.layer, &paint);
    out_.put("<path");
    put_run_attributes();
    out_.put(" d=\"M");
    put_x(line.x1);
    out_.put(' ');
    put_y(line.y1);
    out_.put(' ');
    put_x(line.x2);
    out_.put(' ');
    put_y(line.y2);
    out_.put("\"/>\n");
}

void SvgWriter::write_arc(const ArcItem& arc) {
    double cx = arc.cx;
    double cy = arc.cy;
    double radius = arc.radius;
    double start = arc.start_angle;
    double sweep = arc.sweep;
    if (!finite(cx) || !finite(cy) || !finite(radius) || !finite(start) || !finite(sweep)) return;
    const Paint paint{colour_of(arc.attr.color), arc.attr.style, false};
    enter_run(arc.attr.layer, &paint);
    if (std::fabs(sweep) >= TWO_PI) {
        out_.put("<circle");
        put_run_attributes();
        out_.put(" cx=\"");
        put_x(cx);
        out_.put("\" cy=\"");
        put_y(cy);
        out_.put("\" r=\"");
        out_.number(std::fabs(radius));
        out_.put("\"/>\n");
        return;
    }
    // The end points from the signed radius (a negative one puts them opposite), the radii of
    // the arc command from its size; y points up, so a positive sweep is SVG's positive angle.
    double end = start + sweep;
    out_.put("<path");
    put_run_attributes();
    out_.put(" d=\"M");
    put_x(cx + radius * std::cos(start));
    out_.put(' ');
    put_y(cy + radius * std::sin(start));
    out_.put('A');
    out_.number(std::fabs(radius));
    out_.put(' ');
    out_.number(std::fabs(radius));
    out_.put(std::fabs(sweep) > PI ? " 0 1 " : " 0 0 ");
    out_.put(sweep > 0 ? "1 " : "0 ");
    put_x(cx + radius * std::cos(end));
    out_.put(' ');
    put_y(cy + radius * std::sin(end));
    out_.put("\"/>\n");
}

void SvgWriter::write_marker(const MarkerItem& marker) {
    const Placement& place = marker.place;
    double size = place.scale_x;
    double rotation = place.rotation;
    if (!finite(place.x) || !finite(place.y) || !finite(size) || !finite(rotation)) return;
    const Paint paint{colour_of(marker.attr.color), 0, false};
    enter_run(marker.attr.layer, &paint);
    if (size == 0.0) {
        // No size (a DXF POINT read with -x): a dot, as CAD programs show a point. A circle of
        // half a pixel, which its stroke fills; browsers draw no caps of a path without length
        // when strokes do not scale.
        out_.put("<circle");
        put_run_attributes();
        out_.put(" cx=\"");
        put_x(place.x);
        out_.put("\" cy=\"");
        put_y(place.y);
        out_.put("\" r=\"");
        out_.number(0.5 / pixels_per_unit_);
        out_.put("\"/>\n");
        return;
    }
    int shape = marker.attr.style < MARKER_SHAPES ? marker.attr.style : 0;
    marker_used_[shape] = true;
    out_.put("<use");
    put_run_attributes();
    out_.put(" xlink:href=\"#marker-");
    out_.integer(shape);
    out_.put('"');
    double c = rotation == 0.0 ? size : std::cos(rotation) * size;
    double s = rotation == 0.0 ? 0.0 : std::sin(rotation) * size;
    put_matrix(c, s, -s, c, place.x, place.y);
    if (marker_shapes[shape].filled) {
        out_.put(" fill=\"");
        put_colour(out_, colour_of(marker.attr.color));
        out_.put('"');
    }
    out_.put("/>\n");
}

void SvgWriter::write_text(const TextItem& text) {
    if (text.text == nullptr) return;
    const Placement& place = text.place;
    double height = place.scale_y;
    double char_width = place.scale_x;
    double rotation = place.rotation;
    if (!finite(place.x) || !finite(place.y) || !finite(height) || !finite(rotation) || height <= 0.0) return;
    bool fixed_width = finite(char_width) && char_width > 0.0;
    const char* cursor = text.text;
    char justification = *cursor;
    for (int skip = 0; skip < 2 && *cursor != '\0'; ++skip) ++cursor;

    // The lines as the DXF writer cuts them: one per line feed, and one more when the text does
    // not end in one; a carriage return ends a line too.
    std::size_t length = std::strlen(text.text);
    int lines = 0;
    for (const char* c = cursor; *c != '\0'; ++c) lines += *c == '\n' ? 1 : 0;
    if (length == 0 || text.text[length - 1] != '\n') ++lines;
    const char* last_visible = text.text + length;
    while (last_visible > cursor && (last_visible[-1] == '\n' || last_visible[-1] == '\r')) --last_visible;
    if (cursor >= last_visible) return;

    struct Line {
        const char* start;
        std::size_t length;
    };
    // Each line is centred on, or right-aligned with, the first, whose left end is the base point.
    std::size_t first_length = std::strcspn(cursor, "\r\n");
    const char* anchor = nullptr;
    double anchor_x = 0.0;
    if (justification == 'C') {
        anchor = "middle";
        anchor_x = fixed_width ? static_cast<double>(first_length) * char_width / 2 : 0.0;
    } else if (justification == 'R') {
        anchor = "end";
        anchor_x = fixed_width ? static_cast<double>(first_length) * char_width : 0.0;
    }

    const Paint paint{colour_of(text.attr.color), 0, true};
    enter_run(text.attr.layer, &paint);
    out_.put("<text");
    put_run_attributes();
    double c = rotation == 0.0 ? 1.0 : std::cos(rotation);
    double s = rotation == 0.0 ? 0.0 : std::sin(rotation);
    // Glyphs upright in the y-up drawing: the text's own y axis points away from its up direction.
    put_matrix(c, s, s, -c, place.x, place.y);
    out_.put(" font-size=\"");
    out_.number(height / CAP_HEIGHT);
    out_.put('"');
    if (text.attr.style == ITALIC_FONT) out_.put(" font-style=\"italic\"");
    if (anchor != nullptr) {
        out_.put(" text-anchor=\"");
        out_.put(anchor);
        out_.put('"');
    }
    out_.put('>');
    double spacing = height * TEXT_LINE_SPACING;
    for (int line = 0; *cursor != '\0' && (line < lines || cursor < last_visible); ++line) {
        std::size_t count = std::strcspn(cursor, "\r\n");
        if (count > 0) {
            out_.put("<tspan x=\"");
            out_.number(anchor_x);
            out_.put("\" y=\"");
            out_.number(line * spacing);
            out_.put('"');
            if (fixed_width) {
                // Every character is the text's character width wide, whatever the font.
                out_.put(" textLength=\"");
                out_.number(static_cast<double>(count) * char_width);
                out_.put("\" lengthAdjust=\"spacingAndGlyphs\"");
            }
            out_.put('>');
            put_text(out_, cursor, count);
            out_.put("</tspan>");
        }
        cursor += count;
        if (*cursor == '\r' || *cursor == '\n') ++cursor;
    }
    out_.put("</text>\n");
}

void SvgWriter::write_polygon(const PolygonItem& polygon) {
    if (polygon.points == nullptr || polygon.point_count == 0) return;
    for (int i = 0; i < polygon.point_count; ++i) {
        if (!finite(polygon.points[i].x) || !finite(polygon.points[i].y)) return;
    }
    const Paint paint{colour_of(polygon.attr.color), polygon.attr.style, false};
    enter_run(polygon.attr.layer, &paint);
    out_.put("<path");
    put_run_attributes();
    out_.put(" d=\"M");
    for (int i = 0; i < polygon.point_count; ++i) {
        if (i > 0) out_.put(' ');
        put_x(polygon.points[i].x);
        out_.put(' ');
        put_y(polygon.points[i].y);
    }
    if ((polygon.poly_flags & POLY_CLOSED) != 0) out_.put('Z');
    out_.put('"');
    if ((polygon.poly_flags & POLY_FILLED) != 0) {
        out_.put(" fill=\"");
        put_colour(out_, colour_of(polygon.attr.color));
        out_.put('"');
    }
    out_.put("/>\n");
}

void SvgWriter::write_use(const InstanceItem& instance, ItemNode* symbol) {
    // Inside a definition only symbols already written are placed: a symbol that places itself,
    // directly or through others, would make the picture an endless recursion.
    if (in_definitions_ && symbol_of(symbol)->written != SYMBOL_WRITTEN) return;
    Transform t;
    transform_from_placement(instance.place, t);
    if (!finite(t.xx) || !finite(t.xy) || !finite(t.yx) || !finite(t.yy) || !finite(t.tx) || !finite(t.ty)) return;
    enter_run(instance.attr.layer, nullptr);
    out_.put("<use");
    put_run_attributes();
    out_.put(" xlink:href=\"#symbol-");
    out_.integer(symbol_id(symbol));
    out_.put('"');
    put_matrix(t.xx, t.yx, t.xy, t.yy, t.tx, t.ty);
    out_.put("/>\n");
}

void SvgWriter::write_definitions() {
    out_.put("<defs>\n");
    for (int shape = 0; shape < MARKER_SHAPES; ++shape) {
        if (!marker_used_[shape]) continue;
        out_.put("<path id=\"marker-");
        out_.integer(shape);
        out_.put("\" d=\"");
        out_.put(marker_shapes[shape].path);
        out_.put("\"/>\n");
    }
    // Symbol items hold symbol coordinates: nothing is moved to the drawing's corner.
    origin_x_ = 0.0;
    origin_y_ = 0.0;
    // Every symbol the picture places, and every symbol those place (inside their groups too),
    // each once and after the symbols it places.
    SymbolWalkStack stack;
    for (ItemNode* start : wanted_) {
        if (symbol_of(start)->written != 0) continue;
        walk_symbol_dependencies(start, SymbolWalk::IntoGroups, ListOrder::FromHandle, stack, [this](ItemNode* symbol) {
            write_symbol(symbol);
            return true;
        });
    }
    clear_written_marks(drawing_.store.symbol_list);
    out_.put("</defs>\n");
}

void SvgWriter::write_symbol(ItemNode* symbol_node) {
    const SymbolItem& symbol = *symbol_of(symbol_node);
    double side = std::fmax(static_cast<double>(symbol.box.max_x) - symbol.box.min_x,
                            static_cast<double>(symbol.box.max_y) - symbol.box.min_y);
    noise_floor_ = side > 0.0 && finite(side) ? side * RELATIVE_NOISE : RELATIVE_NOISE;
    out_.put("<g id=\"symbol-");
    out_.integer(symbol_id(symbol_node));
    out_.put("\">");
    if (symbol.name != nullptr && symbol.name[0] != '\0') {
        out_.put("<title>");
        put_text(out_, symbol.name, std::strlen(symbol.name));
        out_.put("</title>");
    }
    out_.put('\n');
    write_list(symbol.items);
    close_runs();
    out_.put("</g>\n");
}

}  // namespace

void write_svg(OutputSink& sink, const Drawing& source, const SvgWriteOptions& options) {
    // The writer holds a 64 KiB buffer: it lives on the heap, not on the caller's stack.
    auto writer = std::make_unique<SvgWriter>(sink, source, options);
    writer->write();
}
