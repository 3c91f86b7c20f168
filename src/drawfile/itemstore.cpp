/*
 * Converts the store name and the four item lists between file records and model nodes. A list is
 * a run of records, each led by a 16-bit kind, and a zero closes it. Groups and symbols hold
 * further lists, so the list and item functions call each other through the record functions.
 * Reading branches on drawfile_state.format_version; writing uses the version 300 layout. A record
 * reader returns 1 even after a failure, and the next read_item sees the recorded failure and
 * stops the list. Symbols have to precede the instances that place them.
 */
#include "drawfile/itemstore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "drawfile/binio.h"
#include "drawfile/framing.h"
#include "model/extents.h"
#include "model/items.h"
#include "model/walks.h"

namespace {

// Line records keep their compression mode in the top two bits of style.
constexpr std::uint8_t LINE_MODE_MASK = 0xC0;
constexpr std::uint8_t LINE_VERTICAL = 0x40;    // only y2 stored; x2 = x1
constexpr std::uint8_t LINE_HORIZONTAL = 0x80;  // only x2 stored; y2 = y1 (0xC0 reads the same)

constexpr std::size_t TEXT_KEPT = TEXT_BUFFER_SIZE - 1;
// Bytes found only in version 100 records. The model keeps nothing of them, but they must be
// skipped or the fields after them are read from the wrong place.
constexpr std::size_t VERSION_100_TEXT_SPARE = 4;
constexpr std::size_t VERSION_100_INSTANCE_SPARE = 12;
constexpr std::size_t VERSION_100_SYMBOL_SPARE_BEFORE = 4;
constexpr std::size_t VERSION_100_SYMBOL_SPARE_AFTER = 12;
// Attributes 4, poly_spare 4, flags 2, point count 2 and 4 unused bytes; the points follow.
constexpr std::size_t POLYGON_HEAD_SIZE = 16;
constexpr double VERSION_100_WIDTH_RATIO = 0.6;

std::int16_t version() { return drawfile_state.format_version; }

// Guards both reading and writing. Zero must stay outside the set because it ends a list, and
// read_item treats a kind that passes here but has no case of its own as a symbol.
bool is_item_kind(std::uint16_t word) {
    switch (word) {
    case ITEM_LINE:
    case ITEM_ARC:
    case ITEM_MARKER:
    case ITEM_TEXT:
    case ITEM_POLYGON:
    case ITEM_INSTANCE:
    case ITEM_SYMBOL:
        return true;
    default:
        return false;
    }
}

void release(void* block) {
    if (block != nullptr) pool_free(block);
}

SymbolItem* symbol_of(ItemNode* node) { return static_cast<SymbolItem*>(node->data); }

// The symbol list's index while read_item_store runs: every symbol instance of a file looks up
// its symbol, and a walk of the list for each would make reading quadratic.
thread_local constinit SymbolIndex* symbol_index = nullptr;

// Without an index, as when read_item_list is called outside read_item_store, the list itself is
// searched.
ItemNode* lookup_symbol(const char* name) {
    if (symbol_index != nullptr) return symbol_index->find(name);
    return find_symbol(drawing.store.symbol_list, name);
}

// ---- Reading -------------------------------------------------------------------------------

bool read_attributes(FileReader& in, ItemAttributes& attr) {
    std::uint8_t raw[4];
    if (!in.bytes(raw, sizeof raw)) return false;
    attr = ItemAttributes{raw[0], raw[1], raw[2], raw[3]};
    return true;
}

// Six floats, or in version 100 x, y, one size for both scales, and the rotation.
void read_placement(FileReader& in, Placement& place) {
    // Results are not checked here: a failed read is recorded, and the callers test in.failed()
    // once before they use the record.
    in.f32(place.x);
    in.f32(place.y);
    if (version() == 100) {
        in.f32(place.scale_x);
        place.scale_y = place.scale_x;
        in.f32(place.rotation);
        place.slant = 0.0f;
        return;
    }
    in.f32(place.scale_x);
    in.f32(place.scale_y);
    in.f32(place.rotation);
    in.f32(place.slant);
}

// A name string (an instance's or a symbol's); one the file cuts off is a read error.
char* read_name(FileReader& in) {
    char* name = read_string_copy(in);
    if (name == nullptr) in.record_failure();
    return name;
}

// The note field: a 16-bit n and n bytes, the note and its NUL; note stays null for n = 0. The
// copy always ends in a NUL, whatever the n bytes hold. Returns false when the file ends inside
// the field. Without memory for the note the item goes on without it, but the lists end.
bool read_note(FileReader& in, char*& note) {
    std::uint16_t n = 0;
    if (!in.u16(n)) return false;
    if (n == 0) return true;
    // Checked before allocating, so a count larger than the rest of the file costs no memory where
    // the source can tell.
    if (!in.has_bytes(n)) return in.skip(n);  // fails: the file ends inside the note
    note = static_cast<char*>(pool_alloc(std::size_t{n} + 1));
    if (note == nullptr) {
        error_hook("!!!! No room for symbol note...ignoring it.");
        in.record_failure();
        return in.skip(n);
    }
    if (!in.bytes(note, n)) {
        // Cleared as well as freed, because the callers release the note field at their end and
        // would free the block twice.
        pool_free(note);
        note = nullptr;
        return false;
    }
    return true;
}

// Returns 1 even when the item could not be added; the recorded failure ends the list at the next
// read_item. The callers free their names, notes and points afterwards, so the added item must not
// depend on those blocks.
int add_or_fail(FileReader& in, ItemList* list, ItemKind kind, const void* record) {
    if (add_item(list, kind, record) == 0) in.record_failure();
    return 1;
}

int read_line_record(FileReader& in, ItemList* list) {
    LineItem line{};
    read_attributes(in, line.attr);
    in.f32(line.x1);
    in.f32(line.y1);
    // A style of 0x43 gives mode 0x40, a vertical line, and leaves 0x03 as the style. The model
    // does not keep the mode, because the writer works it out again from the end points.
    std::uint8_t mode = line.attr.style & LINE_MODE_MASK;
    if (mode == 0) {
        in.f32(line.x2);
        in.f32(line.y2);
    } else {
        line.attr.style = static_cast<std::uint8_t>(line.attr.style & ~LINE_MODE_MASK);
        if (mode == LINE_VERTICAL) {
            line.x2 = line.x1;
            in.f32(line.y2);
        } else {
            line.y2 = line.y1;
            in.f32(line.x2);
        }
    }
    // A line with a missing field is dropped whole; stopping the list is left to the next
    // read_item.
    if (in.failed()) return 1;
    return add_or_fail(in, list, ITEM_LINE, &line);
}

int read_arc_record(FileReader& in, ItemList* list) {
    ArcItem arc{};
    read_attributes(in, arc.attr);
    for (float* field : {&arc.cx, &arc.cy, &arc.radius, &arc.start_angle, &arc.sweep}) in.f32(*field);
    if (in.failed()) return 1;
    return add_or_fail(in, list, ITEM_ARC, &arc);
}

int read_marker_record(FileReader& in, ItemList* list) {
    MarkerItem marker{};
    read_attributes(in, marker.attr);
    read_placement(in, marker.place);
    if (in.failed()) return 1;
    return add_or_fail(in, list, ITEM_MARKER, &marker);
}

int read_text_record(FileReader& in, ItemList* list) {
    TextItem text{};
    read_attributes(in, text.attr);
    read_placement(in, text.place);
    std::uint16_t stored_length = 0;
    in.u16(stored_length);
    if (version() == 100) {
        // The one stored size is the height; the width follows from it.
        text.place.scale_x = static_cast<float>(VERSION_100_WIDTH_RATIO * text.place.scale_x);
        in.skip(VERSION_100_TEXT_SPARE);
    }
    if (in.failed()) return 1;
    char* buffer = drawfile_state.text_buffer;
    // A text of exactly 4096 characters takes the lower branch and fills the 4097-byte buffer
    // together with its NUL. Of 5000 characters, 4096 are read and 905 bytes passed over, the NUL
    // included.
    if (stored_length > TEXT_KEPT) {
        // Only the first 4096 characters are kept; the rest and the NUL are passed over.
        if (!in.bytes(buffer, TEXT_KEPT)) return 1;
        buffer[TEXT_KEPT] = '\0';
        text.length = static_cast<std::uint16_t>(TEXT_KEPT);
        if (!in.skip(std::size_t{stored_length} - TEXT_KEPT + 1)) return 1;
    } else {
        if (!in.bytes(buffer, std::size_t{stored_length} + 1)) return 1;
        buffer[stored_length] = '\0';  // the text ends after L characters even without its NUL
        text.length = stored_length;
    }
    text.text = buffer;
    return add_or_fail(in, list, ITEM_TEXT, &text);
}

// Versions 100 and 200 pack the polygon flags into the high bits of the word.
std::uint16_t unpack_poly_flags(std::uint16_t packed) {
    std::uint16_t flags = 0;
    // Bits 15 to 12 become bits 0 to 3, in reverse order.
    for (int bit = 0; bit < 4; ++bit) {
        if (packed & (1u << (15 - bit))) flags = static_cast<std::uint16_t>(flags | (1u << bit));
    }
    // Bits 8 to 11 become bits 4 to 7 and the low byte is dropped: 0x8300 unpacks to 0x31.
    return static_cast<std::uint16_t>(flags | ((packed >> 8) & 0x0F) << 4);
}

int read_polygon_record(FileReader& in, ItemList* list) {
    PolygonItem polygon{};
    std::uint8_t head[POLYGON_HEAD_SIZE];
    if (!in.bytes(head, sizeof head)) return 1;
    polygon.attr = ItemAttributes{head[0], head[1], head[2], head[3]};
    std::memcpy(polygon.poly_spare, head + 4, sizeof polygon.poly_spare);
    std::uint16_t flags = get_u16(head + 8);
    polygon.poly_flags = version() == 300 ? flags : unpack_poly_flags(flags);
    polygon.point_count = get_u16(head + 10);  // the 4 bytes at offset 12 mean nothing

    const std::size_t point_bytes = std::size_t{polygon.point_count} * 8;
    // The limit keeps point_bytes within the raw array below. The failure is recorded before the
    // skip, so the list ends here even when the points can be passed over.
    if (polygon.point_count > MAX_POLYGON_POINTS) {
        error_hook("!!!! Polygon has to many coords...ignoring them.");
        in.record_failure();
        in.skip(point_bytes);
        return 1;
    }
    // A polygon without points asks the pool for 0 bytes and gets none.
    auto* points = static_cast<Point*>(pool_alloc(point_bytes));
    if (points == nullptr) {
        error_hook("!!!! Not enough memory for polygon coords...ignoring them.");
        in.record_failure();
        return 1;
    }
    std::uint8_t raw[MAX_POLYGON_POINTS * 8];
    // The bytes go through raw so that get_f32 assembles each coordinate whatever the machine's
    // byte order; point i starts at 8 * i.
    if (in.bytes(raw, point_bytes)) {
        for (std::size_t i = 0; i < polygon.point_count; ++i) {
            points[i] = Point{get_f32(raw + 8 * i), get_f32(raw + 8 * i + 4)};
        }
        polygon.points = points;
        add_or_fail(in, list, ITEM_POLYGON, &polygon);
    }
    pool_free(points);
    return 1;
}

// Reads a placed symbol or a group, told apart by the style byte. Once the name has been read
// there is no early return, so the name and note are released on every path.
int read_instance_record(FileReader& in, ItemList* list, int depth) {
    InstanceItem instance{};
    read_attributes(in, instance.attr);
    read_placement(in, instance.place);
    if (version() == 100) in.skip(VERSION_100_INSTANCE_SPARE);
    if (in.failed()) return 1;
    instance.name = read_name(in);
    // The note is read only when the name was, and only in version 300; in older files an instance
    // has no such field.
    bool add = instance.name != nullptr && (version() != 300 || read_note(in, instance.note));
    if (add && instance.attr.style == INSTANCE_SYMBOL) {
        // The symbol's name follows; the instance's own name is the one looked up.
        if (read_string(in) == 0) {
            in.record_failure();
            add = false;
        } else {
            instance.target = lookup_symbol(instance.name);
            if (instance.target == nullptr) {
                // An unknown symbol costs only this instance: its record has been consumed and no
                // failure is recorded, so the list goes on.
                error_hook(format_message("!!!! Symbol \"%s\" not defined...ignoring it.", instance.name));
                add = false;
            }
        }
    } else if (add) {
        ItemList group = nullptr;
        // The result is ignored, so a group cut short by a failure is still added with the items
        // read until then.
        read_item_list(in, &group, depth + 1);
        instance.target = group;
    }
    if (add) add_or_fail(in, list, ITEM_INSTANCE, &instance);
    release(instance.name);
    release(instance.note);
    return 1;
}

int read_symbol_record(FileReader& in, ItemList* list, int depth) {
    SymbolItem symbol{};
    if (version() == 100) in.skip(VERSION_100_SYMBOL_SPARE_BEFORE);
    for (float* field : {&symbol.box.min_x, &symbol.box.min_y, &symbol.box.max_x, &symbol.box.max_y}) in.f32(*field);
    if (version() == 100) in.skip(VERSION_100_SYMBOL_SPARE_AFTER);
    if (in.failed()) return 1;
    symbol.name = read_name(in);
    // Unlike an instance, a symbol has its note from version 200 on.
    if (symbol.name != nullptr && (version() == 100 || read_note(in, symbol.note))) {
        read_item_list(in, &symbol.items, depth + 1);
        if (version() != 300) {
            // Older files get their boxes recomputed; a symbol with nothing to measure gets 0, 0, 0, 0.
            extents_reset(symbol.box);
            extents_add_list(symbol.items, symbol.box);
            if (symbol.box.min_x > symbol.box.max_x) symbol.box = Extents{0.0f, 0.0f, 0.0f, 0.0f};
        }
        // Added only after its items are read, so an instance inside it cannot find the symbol it
        // is part of.
        add_or_fail(in, list, ITEM_SYMBOL, &symbol);
    }
    release(symbol.name);
    release(symbol.note);
    return 1;
}

// ---- Writing -------------------------------------------------------------------------------

void write_attributes(FileWriter& out, const ItemAttributes& attr, std::uint8_t style) {
    // The style is passed separately because a line stores its mode in that byte.
    const std::uint8_t raw[4] = {attr.layer, attr.color, style, attr.attr_spare};
    out.bytes(raw, sizeof raw);
}

void write_placement(FileWriter& out, const Placement& place) {
    for (float field : {place.x, place.y, place.scale_x, place.scale_y, place.rotation, place.slant}) out.f32(field);
}

void write_line_record(FileWriter& out, const LineItem& line) {
    // Equal x is tested first, so a line whose ends coincide is stored as vertical. Only exact
    // equality counts, since the reader copies the coordinate. For a line from (5, 1) to (5, 9),
    // the coordinates written are 5, 1 and 9.
    std::uint8_t mode = line.x1 == line.x2 ? LINE_VERTICAL : line.y1 == line.y2 ? LINE_HORIZONTAL : 0;
    write_attributes(out, line.attr, static_cast<std::uint8_t>((line.attr.style & ~LINE_MODE_MASK) | mode));
    out.f32(line.x1);
    out.f32(line.y1);
    if (mode == 0) {
        out.f32(line.x2);
        out.f32(line.y2);
    } else {
        out.f32(mode == LINE_VERTICAL ? line.y2 : line.x2);
    }
}

// A text that is blank from its third character on keeps only its two justification letters.
void shorten_blank_text(TextItem& text) {
    // A shorter text has no third character to look at. The cut is made in the drawing itself, not
    // just in the file: "AB", two blanks and a newline become "AB" with length 2.
    if (text.text == nullptr || std::strlen(text.text) < 2) return;
    for (const char* c = text.text + 2; *c != '\0'; ++c) {
        if (*c != ' ' && *c != '\n') return;
    }
    text.text[2] = '\0';
    text.length = 2;
}

void write_text_record(FileWriter& out, TextItem& text) {
    shorten_blank_text(text);
    const char* string = text.text != nullptr ? text.text : "";
    // The stored length always matches the bytes that follow it.
    std::size_t length = std::min<std::size_t>(std::strlen(string), 0xFFFF);
    write_attributes(out, text.attr, text.attr.style);
    write_placement(out, text.place);
    out.u16(static_cast<std::uint16_t>(length));
    out.bytes(string, length);
    out.u8(0);
}

void write_polygon_record(FileWriter& out, const PolygonItem& polygon) {
    // Without a points array the count is written as 0, so that it matches the points that follow.
    std::uint16_t count = polygon.points != nullptr ? polygon.point_count : 0;
    write_attributes(out, polygon.attr, polygon.attr.style);
    out.bytes(polygon.poly_spare, sizeof polygon.poly_spare);
    // Written as the model holds them, in the version 300 form; flags from older files were
    // unpacked on reading.
    out.u16(polygon.poly_flags);
    out.u16(count);
    out.zeros(4);
    for (std::size_t i = 0; i < count; ++i) {
        out.f32(polygon.points[i].x);
        out.f32(polygon.points[i].y);
    }
}

void write_instance_record(FileWriter& out, const ItemNode* node) {
    const auto& instance = *static_cast<const InstanceItem*>(node->data);
    const char* name = instance.name != nullptr ? instance.name : "";
    write_attributes(out, instance.attr, instance.attr.style);
    write_placement(out, instance.place);
    out.string(name);
    out.counted_string(instance.note);
    if (instance.attr.style == INSTANCE_SYMBOL) {
        ItemNode* symbol = placed_symbol(node);
        const char* symbol_name = symbol != nullptr ? symbol_of(symbol)->name : nullptr;
        // The reader expects a second string here, so the instance's own name stands in when the
        // symbol or its name is missing.
        out.string(symbol_name != nullptr ? symbol_name : name);
    } else {
        write_item_list(out, instance.target);
    }
}

void write_symbol_record(FileWriter& out, const SymbolItem& symbol) {
    for (float field : {symbol.box.min_x, symbol.box.min_y, symbol.box.max_x, symbol.box.max_y}) out.f32(field);
    out.string(symbol.name != nullptr ? symbol.name : "");
    out.counted_string(symbol.note);
    write_item_list(out, symbol.items);
}

}  // namespace

int read_item(FileReader& in, ItemList* list, int depth) {
    if (in.failed()) return ITEM_AFTER_ERROR;
    std::uint16_t kind = 0;
    // A file that ends here gives the same result as the zero terminator. Only in.failed() tells
    // the two apart, which is why read_item_store tests it after each list.
    if (!in.u16(kind) || kind == 0) return ITEM_END_OF_LIST;
    if (!is_item_kind(kind)) {
        error_hook("!!!! Drawing load read error.");
        in.record_failure();
        return ITEM_BAD_KIND;
    }
    switch (kind) {
    case ITEM_LINE:
        return read_line_record(in, list);
    case ITEM_ARC:
        return read_arc_record(in, list);
    case ITEM_MARKER:
        return read_marker_record(in, list);
    case ITEM_TEXT:
        return read_text_record(in, list);
    case ITEM_POLYGON:
        return read_polygon_record(in, list);
    case ITEM_INSTANCE:
        return read_instance_record(in, list, depth);
    default:
        return read_symbol_record(in, list, depth);
    }
}

int read_item_list(FileReader& in, ItemList* list, int depth) {
    if (in.failed()) return 0;
    // Nested lists are read by recursion, so the limit bounds the call stack. A list at depth 1000
    // is still read; one at 1001 is a failure that ends the lists around it too.
    if (depth > MAX_LIST_DEPTH) {
        error_hook("!!!! Drawing load read error.");
        in.record_failure();
        return ITEM_BAD_KIND;
    }
    int result;
    do {
        result = read_item(in, list, depth);
    } while (result > 0);
    return result;
}

int read_item_store(FileReader& in) {
    in.clear_failure();
    ItemStore& store = drawing.store;
    release(store.store_name);
    store.store_name = read_string_copy(in);
    if (store.store_name == nullptr) {
        // An empty name stands in for the one the file cut off. The recorded failure then stops
        // the symbol list at once, and 0 is returned.
        store.store_name = pool_strdup("");
        in.record_failure();
    }
    struct Section {
        ItemList* list;
        const char* failure;
    };
    // Symbols come first because instances in the other lists are tied to them by lookup_symbol as
    // they are read.
    const Section sections[] = {
        {&store.symbol_list, "!!!! Fatal error reading symbol list."},
        {&store.visible_list, "!!!! Fatal error reading visible list."},
        {&store.group_list, "!!!! Fatal error reading group list."},
        {&store.masked_list, "!!!! Fatal error reading masked list."},
    };
    SymbolIndex index(store.symbol_list);
    // Withdrawn however the reading ends, the abort of a run included.
    struct IndexInUse {
        // The pointer refers to a local of this call. in_use is declared after index and so is
        // destroyed first, which clears the pointer before it could dangle.
        explicit IndexInUse(SymbolIndex& in_use) { symbol_index = &in_use; }
        ~IndexInUse() { symbol_index = nullptr; }
        IndexInUse(const IndexInUse&) = delete;
        IndexInUse& operator=(const IndexInUse&) = delete;
    } in_use(index);
    for (const Section& section : sections) {
        read_item_list(in, section.list, 0);
        if (in.failed()) {
            error_hook(section.failure);
            return 0;
        }
    }
    return 1;
}

int write_item(FileWriter& out, ItemNode* node) {
    const ItemKind kind = node_kind(node);
    // Tested before the kind is written, so a rejected node leaves no bytes in the file; the
    // result is 1 and the list goes on.
    if (!is_item_kind(kind) || node->data == nullptr) {
        error_hook("!!!! Attempting to write invalid item type.");
        return 1;
    }
    out.u16(kind);
    switch (kind) {
    case ITEM_LINE:
        write_line_record(out, *static_cast<const LineItem*>(node->data));
        break;
    case ITEM_ARC: {
        const auto& arc = *static_cast<const ArcItem*>(node->data);
        write_attributes(out, arc.attr, arc.attr.style);
        for (float field : {arc.cx, arc.cy, arc.radius, arc.start_angle, arc.sweep}) out.f32(field);
        break;
    }
    case ITEM_MARKER: {
        const auto& marker = *static_cast<const MarkerItem*>(node->data);
        write_attributes(out, marker.attr, marker.attr.style);
        write_placement(out, marker.place);
        break;
    }
    case ITEM_TEXT:
        write_text_record(out, *static_cast<TextItem*>(node->data));
        break;
    case ITEM_POLYGON:
        write_polygon_record(out, *static_cast<const PolygonItem*>(node->data));
        break;
    case ITEM_INSTANCE:
        write_instance_record(out, node);
        break;
    case ITEM_SYMBOL:
        write_symbol_record(out, *symbol_of(node));
        break;
    }
    return out.failed() ? -1 : 1;
}

int write_item_list(FileWriter& out, ItemList list) {
    for_each_node(list, [&out](ItemNode* node) {
        if (!out.failed()) write_item(out, node);
    });
    // Even an empty list needs this zero, as read_item_list reads on until it meets one.
    out.u16(0);
    return out.failed() ? -1 : 1;
}

int write_symbol_list(FileWriter& out, ItemList list) {
    SymbolWalkStack stack;
    for_each_node(list, [&out, &stack](ItemNode* node) {
        if (out.failed()) return;
        if (node_kind(node) != ITEM_SYMBOL || node->data == nullptr) {
            write_item(out, node);  // not a symbol: kept in its place
            return;
        }
        const SymbolItem* symbol = symbol_of(node);
        // Passes over a symbol already written ahead of one that places it, and one that
        // symbol_in_use turns down.
        if (symbol->written != 0 || !symbol_in_use(symbol)) return;
        // Each symbol after every not yet written symbol it places (not looking into groups).
        walk_symbol_dependencies(node, SymbolWalk::SkipGroups, ListOrder::FromFirst, stack, [&out](ItemNode* done) {
            // If A places B and the list holds A, then B, B is written first, so that it is
            // defined when the instance in A is looked up on reading.
            write_item(out, done);
            return !out.failed();
        });
    });
    // Marks left standing would keep these symbols out of the next file written.
    clear_written_marks(list);
    out.u16(0);
    return out.failed() ? -1 : 1;
}

// The lists carry no label, only their terminators, so name and lists must keep the order in which
// read_item_store takes them.
int write_item_store(FileWriter& out) {
    const ItemStore& store = drawing.store;
    out.string(store.store_name != nullptr ? store.store_name : "");
    write_symbol_list(out, store.symbol_list);
    write_item_list(out, store.visible_list);
    write_item_list(out, store.group_list);
    write_item_list(out, store.masked_list);
    return out.failed() ? -1 : 1;
}
