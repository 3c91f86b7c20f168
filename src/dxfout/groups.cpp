#include "dxfout/groups.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/format_real.h"
#include "base/platform.h"
#include "base/pool.h"
#include "dxfout/entities.h"
#include "dxfout/tables.h"
#include "model/extents.h"

namespace {

// Every (color, style) pair of bytes has a slot in the index: the pair's layer number, 0 while
// it is not registered. Registering and looking up cost the same however many pairs exist.
constexpr int PAIR_SLOTS = 256 * 256;

struct LayerRegistry {
    LayerPair* first = nullptr;
    LayerPair* last = nullptr;
    int count = 0;
    std::vector<int> number_of_pair;
};

thread_local LayerRegistry registry;
thread_local constinit bool flavour_21 = true;

// Room for a group code line and for an integer's digits.
constexpr std::size_t CODE_LINE_SIZE = 16;
constexpr std::size_t INT_TEXT_SIZE = 16;
// Strings up to this length are written with their group code in one piece of the buffer.
constexpr std::size_t STRING_IN_PLACE_MAX = 256;

// A group code line as "%3d\n" writes it: right-aligned in three places, longer when it needs
// more (codes 0 to 999 come from a table). Returns the end of what was written.
constexpr auto CODE_LINES = [] {
    std::array<std::array<char, 4>, 1000> lines{};
    for (int code = 0; code < 1000; ++code) {
        auto& line = lines[static_cast<std::size_t>(code)];
        line[0] = code >= 100 ? static_cast<char>('0' + code / 100) : ' ';
        line[1] = code >= 10 ? static_cast<char>('0' + code / 10 % 10) : ' ';
        line[2] = static_cast<char>('0' + code % 10);
        line[3] = '\n';
    }
    return lines;
}();

char* put_code(char* at, int code) {
    if (code >= 0 && code < 1000) {
        std::memcpy(at, CODE_LINES[static_cast<std::size_t>(code)].data(), 4);
        return at + 4;
    }
    char digits[INT_TEXT_SIZE];
    auto result = std::to_chars(digits, digits + sizeof digits, code);
    auto length = static_cast<std::size_t>(result.ptr - digits);
    for (std::size_t pad = length; pad < 3; ++pad) *at++ = ' ';
    std::memcpy(at, digits, length);
    at += length;
    *at++ = '\n';
    return at;
}

}  // namespace

void DxfOutput::put(const char* text, std::size_t length) {
    while (length > 0) {
        if (used_ == BUFFER_SIZE) flush();
        std::size_t room = BUFFER_SIZE - used_;
        std::size_t part = length < room ? length : room;
        std::memcpy(buffer_ + used_, text, part);
        used_ += part;
        text += part;
        length -= part;
    }
}

void DxfOutput::flush() {
    // Write errors are not looked at here: they stay on the sink and show when it is closed.
    if (used_ > 0) sink_.write(buffer_, used_);
    used_ = 0;
}

void write_group_string(DxfOutput& out, int code, const char* text) {
    if (out.discarding()) return;
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length <= STRING_IN_PLACE_MAX) {
        char* at = put_code(out.room(CODE_LINE_SIZE + STRING_IN_PLACE_MAX + 1), code);
        if (length > 0) std::memcpy(at, text, length);
        at += length;
        *at++ = '\n';
        out.commit(at);
        return;
    }
    out.commit(put_code(out.room(CODE_LINE_SIZE), code));
    out.put(text, length);
    out.put('\n');
}

void write_group_int(DxfOutput& out, int code, int value) {
    if (out.discarding()) return;
    char* at = put_code(out.room(CODE_LINE_SIZE + INT_TEXT_SIZE + 1), code);
    at = std::to_chars(at, at + INT_TEXT_SIZE, value).ptr;
    *at++ = '\n';
    out.commit(at);
}

// The value line is "%g": six significant digits, trailing zeros dropped, exponent form below
// 1e-4 and from 1e6.
void write_group_real(DxfOutput& out, int code, double value) {
    if (out.discarding()) return;
    char* at = put_code(out.room(CODE_LINE_SIZE + REAL_TEXT_SIZE + 1), code);
    at += format_real_g6(value, at);
    *at++ = '\n';
    out.commit(at);
}

void write_group_code(DxfOutput& out, int code) {
    if (out.discarding()) return;
    out.commit(put_code(out.room(CODE_LINE_SIZE), code));
}

void write_group_point(DxfOutput& out, int code, Point p) {
    if (out.discarding()) return;
    char* at = put_code(out.room(2 * (CODE_LINE_SIZE + REAL_TEXT_SIZE + 1)), code);
    at += format_real_g6(p.x, at);
    *at++ = '\n';
    at = put_code(at, code + 10);
    at += format_real_g6(p.y, at);
    *at++ = '\n';
    out.commit(at);
}

bool dxf_flavour_21() { return flavour_21; }

const LayerPair* layer_registry() { return registry.first; }

int count_layers() { return registry.count; }

namespace {

// A pair not found in the index: looked up in the list when it has no slot, then registered.
// Kept out of line so that the lookup in layer_for stays a few instructions.
[[gnu::noinline]] int register_pair(int color, int style) {
    bool indexed = color >= 0 && color < 256 && style >= 0 && style < 256;
    if (!indexed) {
        for (const LayerPair* pair = registry.first; pair != nullptr; pair = pair->next) {
            if (pair->color == color && pair->style == style) return pair->number;
        }
    }
    LayerPair* pair = pool_new<LayerPair>();
    pair->next = nullptr;
    pair->color = static_cast<std::int16_t>(color);
    pair->style = static_cast<std::int16_t>(style);
    pair->number = ++registry.count;
    if (registry.last == nullptr) {
        registry.first = pair;
    } else {
        registry.last->next = pair;
    }
    registry.last = pair;
    if (indexed) {
        if (registry.number_of_pair.empty()) registry.number_of_pair.assign(PAIR_SLOTS, 0);
        registry.number_of_pair[static_cast<std::size_t>(color * 256 + style)] = pair->number;
    }
    return pair->number;
}

}  // namespace

int layer_for(int color, int style) {
    // Color and style in 0..255 have a slot; the index exists once a pair was registered.
    auto c = static_cast<unsigned>(color);
    auto s = static_cast<unsigned>(style);
    if ((c | s) < 256u && !registry.number_of_pair.empty()) {
        int number = registry.number_of_pair[c * 256u + s];
        if (number != 0) return number;
    }
    return register_pair(color, style);
}

void write_common_groups(DxfOutput& out, int color, int style, int layer) {
    if (flavour_21) {
        // Registration happens on the dry run too: that is what the dry run is for.
        int number = layer_for(color, style);
        write_group_int(out, 8, number);
        return;
    }
    write_group_int(out, 8, layer);
    write_group_int(out, 6, style);
    write_group_int(out, 62, color);
}

void register_layers(const ItemStore& store) {
    // Symbols register only the pair (0, 0), and only when some symbol is in use; walking their
    // instances first would register nothing else.
    bool any_used = false;
    walk_list_from_handle(store.symbol_list, [&](const ItemNode* node) {
        if (node_kind(node) == ITEM_SYMBOL && static_cast<const SymbolItem*>(node->data)->use_count != 0)
            any_used = true;
    });
    if (any_used) layer_for(0, 0);

    auto register_item = [](const ItemNode* node) {
        switch (node_kind(node)) {
        case ITEM_LINE: {
            const auto* item = static_cast<const LineItem*>(node->data);
            layer_for(item->attr.color, item->attr.style);
            break;
        }
        case ITEM_ARC: {
            const auto* item = static_cast<const ArcItem*>(node->data);
            layer_for(item->attr.color, item->attr.style);
            break;
        }
        case ITEM_POLYGON: {
            const auto* item = static_cast<const PolygonItem*>(node->data);
            layer_for(item->attr.color, item->attr.style);
            break;
        }
        case ITEM_MARKER:
            layer_for(static_cast<const MarkerItem*>(node->data)->attr.color, 0);
            break;
        case ITEM_TEXT:
            layer_for(static_cast<const TextItem*>(node->data)->attr.color, 0);
            break;
        default:
            layer_for(0, 0);
            break;
        }
    };
    walk_list_from_handle(store.visible_list, register_item);
    walk_list_from_handle(store.group_list, register_item);
    walk_list_from_handle(store.masked_list, register_item);
}

void write_header_section(DxfOutput& out, const ItemStore& store) {
    Extents extents;
    extents_reset(extents);
    extents_add_list(store.visible_list, extents);
    extents_add_list(store.group_list, extents);
    write_group_string(out, 0, "SECTION");
    write_group_string(out, 2, "HEADER");
    write_group_string(out, 9, "$EXTMAX");
    write_group_real(out, 10, extents.max_x);
    write_group_real(out, 20, extents.max_y);
    write_group_string(out, 9, "$EXTMIN");
    write_group_real(out, 10, extents.min_x);
    write_group_real(out, 20, extents.min_y);
    write_group_string(out, 0, "ENDSEC");
}

void write_dxf(OutputSink& sink, const DxfOutOptions& options) {
    flavour_21 = options.flavour_21();
    const ItemStore& store = drawing.store;
    if (flavour_21) {
        register_layers(store);
        // Pairs met only inside symbols or groups get their numbers in the order the writer
        // meets them; meeting them once now, in a dry run, lets the LAYER table list them too.
        NullSink nowhere;
        DxfOutput dry_run(nowhere);
        write_blocks_and_entities(dry_run, store);
    }
    DxfOutput out(sink);
    write_header_section(out, store);
    write_tables_section(out);
    write_blocks_and_entities(out, store);
    write_group_string(out, 0, "EOF");
    out.flush();
}

void dxfout_begin_conversion() {
    // Registry entries are pool blocks, released with the pool.
    registry = LayerRegistry{};
    flavour_21 = true;
    entities_begin_conversion();
}
