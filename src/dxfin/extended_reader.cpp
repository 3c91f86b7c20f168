/*
 * Reads a DXF file as a stream of groups and gathers its layers, line types, text styles, blocks
 * and entities. A main loop hands each known section to its own reader, which consumes groups
 * through the closing keyword; a keyword that belongs to the caller is put back with unget, so the
 * caller meets it again. Finished blocks wait in a list until the input ends, because an INSERT
 * may name a block in another spelling or one that was skipped, and only then are the names
 * settled and the blocks ordered. Content that is not used is tallied in passed_over for the
 * optional report.
 */
#include "dxfin/extended_reader.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/messages.h"
#include "base/pool.h"
#include "dxfin/blocks.h"
#include "dxfin/extended_entities.h"
#include "dxfin/tables.h"
#include "model/records.h"

namespace {

// Changes only the ASCII letters a to z, whatever the locale, so bytes of other alphabets pass
// through as they are.
std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Copies a value, lower-cased, into a fixed field, cut to the field.
template <std::size_t N>
void copy_lower(char (&field)[N], std::string_view value) {
    // One byte is kept for the terminator: a field of 32 takes at most 31 bytes of the value.
    std::size_t length = value.size() < N - 1 ? value.size() : N - 1;
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
    lowercase_in_place(field);
}

// The prefix must already be in upper case. A name shorter than the prefix compares unequal,
// because substr stops at the end of the name.
bool starts_with_upper(std::string_view upper_name, const char* prefix) {
    return upper_name.substr(0, std::strlen(prefix)) == prefix;
}

// The blocks of a layout: model space comes from the ENTITIES section, paper space is left out.
bool is_layout_block(std::string_view upper_name) {
    // Matching by prefix also catches numbered layouts such as *PAPER_SPACE0.
    return starts_with_upper(upper_name, "*MODEL_SPACE") || starts_with_upper(upper_name, "*PAPER_SPACE") ||
           starts_with_upper(upper_name, "$MODEL_SPACE") || starts_with_upper(upper_name, "$PAPER_SPACE");
}

// A section left without its ENDSEC ends where the next section or the end of the file begins.
bool ends_section_unclosed(const DxfGroup& g) { return g.is_keyword("SECTION") || g.is_keyword("EOF"); }

}  // namespace

DxfExtendedReader::DxfExtendedReader(InputSource& source, const DxfInOptions& reading_options)
    : options(reading_options), groups(dxf_tokenizer) {
    dxf_tokenizer.start(source);
    // A binary file is read as the text its groups stand for; its diagnostics number those lines.
    dxf_tokenizer.accept_binary();
    // Gives the reader an encoding even if the file has no HEADER section; read_header replaces
    // it.
    encoding = dxf_text_encoding("", "");
}

// Consumes groups up to and including the end keyword. A keyword that shows the end is absent is
// put back instead, so that read or read_tables can act on it.
void DxfExtendedReader::skip_to_keyword(const char* end_keyword) {
    const std::string_view keyword(end_keyword);
    bool table = keyword == "ENDTAB";
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.is_keyword(keyword)) return;
        // Without its end keyword a table ends at the next table or the end of its section, and
        // a section at the next section or the end of the file.
        if (ends_section_unclosed(g) || (table && (g.is_keyword("TABLE") || g.is_keyword("ENDSEC")))) {
            groups.unget();
            return;
        }
    }
}

void DxfExtendedReader::read() {
    for (;;) {
        // A file may end after a section without EOF.
        if (!groups.next()) break;
        const DxfGroup& g = groups.group();
        if (g.is_keyword("EOF")) break;
        if (!g.is_keyword("SECTION")) {
            std::string value(g.trimmed().substr(0, 40));
            // Neither failure has a way to carry on after it: the second call is meant for nonzero
            // codes only, which relies on fail not returning.
            if (g.code == 0) groups.fail("found \"%s\" while expecting SECTION or EOF", value.c_str());
            groups.fail("found group %d \"%s\" while expecting SECTION or EOF", g.code, value.c_str());
        }
        const DxfGroup& name_group = groups.next_required();
        std::string name = upper_case(name_group.trimmed());
        if (name_group.code != 2) groups.fail("section without a name (group %d)", name_group.code);
        if (name == "HEADER") {
            read_header();
        } else if (name == "TABLES") {
            read_tables();
        } else if (name == "BLOCKS") {
            read_blocks();
        } else if (name == "ENTITIES") {
            read_entities();
        } else {
            // The name is already in upper case, so spellings that differ only in case are tallied
            // alike.
            passed_over.add(DxfPassedOver::SECTIONS, name);
            skip_to_keyword("ENDSEC");
        }
    }
    // Must follow the last section, since an INSERT can refer to a block defined later than
    // itself, and must precede the report, since it adds duplicates and dropped INSERTs to the
    // tally.
    finish_blocks();
    if (options.report) passed_over.print();
}

// A group 9 names a variable and the groups after it carry its value, so the last name seen is
// remembered. For example, 9 "$PDSIZE" followed by 40 "0.5" sets point_size to 0.5. A value whose
// variable or code does not match is ignored.
void DxfExtendedReader::read_header() {
    std::string variable;
    std::string code_page;
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.code == 0) {
            if (g.is_keyword("ENDSEC")) break;
            if (ends_section_unclosed(g)) {
                groups.unget();
                break;
            }
            std::string value(g.trimmed().substr(0, 40));
            groups.fail("found \"%s\" while expecting ENDSEC", value.c_str());
        }
        if (g.code == 9) {
            variable = upper_case(g.trimmed());
            if (variable != "$ACADVER" && variable != "$DWGCODEPAGE" && variable != "$PDSIZE")
                passed_over.add(DxfPassedOver::HEADER_VARIABLES);
            continue;
        }
        if (variable == "$ACADVER" && g.code == 1) {
            acadver = std::string(g.trimmed());
        } else if (variable == "$DWGCODEPAGE" && g.code == 3) {
            code_page = std::string(g.trimmed());
        } else if (variable == "$PDSIZE" && g.code == 40) {
            point_size = g.real;
        }
    }
    // Worked out only after the loop, because the version and the code page may come in either
    // order and both are needed.
    encoding = dxf_text_encoding(acadver, code_page);
}

void DxfExtendedReader::read_tables() {
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.is_keyword("ENDSEC")) return;
        if (ends_section_unclosed(g)) {
            groups.unget();
            return;
        }
        if (g.is_keyword("TABLE")) {
            const DxfGroup& type = groups.next_required();
            // The group is put back before skipping because it may itself be the ENDTAB or the
            // next TABLE, which skip_to_keyword has to see.
            if (type.code != 2) {
                // A table without its type: its entries cannot be told apart.
                groups.unget();
                passed_over.add(DxfPassedOver::TABLES, "?");
                skip_to_keyword("ENDTAB");
                continue;
            }
            // The upper-cased temporary lives until the call returns, so the string_view that
            // read_table receives stays valid throughout.
            read_table(upper_case(type.trimmed()));
            continue;
        }
        if (g.code == 0) {
            std::string value(g.trimmed().substr(0, 40));
            groups.fail("found \"%s\" while expecting TABLE or ENDSEC", value.c_str());
        }
        passed_over.add_unused_group(g);
    }
}

// Expects the type in upper case. A group 0 starts a new entry and points at most one of ltype,
// layer and style at it; the groups that follow fill that entry until the next group 0.
void DxfExtendedReader::read_table(std::string_view type) {
    enum class Kind { LTYPE, LAYER, STYLE, OTHER } kind = Kind::OTHER;
    if (type == "LTYPE") kind = Kind::LTYPE;
    if (type == "LAYER") kind = Kind::LAYER;
    if (type == "STYLE") kind = Kind::STYLE;
    if (kind == Kind::OTHER) {
        passed_over.add(DxfPassedOver::TABLES, type);
        skip_to_keyword("ENDTAB");
        return;
    }
    // The entry being read: groups before the first entry (the table's own) have none.
    DxfLtypeEntry* ltype = nullptr;
    DxfLayerEntry* layer = nullptr;
    DxfStyleEntry* style = nullptr;
    // Next free slot in the dashes of the current line type; it goes back to 0 with each new LTYPE
    // entry.
    int dash_index = 0;
    bool in_entry = false;
    bool in_group = false;  // inside an application group 102 {...}
    // Indexes of the layers added by this table alone, so a second LAYER table does not tally
    // those of the first again. It relies on append_layer_entry placing the new entry last.
    std::vector<std::int32_t> layers_read;
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.code == 0) {
            if (g.is_keyword("ENDTAB")) break;
            if (g.is_keyword("TABLE") || g.is_keyword("ENDSEC") || ends_section_unclosed(g)) {
                groups.unget();  // a table without its ENDTAB
                break;
            }
            // A new keyword also closes an application group left without its "}", so the damage
            // stays within one entry.
            in_group = false;
            // An entry repeats the type of its table: LAYER within a LAYER table. Under another
            // keyword the groups are ignored, and only the entry itself is tallied.
            in_entry = dxf_names_equal(g.trimmed(), type);
            ltype = nullptr;
            layer = nullptr;
            style = nullptr;
            if (!in_entry) {
                passed_over.add(DxfPassedOver::TABLE_ENTRIES, g.trimmed());
                continue;
            }
            switch (kind) {
            case Kind::LTYPE: ltype = append_ltype_entry(); dash_index = 0; break;
            case Kind::LAYER:
                layer = append_layer_entry();
                if (layer != nullptr) layers_read.push_back(dxf_parsed.tables.layers.count - 1);
                break;
            case Kind::STYLE:
                style = append_style_entry();
                // Holds for a style without a group 3; a font file read later replaces it.
                if (style != nullptr) style->font_number = 12;
                break;
            case Kind::OTHER: break;
            }
            continue;
        }
        // Groups inside the braces reuse ordinary codes, so without this skip a 70 in there could
        // overwrite the flags of the entry.
        if (in_group) {
            if (g.code == 102 && g.trimmed() == "}") in_group = false;
            continue;
        }
        // The check for an empty value must come first, as front() on an empty view is undefined.
        if (g.code == 102 && !g.trimmed().empty() && g.trimmed().front() == '{') {
            in_group = true;
            passed_over.add(DxfPassedOver::APPLICATION_GROUPS);
            continue;
        }
        // Stays false if the append gave no entry, so the groups of that entry are tallied as
        // unused rather than stored.
        bool used = false;
        if (ltype != nullptr) {
            used = true;
            switch (g.code) {
            case 2:
                copy_lower(ltype->name, g.trimmed());
                // Layers fold their line type name with the same function under group 6, which
                // keeps the two names comparable.
                fold_line_type_variant(ltype->name);
                break;
            case 3: copy_lower(ltype->description, g.trimmed()); break;
            case 72: ltype->alignment = static_cast<std::int16_t>(g.integer); break;
            case 73: ltype->dash_count = static_cast<std::int16_t>(g.integer); break;
            case 40: ltype->pattern_length = static_cast<float>(g.real); break;
            case 49:
                if (dash_index < DXF_MAX_DASHES) ltype->dashes[dash_index++] = static_cast<float>(g.real);
                break;
            default: used = false; break;
            }
        } else if (layer != nullptr) {
            used = true;
            switch (g.code) {
            case 2: copy_lower(layer->name, g.trimmed()); break;
            case 6:
                copy_lower(layer->line_type, g.trimmed());
                fold_line_type_variant(layer->line_type);
                break;
            case 62: layer->colour = static_cast<std::int16_t>(g.integer); break;
            case 70: layer->flags = static_cast<std::int16_t>(g.integer); break;
            default: used = false; break;
            }
        } else if (style != nullptr) {
            used = true;
            switch (g.code) {
            case 2: copy_lower(style->name, g.trimmed()); break;
            case 3: {
                copy_lower(style->font_file, g.trimmed());
                // "simplex.shx" names the font simplex.
                std::string file(style->font_file);
                // Only the last extension goes, and only for the lookup: "a.b.shx" is looked up as
                // "a.b" while font_file keeps the whole name. A name whose only dot comes first is
                // left uncut.
                std::size_t dot = file.rfind('.');
                if (dot != std::string::npos && dot > 0) file.resize(dot);
                style->font_number = static_cast<std::int16_t>(font_number_of_file(file.c_str()));
                break;
            }
            case 4: copy_lower(style->big_font_file, g.trimmed()); break;
            case 40: style->fixed_height = static_cast<float>(g.real); break;
            case 41: style->width_factor = static_cast<float>(g.real); break;
            case 42: style->last_height = static_cast<float>(g.real); break;
            case 50: style->oblique = static_cast<float>(g.real); break;
            case 70: style->flags = static_cast<std::int16_t>(g.integer); break;
            case 71: style->generation_flags = static_cast<std::int16_t>(g.integer); break;
            default: used = false; break;
            }
        }
        // The table's own groups (its entry count) say nothing the entries do not.
        if (!used && in_entry) passed_over.add_unused_group(g);
    }
    // Checked after the whole table, since the flags and the colour arrive in separate groups
    // after the entry is created.
    for (std::int32_t index : layers_read) {
        const DxfLayerEntry& entry = dxf_parsed.tables.layers[index];
        // In DXF, flag bit 1 means frozen and a negative colour means switched off. Flags of 5 (4
        // + 1) or a colour of -7 each make the layer count as hidden.
        if ((entry.flags & 1) != 0 || entry.colour < 0) passed_over.add(DxfPassedOver::HIDDEN_LAYERS, entry.name);
    }
}

void DxfExtendedReader::read_blocks() {
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.is_keyword("ENDSEC")) return;
        if (ends_section_unclosed(g)) {
            groups.unget();
            return;
        }
        if (g.is_keyword("BLOCK")) {
            read_block();
            continue;
        }
        if (g.code == 0) {
            // An entity outside any block belongs nowhere: read and dropped.
            passed_over.add(DxfPassedOver::ENTITY_KINDS, g.trimmed());
            // Running the reading to its end consumes the groups of the entity and leaves the next
            // keyword for the loop.
            DxfEntityReading stray(*this, nullptr, "");
            while (stray.next()) {
            }
            continue;
        }
        passed_over.add_unused_group(g);
    }
}

// Called with the BLOCK keyword already read. Builds two pool objects: the block with its
// contents, and an entity record that carries it in blocks_read_. A skipped block is still read to
// its end, so that the stream stays in step.
void DxfExtendedReader::read_block() {
    auto* block = pool_new<DxfBlock>();
    auto* record = pool_new<DxfEntity>();
    if (block == nullptr || record == nullptr) abort_conversion();
    record->colour = 1;
    std::string name;
    bool named = false;
    {
        // The enclosing braces end this reading before the entities of the block are read through
        // readings of their own.
        DxfEntityReading header(*this, nullptr, "BLOCK");
        while (header.next()) {
            const DxfGroup& g = header.group();
            switch (g.code) {
            case 2:
                name = std::string(g.trimmed());
                named = true;
                break;
            // These cases are listed so that known groups without a use here are not reported as
            // unused.
            case 3:  // the name again
            case 1:  // the file of an external reference
            case 4:  // a description
                break;
            case 70: block->flags = static_cast<std::int16_t>(g.integer); break;
            case 10: block->base_x = static_cast<float>(g.real); break;
            case 20: block->base_y = static_cast<float>(g.real); break;
            case 30: header.note_z(g.real); break;
            default: header.unused(); break;
            }
        }
    }
    // Layouts and external references are no symbols: their entities are read and dropped.
    std::string upper = upper_case(name);
    bool layout = named && is_layout_block(upper);
    // In DXF, block flag 4 marks an external reference and 8 an overlaid one. Flags of 2, a block
    // with attribute definitions, give false here.
    bool xref = (block->flags & (4 | 8)) != 0;
    DxfEntityList* target = layout || xref ? nullptr : &block->entities;
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.is_keyword("ENDBLK")) {
            // ENDBLK can carry groups of its own, such as a layer; they are consumed so that
            // read_blocks does not tally them as stray.
            DxfEntityReading end(*this, nullptr, "ENDBLK");
            while (end.next()) {
            }
            break;
        }
        if (g.is_keyword("ENDSEC") || g.is_keyword("BLOCK") || ends_section_unclosed(g)) {
            // A block left open: it ends where the next one or the section does.
            groups.unget();
            break;
        }
        // The entity keyword is the current group and is not put back: read_extended_entity starts
        // from it.
        read_extended_entity(*this, target);
    }
    if (layout || xref) {
        if (layout) {
            passed_over.add(DxfPassedOver::LAYOUT_BLOCKS, name);
        } else {
            console_printf(">>>> External reference \"%s\" skipped.\n", name.c_str());
            passed_over.add(DxfPassedOver::XREF_BLOCKS, name);
        }
        // Lets finish_blocks tell an INSERT of a skipped block, which it drops, from one whose
        // block was never defined, which it keeps.
        skipped_blocks_.push_back(upper);
        // Both can go at once: the target was null during reading, so no entity was linked into
        // the block.
        pool_free(block);
        pool_free(record);
        return;
    }
    // The spelling of the file is kept here; finish_blocks makes the INSERTs follow it.
    block->name = pool_strndup(name.data(), name.size());
    record->kind = DXF_BLOCK;
    record->data = block;
    blocks_read_.push_back(record);
}

void DxfExtendedReader::read_entities() {
    // Looks at the first group only to reject a section that does not open with a keyword, then
    // puts it back for the loop.
    const DxfGroup& first = groups.next_required();
    if (first.code != 0) groups.fail("found group %d while expecting an entity", first.code);
    groups.unget();
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.is_keyword("ENDSEC")) return;
        if (ends_section_unclosed(g)) {
            groups.unget();
            return;
        }
        read_extended_entity(*this, &dxf_parsed.entities);
    }
}

// The steps depend on their order: duplicates are removed first, INSERTs are then matched to the
// remaining blocks, and references are collected only from the settled lists.
void DxfExtendedReader::finish_blocks() {
    // Block names compare without regard to case: the first block of a name is the one INSERTs get.
    std::unordered_map<std::string, DxfEntity*> by_name;
    std::vector<DxfEntity*> kept;
    kept.reserve(blocks_read_.size());
    for (DxfEntity* record : blocks_read_) {
        const char* name = record->block()->name;
        // emplace reports false when the key exists: after "Door", a block "DOOR" is a duplicate
        // and is left out. Blocks without a name skip the test and are kept.
        if (name[0] != '\0' && !by_name.emplace(upper_case(name), record).second) {
            passed_over.add(DxfPassedOver::DUPLICATE_BLOCKS, name);
            continue;
        }
        kept.push_back(record);
    }
    std::unordered_set<std::string> skipped(skipped_blocks_.begin(), skipped_blocks_.end());
    auto settle_inserts = [&](DxfEntityList* list) {
        // link points at the pointer that leads to the current entity, so the head and later
        // entities are unlinked alike. After a removal link stays put, as it already leads to the
        // next entity.
        for (DxfEntity** link = list; *link != nullptr;) {
            DxfEntity* entity = *link;
            if (entity->kind == DXF_INSERT) {
                DxfInsertData* insert = entity->insert();
                std::string upper = upper_case(insert->block_name);
                // A block that was read wins over a skipped one of the same name, so its INSERTs
                // stay.
                if (by_name.count(upper) == 0 && skipped.count(upper) != 0) {
                    passed_over.add(DxfPassedOver::XREF_INSERTS);
                    *link = entity->next;
                    continue;
                }
                auto found = by_name.find(upper);
                // Gives the INSERT the spelling of its block: "DOOR" becomes "Door" if the block
                // is so named. The old string may be freed first because the new one is copied
                // from the block's own name.
                if (found != by_name.end() && std::strcmp(found->second->block()->name, insert->block_name) != 0) {
                    pool_free(insert->block_name);
                    insert->block_name = pool_strdup(found->second->block()->name);
                }
            }
            link = &entity->next;
        }
    };
    settle_inserts(&dxf_parsed.entities);
    // Blocks may hold INSERTs too, so their lists need the same treatment as the main entities.
    for (DxfEntity* record : kept) settle_inserts(&record->block()->entities);
    for (DxfEntity* record : kept) {
        collect_block_refs(record->block());
        add_unordered_block(record);
    }
    // Runs once, after the references of the kept blocks have been collected and the blocks added.
    order_blocks();
}

// The result is left in dxf_parsed, not returned. The value is 1 whenever read comes back, so it
// tells nothing about content that was passed over.
int read_dxf_extended(InputSource& source, const DxfInOptions& options) {
    DxfExtendedReader reader(source, options);
    reader.read();
    return 1;
}
