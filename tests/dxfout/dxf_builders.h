// Builders for drawings in the global drawing database, and readers of the DXF text written
// from them, shared by the DXF writer's tests.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/streams.h"
#include "dxfout/groups.h"
#include "model/items.h"
#include "model/records.h"
#include "support/test_support.h"

namespace dxf_test {

inline ItemAttributes attrs(int color, int style, int layer = 0) {
    return ItemAttributes{static_cast<std::uint8_t>(layer), static_cast<std::uint8_t>(color),
                          static_cast<std::uint8_t>(style), 0};
}

inline void line(ItemList* list, float x1, float y1, float x2, float y2, int color = 1, int style = 0,
                 int layer = 0) {
    LineItem item{attrs(color, style, layer), x1, y1, x2, y2};
    add_item(list, ITEM_LINE, &item);
}

inline void arc(ItemList* list, float cx, float cy, float radius, float start, float sweep, int color = 1,
                int style = 0) {
    ArcItem item{attrs(color, style), cx, cy, radius, start, sweep};
    add_item(list, ITEM_ARC, &item);
}

inline void marker(ItemList* list, float x, float y, int shape, float size = 0.25f, float rotation = 0.0f,
                   int color = 1) {
    MarkerItem item{attrs(color, shape), Placement{x, y, size, size, rotation, 0.0f}};
    add_item(list, ITEM_MARKER, &item);
}

// text holds the two justification letters first.
inline void text(ItemList* list, const std::string& text, float x, float y, float height = 0.2f,
                 float rotation = 0.0f, int font = 12, int color = 1) {
    TextItem item{attrs(color, font), Placement{x, y, 0.1f, height, rotation, 0.0f},
                  static_cast<std::uint16_t>(text.size()), const_cast<char*>(text.c_str())};
    add_item(list, ITEM_TEXT, &item);
}

inline void polygon(ItemList* list, std::vector<Point> points, bool closed, int color = 1, int style = 0) {
    PolygonItem item{attrs(color, style), {0, 0, 0, 0}, static_cast<std::uint16_t>(closed ? POLY_CLOSED : 0),
                     static_cast<std::uint16_t>(points.size()), points.data()};
    add_item(list, ITEM_POLYGON, &item);
}

// A symbol definition at the end of the symbol list; its items are given as a filled list.
inline ItemNode* symbol(const char* name, ItemList items = nullptr) {
    SymbolItem item{};
    item.items = items;
    item.name = const_cast<char*>(name);
    add_item(&drawing.store.symbol_list, ITEM_SYMBOL, &item);
    return drawing.store.symbol_list;
}

inline void place(ItemList* list, ItemNode* symbol_node, float x = 0.0f, float y = 0.0f, float scale = 1.0f,
                  float rotation = 0.0f) {
    InstanceItem item{attrs(0, INSTANCE_SYMBOL), Placement{x, y, scale, scale, rotation, 0.0f}, symbol_node,
                      static_cast<SymbolItem*>(symbol_node->data)->name, nullptr};
    add_item(list, ITEM_INSTANCE, &item);
}

// A group holding the given members (taken over).
inline void group(ItemList* list, ItemList members, int instance_kind = 1) {
    InstanceItem item{attrs(0, instance_kind), Placement{0, 0, 1, 1, 0, 0}, members, const_cast<char*>("G"),
                      nullptr};
    add_item(list, ITEM_INSTANCE, &item);
}

// The whole DXF file write_dxf produces for the current drawing in the given flavour.
inline std::string write_file(float version = 2.1f) {
    std::string out;
    StringSink sink(out);
    write_dxf(sink, DxfOutOptions{version});
    return out;
}

using Group = std::pair<int, std::string>;

// The groups of a DXF text, in order. Code lines keep their right alignment out of the picture.
inline std::vector<Group> groups_of(const std::string& dxf) {
    std::vector<Group> out;
    std::size_t at = 0;
    while (at < dxf.size()) {
        std::size_t code_end = dxf.find('\n', at);
        std::size_t value_end = dxf.find('\n', code_end + 1);
        if (code_end == std::string::npos || value_end == std::string::npos) break;
        out.emplace_back(std::stoi(dxf.substr(at, code_end - at)), dxf.substr(code_end + 1, value_end - code_end - 1));
        at = value_end + 1;
    }
    return out;
}

// The entities of one section ("BLOCKS", "ENTITIES", "TABLES", "HEADER"), each written as its
// group-0 word followed by " code=value" for its other groups.
inline std::vector<std::string> section_entities(const std::string& dxf, const std::string& section) {
    std::vector<Group> all = groups_of(dxf);
    std::vector<std::string> out;
    bool inside = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Group& g = all[i];
        if (!inside) {
            if (g.first == 2 && g.second == section && i > 0 && all[i - 1].second == "SECTION") inside = true;
            continue;
        }
        if (g.first == 0 && g.second == "ENDSEC") break;
        if (g.first == 0) {
            out.push_back(g.second);
        } else if (!out.empty()) {
            out.back() += " " + std::to_string(g.first) + "=" + g.second;
        }
    }
    return out;
}

}  // namespace dxf_test
