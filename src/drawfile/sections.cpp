/*
 * Moves the statistics, globals, view names and name lists between the global drawing object and a
 * file's byte stream. The fields are not labelled in the file, so each reader and its writer
 * depend on the same order and widths, and a change to one needs the same change in the other.
 * Readers clear the failure state, read on, and test it once at the end; the format version in
 * drawfile_state selects the older layouts. The writers take no version and produce a single
 * layout. The statistics must be computed before they are written, because write_stats only copies
 * what drawing.stats holds.
 */
#include "drawfile/sections.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "drawfile/binio.h"
#include "drawfile/framing.h"
#include "model/items.h"

namespace {

// Seven rows of 10 bytes and two 4-byte totals make 78, which leaves 6 for the spare bytes.
constexpr std::size_t STATS_SIZE = 84;
constexpr int STATS_ROWS = 7;
constexpr int DOUBLES_BEFORE_EXTRA_BYTE = 11;
constexpr int VERSION_100_VIEWS = 8;

// Counts the closing NUL, so "AB" takes 3 bytes; a null pointer counts 1, the same as an empty
// string.
std::uint32_t string_bytes(const char* text) {
    return text == nullptr ? 1u : static_cast<std::uint32_t>(std::strlen(text) + 1);
}

// Decodes by offset instead of copying a struct, since a row is 4 + 4 + 2 bytes in the file with
// no padding. The caller must supply all STATS_SIZE bytes.
void decode_stats(const std::uint8_t* at, FileStats& stats) {
    for (KindStats& row : stats.kinds) {
        row.count = get_u32(at);
        row.bytes = get_u32(at + 4);
        row.record_size = get_i16(at + 8);
        at += 10;
    }
    // The loop has moved at past the rows, so it now points 70 bytes in.
    stats.total_count = get_u32(at);
    stats.total_bytes = get_u32(at + 4);
    std::memcpy(stats.spare, at + 8, sizeof stats.spare);
}

}  // namespace

// During the walk a row's bytes hold only the variable part, such as strings and points; the fixed
// part is added once the counts are final. A row with record size 20, 3 items and 10 string bytes
// ends at 3 * 20 + 10 = 70. The spare bytes keep their old content.
void compute_stats() {
    FileStats& stats = drawing.stats;
    for (int row = 0; row < STATS_ROWS; ++row) {
        stats.kinds[row].count = 0;
        stats.kinds[row].bytes = 0;
        stats.kinds[row].record_size = STATS_RECORD_SIZES[row];
    }
    stats.total_count = 0;
    stats.total_bytes = 0;

    // Lists still to count: the four of the store, and the items of each symbol met on the way.
    const ItemStore& store = drawing.store;
    std::vector<ItemList> pending = {store.symbol_list, store.visible_list, store.group_list, store.masked_list};
    while (!pending.empty()) {
        // Copied out before the pop, because the push_back for a symbol may reallocate the vector
        // while this list is still being walked.
        ItemList list = pending.back();
        pending.pop_back();
        for_each_node(list, [&](ItemNode* node) {
            // The row is the lowest kind bit.
            unsigned kind = node->kind & ITEM_KIND_MASK;
            // Without a kind bit countr_zero would give 32, far beyond the seven rows. The return
            // leaves only the lambda, so the walk goes on with the next node.
            if (kind == 0) return;
            int row_index = std::countr_zero(kind);
            KindStats& row = stats.kinds[row_index];
            ++row.count;
            switch (1u << row_index) {
            case ITEM_TEXT:
                row.bytes += string_bytes(static_cast<const TextItem*>(node->data)->text);
                break;
            case ITEM_POLYGON:
                // Each point counts 8 bytes.
                row.bytes += 8u * static_cast<const PolygonItem*>(node->data)->point_count;
                break;
            case ITEM_INSTANCE: {
                const auto* instance = static_cast<const InstanceItem*>(node->data);
                row.bytes += string_bytes(instance->name);
                // A missing note adds nothing, whereas a missing name still counts its 1 byte.
                if (instance->note != nullptr) row.bytes += string_bytes(instance->note);
                break;
            }
            case ITEM_SYMBOL: {
                const auto* symbol = static_cast<const SymbolItem*>(node->data);
                row.bytes += string_bytes(symbol->name);
                if (symbol->note != nullptr) row.bytes += string_bytes(symbol->note);
                // The contents are counted here, where the symbol itself is listed; an instance
                // adds only its own strings, however many instances there are.
                pending.push_back(symbol->items);
                break;
            }
            default:
                break;
            }
        });
    }

    for (KindStats& row : stats.kinds) {
        row.bytes += static_cast<std::uint32_t>(row.record_size) * row.count;
        stats.total_count += row.count;
        stats.total_bytes += row.bytes;
    }
}

int read_stats(FileReader& in) {
    in.clear_failure();
    // Version 100 files have no statistics section: nothing is consumed and drawing.stats stays as
    // it was.
    if (drawfile_state.format_version == 100) return 1;
    std::uint8_t raw[STATS_SIZE];
    // Decoding waits for the whole block, so a short file does not leave half-replaced statistics.
    if (in.bytes(raw, sizeof raw)) decode_stats(raw, drawing.stats);
    if (in.failed()) {
        error_hook("!!!! Fatal error reading file stats.");
        return 0;
    }
    return 1;
}

int write_stats(FileWriter& out) {
    const FileStats& stats = drawing.stats;
    for (const KindStats& row : stats.kinds) {
        out.u32(row.count);
        out.u32(row.bytes);
        out.i16(row.record_size);
    }
    out.u32(stats.total_count);
    out.u32(stats.total_bytes);
    out.bytes(stats.spare, sizeof stats.spare);
    return out.failed() ? -1 : 1;
}

// Values go straight into the drawing, so when a read fails part way the fields before it have
// already been replaced.
int read_globals(FileReader& in) {
    in.clear_failure();
    DrawingGlobals& g = drawing.globals;
    const std::int16_t version = drawfile_state.format_version;
    for (std::uint8_t* field : {&g.current_color, &g.current_layer, &g.current_line_style, &g.current_marker,
                                &g.current_font}) {
        in.u8(*field);
    }
    for (std::uint8_t& setting : g.byte_settings) in.u8(setting);
    // This buffer is sized by text_setting1 but serves both settings, so the two must keep the
    // same size.
    std::uint8_t text[sizeof g.text_setting1];
    if (in.bytes(text, sizeof text)) std::memcpy(g.text_setting1, text, sizeof text);
    if (in.bytes(text, sizeof text)) std::memcpy(g.text_setting2, text, sizeof text);
    std::uint8_t table[sizeof g.table16];
    if (in.bytes(table, sizeof table)) std::memcpy(g.table16, table, sizeof table);
    for (std::int16_t& setting : g.short_settings) in.i16(setting);
    for (float& setting : g.float_settings) in.f32(setting);
    for (int i = 0; i < DOUBLES_BEFORE_EXTRA_BYTE; ++i) in.f64(g.double_settings[i]);
    // Versions other than 300 have one more byte between the 11th and 12th doubles; without the
    // skip all later fields would be read one byte off.
    if (version != 300) in.skip(1);
    for (int i = DOUBLES_BEFORE_EXTRA_BYTE; i < 13; ++i) in.f64(g.double_settings[i]);
    for (float& setting : g.more_float_settings) in.f32(setting);
    const int stored_views = version == 100 ? VERSION_100_VIEWS : VIEW_COUNT;
    for (int view = 0; view < VIEW_COUNT; ++view) {
        for (float& value : g.views[view].values) {
            if (view < stored_views) {
                in.f32(value);
            } else {
                // Version 100 files hold 8 views. The others are zeroed so that no values from an
                // earlier drawing remain.
                value = 0.0f;
            }
        }
    }
    if (in.failed()) {
        error_hook("!!!! Fatal error reading file globals.");
        return 0;
    }
    return 1;
}

// Writes the 13 doubles without a byte between them and every view, which is the layout
// read_globals expects for version 300.
int write_globals(FileWriter& out) {
    const DrawingGlobals& g = drawing.globals;
    for (std::uint8_t field : {g.current_color, g.current_layer, g.current_line_style, g.current_marker,
                               g.current_font}) {
        out.u8(field);
    }
    out.bytes(g.byte_settings, sizeof g.byte_settings);
    out.bytes(g.text_setting1, sizeof g.text_setting1);
    out.bytes(g.text_setting2, sizeof g.text_setting2);
    out.bytes(g.table16, sizeof g.table16);
    for (std::int16_t setting : g.short_settings) out.i16(setting);
    for (float setting : g.float_settings) out.f32(setting);
    for (double setting : g.double_settings) out.f64(setting);
    for (float setting : g.more_float_settings) out.f32(setting);
    for (const ViewWindow& view : g.views) {
        for (float value : view.values) out.f32(value);
    }
    return out.failed() ? -1 : 1;
}

int read_view_names(FileReader& in) {
    in.clear_failure();
    for (int view = 0; view < VIEW_COUNT; ++view) {
        char*& name = drawing.view_names[view];
        // pool_free reports a null pointer as a message, hence the test. The pointer is cleared
        // next, so a failed read cannot leave it pointing at the freed block.
        if (name != nullptr) pool_free(name);
        name = nullptr;
        if (drawfile_state.format_version != 100) {
            // A name that cannot be read leaves the view without one; that is no error.
            name = read_string_copy(in);
        } else {
            // Version 100 has no stored names, so view 0 becomes " View # 0" and view 12 " View
            // #12": 9 characters and a NUL.
            char generated[16];
            std::snprintf(generated, sizeof generated, " View #%2d", view);
            name = pool_strdup(generated);
            if (name == nullptr) {
                // No read went wrong here; marking the reader failed sends the lack of memory
                // through the common check below.
                in.record_failure();
                break;
            }
        }
    }
    if (in.failed()) {
        error_hook("!!!! Fatal error reading views.");
        return 0;
    }
    return 1;
}

int write_view_names(FileWriter& out) {
    // A view without a name still writes an empty string, because the reader expects one string
    // per view.
    for (const char* name : drawing.view_names) out.string(name != nullptr ? name : "");
    return out.failed() ? -1 : 1;
}

// An entry is a nonzero 16-bit tag, an index byte, a 16-bit length and the name. Entries read
// before a failure stay in the list.
int read_name_list(FileReader& in, NameEntry** list) {
    in.clear_failure();
    for (;;) {
        std::int16_t tag = 0;
        // A failed read and the terminator both end the loop; the failed() test below tells them
        // apart.
        if (!in.i16(tag) || tag == 0) break;
        std::uint8_t index = 0;
        std::uint16_t n = 0;
        if (!in.u8(index) || !in.u16(n)) break;
        if (!in.has_bytes(n)) {
            in.skip(n);  // fails: the file ends inside the name
            break;
        }
        // The name ends after its n bytes even when they hold no NUL. An entry of 0 bytes is
        // refused the way the pool refuses a request of 0 bytes.
        auto* name = static_cast<char*>(pool_alloc(n == 0 ? 0 : std::size_t{n} + 1));
        if (name == nullptr) {
            in.record_failure();
            break;
        }
        // The pool's blocks come zero-filled, so the byte after the n read here is already the
        // closing NUL.
        if (!in.bytes(name, n)) {
            pool_free(name);
            break;
        }
        set_list_name(list, name, index);
    }
    if (in.failed()) {
        error_hook("!!!! Fatal error reading layers/ranges.");
        return 0;
    }
    return 1;
}

int write_name_list(FileWriter& out, const NameEntry* list) {
    for (const NameEntry* entry = list; entry != nullptr && !out.failed(); entry = entry->next) {
        // The reader accepts any nonzero tag as the start of an entry.
        out.i16(1);
        out.u8(entry->index);
        out.counted_string(entry->name != nullptr ? entry->name : "");
    }
    out.u16(0);
    return out.failed() ? -1 : 1;
}
