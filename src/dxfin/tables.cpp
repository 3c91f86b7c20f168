/*
 * Reads the TABLES section of a DXF file into growing arrays and answers name lookups over them.
 * read_tables_section picks the reader for each table; the shared loop read_table_entries takes
 * group codes from dxf_tokenizer and hands them to a per-type Groups struct, which stores the
 * values in the current entry. The entries live in dxf_parsed.tables, and for line types, layers
 * and styles a per-thread hash index maps names to positions. Those indexes look into the entries
 * themselves, so code that adds entries marks the index stale, and the next lookup rebuilds it.
 */
#include "dxfin/tables.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "base/messages.h"
#include "base/pool.h"
#include "dxfin/sections.h"
#include "model/records.h"

// Names are in lower case because ltype_line_style compares them byte for byte with names that
// were lowered on reading. Two names may share a style: center and dashdot both give 3.
const StandardLineType standard_line_types[STANDARD_LINE_TYPE_COUNT] = {
    {"continuous", 0}, {"dashed", 2}, {"hidden", 1}, {"center", 3}, {"phantom", 4},
    {"dot", 5},        {"dashdot", 3}, {"border", 7}, {"divide", 6},
};

namespace {

// Name -> index of the first entry of that name. Rebuilt on the first lookup after its table
// was read again, so a lookup costs the same however many entries there are.
struct NameIndex {
    // The keys are views of the name fields inside the entries, not copies. They dangle once
    // reserve_entries moves the array, so they must not be searched while stale is set.
    std::unordered_map<std::string_view, std::int32_t> first;
    bool stale = true;
};

thread_local NameIndex ltype_index;
thread_local NameIndex layer_name_index;
thread_local NameIndex style_index;

// The match is exact, so callers pass names in lower case. A table never read has count -1, which
// leaves the index empty and gives -1.
template <typename Entry>
std::int32_t indexed_lookup(NameIndex& index, const DxfTable<Entry>& table, const char* name) {
    if (index.stale) {
        index.first.clear();
        // emplace ignores a key already present, so the first of several equal names wins: for
        // "a", "b", "a" the name "a" maps to 0.
        for (std::int32_t k = 0; k < table.count; ++k) index.first.emplace(table.entries[k].name, k);
        index.stale = false;
    }
    auto found = index.first.find(name);
    return found == index.first.end() ? -1 : found->second;
}

// Makes room for at least wanted entries, keeping those already read.
template <typename Entry>
void reserve_entries(DxfTable<Entry>& table, std::int32_t wanted) {
    if (wanted <= table.capacity) return;
    auto* grown = static_cast<Entry*>(pool_alloc(static_cast<std::size_t>(wanted) * sizeof(Entry)));
    // On failure the table keeps its old array and capacity; add_entry finds this out by testing
    // the capacity again.
    if (grown == nullptr) return;
    if (table.entries != nullptr) {
        if (table.count > 0) std::memcpy(grown, table.entries, static_cast<std::size_t>(table.count) * sizeof(Entry));
        pool_free(table.entries);
    }
    table.entries = grown;
    table.capacity = wanted;
}

// A new zero-filled entry at the end of the table, or null when no memory is left for it.
template <typename Entry>
Entry* add_entry(DxfTable<Entry>& table) {
    if (table.count >= table.capacity) {
        // Capacity goes 0, 8, 16, 32, so the copying stays proportional to the number of entries.
        // Growth may move the array, which invalidates entry pointers handed out earlier;
        // positions stay valid.
        std::int32_t wanted = table.capacity < 4 ? 8 : table.capacity * 2;
        reserve_entries(table, wanted);
        if (table.count >= table.capacity) return nullptr;
    }
    Entry* entry = &table.entries[table.count++];
    *entry = Entry{};
    return entry;
}

// Copies a word into a line-type text field, cut to the field.
void copy_cut(char (&field)[DXF_LTYPE_TEXT_SIZE], const char* word) {
    // A word of 45 characters is stored as its first 39 and a NUL.
    std::size_t length = std::strlen(word);
    if (length >= DXF_LTYPE_TEXT_SIZE) length = DXF_LTYPE_TEXT_SIZE - 1;
    std::memcpy(field, word, length);
    field[length] = '\0';
}

// read_real widens a value it parsed as a float, so narrowing it again loses nothing.
float read_float() { return static_cast<float>(dxf_tokenizer.read_real()); }

// Takes only the first word of the line: "Dashed line" gives "dashed". The field needs
// DXF_LINE_SIZE bytes, which is why the shorter line-type fields go through a local buffer and
// copy_cut.
void read_lower_word(char* field) {
    dxf_tokenizer.read_word(field);
    lowercase_in_place(field);
}

struct LtypeGroups {
    using Entry = DxfLtypeEntry;
    static constexpr int keyword = DXF_LTYPE;
    int dash_index = 0;

    void start(Entry&) { dash_index = 0; }
    // In every Groups struct, store consumes the value line when it returns true and leaves it
    // unread when it returns false; warn_unknown_group then skips it. Breaking this would make the
    // next value be read as a group code.
    bool store(Entry& entry, int code) {
        char word[DXF_LINE_SIZE];
        switch (code) {
        case 2: read_lower_word(word); copy_cut(entry.name, word); return true;
        case 3: read_lower_word(word); copy_cut(entry.description, word); return true;
        case 72: entry.alignment = dxf_tokenizer.read_int(); return true;
        case 73: entry.dash_count = dxf_tokenizer.read_int(); return true;
        case 40: entry.pattern_length = read_float(); return true;
        case 49: {
            float dash = read_float();
            // The dash is read before the limit is tested, so a 21st one is dropped but its line
            // is still consumed. The announced dash_count plays no part in this limit.
            if (dash_index < DXF_MAX_DASHES) entry.dashes[dash_index++] = dash;
            return true;
        }
        // The value has no field here; reading it keeps codes and values in step.
        case 70: dxf_tokenizer.read_int(); return true;
        default: return false;
        }
    }
};

struct LayerGroups {
    using Entry = DxfLayerEntry;
    static constexpr int keyword = DXF_LAYER;

    void start(Entry&) {}
    bool store(Entry& entry, int code) {
        switch (code) {
        case 2: read_lower_word(entry.name); return true;
        case 6: read_lower_word(entry.line_type); return true;
        case 62: entry.colour = dxf_tokenizer.read_int(); return true;
        case 70: entry.flags = dxf_tokenizer.read_int(); return true;
        default: return false;
        }
    }
};

struct StyleGroups {
    using Entry = DxfStyleEntry;
    static constexpr int keyword = DXF_STYLE;

    // Runs after add_entry has zeroed the entry, so a style without group 3 still ends up with
    // font 12.
    void start(Entry& entry) { entry.font_number = 12; }
    bool store(Entry& entry, int code) {
        switch (code) {
        case 2: read_lower_word(entry.name); return true;
        case 3:
            read_lower_word(entry.font_file);
            // The font number is derived from the file name already in lower case.
            entry.font_number = static_cast<std::int16_t>(font_number_of_file(entry.font_file));
            return true;
        case 4: read_lower_word(entry.big_font_file); return true;
        case 40: entry.fixed_height = read_float(); return true;
        case 50: entry.oblique = read_float(); return true;
        case 42: entry.last_height = read_float(); return true;
        case 41: entry.width_factor = read_float(); return true;
        case 71: entry.generation_flags = dxf_tokenizer.read_int(); return true;
        case 70: entry.flags = dxf_tokenizer.read_int(); return true;
        default: return false;
        }
    }
};

struct ViewGroups {
    using Entry = DxfViewEntry;
    static constexpr int keyword = DXF_VIEW;

    void start(Entry&) {}
    bool store(Entry& entry, int code) {
        switch (code) {
        // View names skip the lowering, and no name index is kept for them.
        case 2: dxf_tokenizer.read_word(entry.name); return true;
        case 40: entry.height = read_float(); return true;
        case 41: entry.width = read_float(); return true;
        case 10: entry.centre_x = read_float(); return true;
        case 20: entry.centre_y = read_float(); return true;
        case 11: entry.direction_x = read_float(); return true;
        case 21: entry.direction_y = read_float(); return true;
        case 31: entry.direction_z = read_float(); return true;
        case 70: dxf_tokenizer.read_int(); return true;
        default: return false;
        }
    }
};

// Reads the entries of one table up to and including its ENDTAB. Entries are appended after
// those of earlier tables of the type; groups before the first entry are read and dropped.
template <typename Groups>
int read_table_entries(DxfTable<typename Groups::Entry>& table, NameIndex* index) {
    using Entry = typename Groups::Entry;
    Groups groups;
    // Takes the groups that belong to no stored entry: those before the first one, and those of an
    // entry for which no memory was left. The input is thus consumed in the same way in either
    // case.
    Entry scratch{};
    Entry* current = &scratch;
    char word[DXF_LINE_SIZE];
    // Set before anything is added, since add_entry may free the array that the index keys point
    // into.
    if (index != nullptr) index->stale = true;
    // Turns the "not read yet" mark -1 into an empty table, so that count can serve as the
    // position of the next entry.
    if (table.count < 0) table.count = 0;
    for (;;) {
        std::int16_t code = dxf_tokenizer.read_code();
        if (code == 0) {
            dxf_tokenizer.read_word(word);
            int keyword = keyword_of(word);
            if (keyword == Groups::keyword) {
                current = add_entry(table);
                if (current == nullptr) current = &scratch;
                // Restarts per-entry state such as dash_index, even when the entry is only
                // scratch.
                groups.start(*current);
            } else if (keyword == DXF_ENDTAB) {
                return 1;
            }
            continue;
        }
        if (!groups.store(*current, code)) dxf_tokenizer.warn_unknown_group(code);
    }
}

}  // namespace

int read_ltype_table() { return read_table_entries<LtypeGroups>(dxf_parsed.tables.ltypes, &ltype_index); }
int read_layer_table() { return read_table_entries<LayerGroups>(dxf_parsed.tables.layers, &layer_name_index); }
int read_style_table() { return read_table_entries<StyleGroups>(dxf_parsed.tables.styles, &style_index); }
int read_view_table() { return read_table_entries<ViewGroups>(dxf_parsed.tables.views, nullptr); }

int read_tables_section() {
    char word[DXF_LINE_SIZE];
    for (;;) {
        if (dxf_tokenizer.read_code() != 0) return 1;
        dxf_tokenizer.read_word(word);
        // keyword_of lowers the word in place, so keywords match in either case and the messages
        // below show the lowered form.
        int keyword = keyword_of(word);
        if (keyword == DXF_ENDSEC) return 1;
        if (keyword != DXF_TABLE) {
            console_printf("%04ld: error - found \"%s\" while expecting TABLE\n",
                           static_cast<long>(dxf_tokenizer.line_number()), word);
            abort_conversion();
        }
        int type = DXF_NO_KEYWORD;
        // The name and the count may come in either order. An unknown group uses up one of the two
        // turns; a header group left over is then read by read_table_entries into its scratch
        // entry.
        for (int group = 0; group < 2; ++group) {
            std::int16_t code = dxf_tokenizer.read_code();
            if (code == 2) {
                dxf_tokenizer.read_word(word);
                type = keyword_of(word);
            } else if (code == 70) {
                // The announced entry count: a claim a few bytes can make, so no memory is set
                // aside for it; the table grows with the entries that arrive.
                dxf_tokenizer.read_int();
            } else {
                dxf_tokenizer.warn_unknown_group(code);
            }
        }
        // Each reader consumes its own ENDTAB, so the loop resumes at the next TABLE or at ENDSEC.
        switch (type) {
        case DXF_LTYPE: read_ltype_table(); break;
        case DXF_LAYER: read_layer_table(); break;
        case DXF_STYLE: read_style_table(); break;
        case DXF_VIEW: read_view_table(); break;
        default:
            console_printf("%04lu: error - found \"%s\" while expecting table\n",
                           static_cast<unsigned long>(dxf_tokenizer.line_number()), word);
            abort_conversion();
        }
    }
}

namespace {

// The caller must fill in the name before the next lookup, because that lookup indexes the name as
// it stands. The returned pointer holds only until the table grows again.
template <typename Entry>
Entry* append_to(DxfTable<Entry>& table, NameIndex& index) {
    if (table.count < 0) table.count = 0;
    index.stale = true;
    return add_entry(table);
}

}  // namespace

DxfLtypeEntry* append_ltype_entry() { return append_to(dxf_parsed.tables.ltypes, ltype_index); }
DxfLayerEntry* append_layer_entry() { return append_to(dxf_parsed.tables.layers, layer_name_index); }
DxfStyleEntry* append_style_entry() { return append_to(dxf_parsed.tables.styles, style_index); }

int style_font_number(const char* style_name) {
    if (style_name == nullptr) return 12;
    std::int32_t found = indexed_lookup(style_index, dxf_parsed.tables.styles, style_name);
    return found < 0 ? 12 : dxf_parsed.tables.styles[found].font_number;
}

// The result is a position, which stays right when more layers are appended, as entries are only
// added at the end.
int layer_index(const char* layer_name) {
    if (layer_name == nullptr) return -1;
    return indexed_lookup(layer_name_index, dxf_parsed.tables.layers, layer_name);
}

int ltype_line_style(const char* line_type_name) {
    if (line_type_name == nullptr) return -1;
    // The name must be defined in the drawing first: "dashed" gives 2 only if an LTYPE entry has
    // that name, while a defined name outside the standard list gives -1.
    if (indexed_lookup(ltype_index, dxf_parsed.tables.ltypes, line_type_name) < 0) return -1;
    for (const StandardLineType& row : standard_line_types) {
        if (std::strcmp(row.name, line_type_name) == 0) return row.line_style;
    }
    return -1;
}

void tables_reset_state() {
    // Only the calling thread's indexes are cleared. Dropping the keys matters because they point
    // into pool memory.
    for (NameIndex* index : {&ltype_index, &layer_name_index, &style_index}) {
        index->first.clear();
        index->stale = true;
    }
}
