/*
 * Reads DXF entities from the shared dxf_tokenizer into pool records and gathers them in a list
 * for the later conversion. read_entities_section walks the section and read_entity picks a reader
 * by keyword: kinds that are kept share one template, fed by a small struct that knows their group
 * codes, while others are only read past. Vertices bypass the list: a finished POLYLINE leaves in
 * dxf_parsed.open_polyline the address of the link to fill, each stored VERTEX moves it on, and
 * SEQEND clears it. Readers stop at the next group 0 and leave it pushed back, because the caller
 * reads it as the delimiter between entities.
 */
#include "dxfin/entities.h"

#include "base/messages.h"
#include "base/pool.h"
#include "dxfin/sections.h"

namespace {

// The records hold floats, so the tokenizer's real is narrowed here, once, for all kinds.
float read_float() { return static_cast<float>(dxf_tokenizer.read_real()); }

// Stores a new pool string in a field, releasing the one it replaces.
void replace_string(char*& field, char* value) {
    // A group may occur twice in one entity; the last value wins and the earlier string is freed.
    // This rests on string fields being null before their first group.
    if (field != nullptr) pool_free(field);
    field = value;
}

void release_string(char* text) {
    if (text != nullptr) pool_free(text);
}

// The whole value line (blanks included) as a pool string.
char* read_whole_line() {
    char line[DXF_LINE_SIZE];
    dxf_tokenizer.read_line(line);
    return pool_strdup(line);
}

// The value line's first word, case kept, as a pool string.
char* read_word_copy() {
    char word[DXF_LINE_SIZE];
    dxf_tokenizer.read_word(word);
    return pool_strdup(word);
}

// Elevation and thickness are read and dropped; the conversion warns that they were there.
void drop_third_dimension() {
    // The flag is set by the presence of the group alone, so an elevation of 0 sets it too. The
    // value must still be read, or the tokenizer would take it for the next group code.
    dxf_parsed.three_d = true;
    dxf_tokenizer.read_real();
}

// Groups every record-building reader understands: layer, line type, colour, 38 and 39.
bool read_common_group(DxfEntity& entity, int code) {
    // Returning false means that nothing was consumed, so the same code can still be offered to
    // the kind's own store.
    switch (code) {
    case 8: replace_string(entity.layer, read_name()); return true;
    case 6:
        replace_string(entity.line_type, read_name());
        // The flag tells a line type given by the entity from one that must come from elsewhere.
        entity.flags |= DXF_OWN_LINE_TYPE;
        return true;
    case 62:
        entity.colour = dxf_tokenizer.read_int();
        // The colour alone can't show whether it was given: 1 is also the default, so an explicit
        // 62 with value 1 differs from no group 62 only by this flag.
        entity.flags |= DXF_OWN_COLOUR;
        return true;
    case 38:
    case 39: drop_third_dimension(); return true;
    default: return false;
    }
}

// The kind-specific groups of each record. init sets the defaults, store reads one group it
// knows (false for any other), finish completes the record at its closing group 0, release
// frees the strings of a record that is discarded.
struct LineGroups {
    using Data = DxfLineData;
    void init(Data&) {}
    // True promises that the group's value was read, false that it was not. read_record_entity
    // depends on this when it pushes the code back to skip the entity.
    bool store(Data& d, int code) {
        switch (code) {
        case 10: d.start_x = read_float(); return true;
        case 20: d.start_y = read_float(); return true;
        case 11: d.end_x = read_float(); return true;
        case 21: d.end_y = read_float(); return true;
        default: return false;
        }
    }
    void finish(Data&) {}
    void release(Data&) {}
};

struct ArcGroups {
    using Data = DxfArcData;
    // With false, 50 and 51 count as unknown groups, so a CIRCLE that carries them is discarded as
    // a whole.
    bool with_angles;  // ARC; a CIRCLE has no 50 and 51
    void init(Data&) {}
    bool store(Data& d, int code) {
        switch (code) {
        case 10: d.centre_x = read_float(); return true;
        case 20: d.centre_y = read_float(); return true;
        case 40: d.radius = read_float(); return true;
        case 50:
            if (!with_angles) return false;
            d.start_angle = read_float();
            return true;
        case 51:
            if (!with_angles) return false;
            d.end_angle = read_float();
            return true;
        default: return false;
        }
    }
    void finish(Data&) {}
    void release(Data&) {}
};

struct QuadGroups {
    using Data = DxfQuadData;
    std::int16_t kind;
    // The kind is kept in the data record as well, so code holding only the quad can tell TRACE
    // from SOLID.
    void init(Data& d) { d.kind = kind; }
    bool store(Data& d, int code) {
        // The code's last digit is the corner index: group 12 fills corner_x[2] and group 22 fills
        // corner_y[2].
        if (code >= 10 && code <= 13) {
            d.corner_x[code - 10] = read_float();
            return true;
        }
        if (code >= 20 && code <= 23) {
            d.corner_y[code - 20] = read_float();
            return true;
        }
        return false;
    }
    void finish(Data&) {}
    void release(Data&) {}
};

struct TextGroups {
    using Data = DxfTextData;
    // A missing group 41 has to mean normal width; a factor left at 0 would give the text no
    // width.
    void init(Data& d) { d.width_factor = 1.0f; }
    bool store(Data& d, int code) {
        switch (code) {
        case 10: d.x = read_float(); return true;
        case 20: d.y = read_float(); return true;
        case 40: d.height = read_float(); return true;
        case 50: d.rotation = read_float(); return true;
        case 41: d.width_factor = read_float(); return true;
        case 51: d.oblique = read_float(); return true;
        case 7: replace_string(d.style, read_name()); return true;
        case 71: d.generation_flags = dxf_tokenizer.read_int(); return true;
        case 72: d.justification = dxf_tokenizer.read_int(); return true;
        case 11: d.align_x = read_float(); return true;
        case 21: d.align_y = read_float(); return true;
        // The whole line is taken because a text may contain blanks, where a word reader would
        // stop at the first.
        case 1: replace_string(d.text, read_whole_line()); return true;
        default: return false;
        }
    }
    void finish(Data& d) {
        // Defaults are filled in at the end, not in init, so that a string is made only when its
        // group was absent.
        if (d.style == nullptr) d.style = pool_strdup("standard");
        if (d.text == nullptr) d.text = pool_strdup("");
    }
    void release(Data& d) {
        release_string(d.style);
        release_string(d.text);
    }
};

// A column or row count below 1 is reported and set to 1.
std::int16_t read_array_count(const char* message) {
    std::int16_t count = dxf_tokenizer.read_int();
    if (count < 1) {
        // The notice goes out before the count is changed, so it shows the value from the file: a
        // 0 is reported as 0 and then becomes 1.
        notice_hook(format_message(message, count));
        count = 1;
    }
    return count;
}

struct InsertGroups {
    using Data = DxfInsertData;
    // Without groups 41, 42, 70 and 71 the insert is a single copy at full size.
    void init(Data& d) {
        d.scale_x = 1.0f;
        d.scale_y = 1.0f;
        d.columns = 1;
        d.rows = 1;
    }
    bool store(Data& d, int code) {
        switch (code) {
        case 66: d.attributes_follow = dxf_tokenizer.read_int(); return true;
        // Unlike layer and style names, the block name keeps its case, hence read_word_copy
        // instead of read_name.
        case 2: replace_string(d.block_name, read_word_copy()); return true;
        case 10: d.x = read_float(); return true;
        case 20: d.y = read_float(); return true;
        case 41: d.scale_x = read_float(); return true;
        case 42: d.scale_y = read_float(); return true;
        case 50: d.rotation = read_float(); return true;
        case 70: d.columns = read_array_count(">>>> INSERT: Invalid number of columns (%d)...reset to 1."); return true;
        case 71: d.rows = read_array_count(">>>> INSERT: Invalid number of rows (%d)...reset to 1."); return true;
        case 44: d.column_spacing = read_float(); return true;
        case 45: d.row_spacing = read_float(); return true;
        // The Z scale is treated like an elevation: it marks the drawing as 3-D and is dropped.
        case 43: drop_third_dimension(); return true;
        default: return false;
        }
    }
    void finish(Data& d) {
        if (d.block_name == nullptr) d.block_name = pool_strdup("");
    }
    void release(Data& d) { release_string(d.block_name); }
};

struct PolylineGroups {
    using Data = DxfPolylineData;
    void init(Data&) {}
    bool store(Data& d, int code) {
        switch (code) {
        case 70: d.flags = dxf_tokenizer.read_int(); return true;
        case 40: d.start_width = read_float(); return true;
        case 41: d.end_width = read_float(); return true;
        // The value is not needed, since vertices attach through the open link, but it must be
        // consumed; returning false here would discard the polyline.
        case 66: dxf_tokenizer.read_int(); return true;
        default: return false;
        }
    }
    // The polyline opens: the vertices that follow attach to its first-vertex field.
    void finish(Data& d) {
        d.first_vertex = nullptr;
        // This is the address of a field inside the pool record, so the record must stay allocated
        // and in place while vertices are still being attached. A polyline opened later takes over
        // the link.
        dxf_parsed.open_polyline = &d.first_vertex;
    }
    void release(Data&) {}
};

// Reads one record-building entity up to its closing group 0 (left pushed back). A group the
// kind does not know discards the records and skips the rest of the entity.
template <typename Groups>
int read_record_entity(DxfEntityList* list, std::int16_t kind, Groups groups) {
    using Data = typename Groups::Data;
    auto* data = pool_new<Data>();
    auto* entity = pool_new<DxfEntity>();
    // If only one of the two allocations worked, it is given back, and the entity is skipped so
    // that reading can go on at the next one.
    if (data == nullptr || entity == nullptr) {
        if (data != nullptr) pool_free(data);
        if (entity != nullptr) pool_free(entity);
        dxf_tokenizer.skip_entity();
        return 0;
    }
    entity->colour = 1;
    groups.init(*data);
    for (;;) {
        std::int16_t code = dxf_tokenizer.read_code();
        if (code == 0) {
            // The 0 belongs to the next entity or to ENDSEC; the section loop reads it again as
            // its delimiter.
            dxf_tokenizer.push_back_code(0);
            // finish runs before the entity enters the list, so list members already have their
            // default strings.
            groups.finish(*data);
            entity->kind = kind;
            entity->data = data;
            push_entity(list, entity);
            return 1;
        }
        // The common groups are tried first, so 6, 8, 38, 39 and 62 never reach store. The short
        // circuit also ensures that a group's value is read only once.
        if (read_common_group(*entity, code) || groups.store(*data, code)) continue;
        // The kind's strings go first, because they are reached through data, which is freed just
        // below. The entity was not yet in the list, so nothing else points to it.
        groups.release(*data);
        release_string(entity->layer);
        release_string(entity->line_type);
        pool_free(data);
        pool_free(entity);
        // The value of the unknown group is still unread; pushing the code back lets skip_entity
        // start at a whole group.
        dxf_tokenizer.push_back_code(code);
        dxf_tokenizer.skip_entity();
        return 0;
    }
}

// VERTEX: attached at the open-polyline link; without an open polyline it is not loaded.
int read_vertex() {
    DxfVertex* vertex = pool_new<DxfVertex>();
    DxfVertex scratch{};  // takes the values when no memory was left for the record
    // Both cases share one reading loop: without memory the values land in scratch and the
    // tokenizer still advances group by group.
    DxfVertex& v = vertex != nullptr ? *vertex : scratch;
    char word[DXF_LINE_SIZE];
    for (;;) {
        std::int16_t code = dxf_tokenizer.read_code();
        switch (code) {
        case 0:
            dxf_tokenizer.push_back_code(0);
            // The check waits until the whole vertex has been read, so a stray VERTEX is consumed
            // to its end before it is reported as not loaded.
            if (dxf_parsed.open_polyline == nullptr || vertex == nullptr) {
                if (vertex != nullptr) pool_free(vertex);
                return 0;
            }
            *dxf_parsed.open_polyline = vertex;
            // The link now points at the new vertex's own next field. Vertices are thus appended
            // in file order without walking the chain: first_vertex, then its next, and so on.
            dxf_parsed.open_polyline = &vertex->next;
            return 1;
        case 10: v.x = read_float(); break;
        case 20: v.y = read_float(); break;
        case 40: v.start_width = read_float(); break;
        case 41: v.end_width = read_float(); break;
        case 42: v.bulge = read_float(); break;
        case 50: v.tangent = read_float(); break;
        case 70: v.flags = dxf_tokenizer.read_int(); break;
        // A vertex keeps no layer, line type or colour of its own; these values are read only to
        // get past them.
        case 6:
        case 8: dxf_tokenizer.read_word(word); break;
        case 62: dxf_tokenizer.read_int(); break;
        case 38:
        case 39: drop_third_dimension(); break;
        default:
            // Only this vertex is lost. It was not linked yet, so the polyline and its earlier
            // vertices remain as they were.
            if (vertex != nullptr) pool_free(vertex);
            dxf_tokenizer.push_back_code(code);
            dxf_tokenizer.skip_entity();
            return 0;
        }
    }
}

// How a read-and-drop entity reads a group.
enum class DropAs { WORD, REAL, INTEGER, UNKNOWN };

// Tells how to read the value of a group that nobody keeps. The answer depends on the keyword as
// well as the code: 70 is an integer for ENDREP but unknown for POINT.
DropAs drop_kind(int keyword, int code) {
    switch (keyword) {
    case DXF_POINT:
        if (code == 6 || code == 8) return DropAs::WORD;
        if (code == 10 || code == 20 || code == 38 || code == 39) return DropAs::REAL;
        if (code == 62) return DropAs::INTEGER;
        return DropAs::UNKNOWN;
    case DXF_SHAPE:
        if (code == 2 || code == 6 || code == 8) return DropAs::WORD;
        if (code == 10 || code == 20 || code == 38 || code == 39 || code == 40 || code == 41 || code == 50 ||
            code == 51)
            return DropAs::REAL;
        if (code == 62) return DropAs::INTEGER;
        return DropAs::UNKNOWN;
    case DXF_ENDREP:
        if (code == 6 || code == 8) return DropAs::WORD;
        if (code == 38 || code == 39 || code == 40 || code == 41) return DropAs::REAL;
        if (code == 62 || code == 70 || code == 71) return DropAs::INTEGER;
        return DropAs::UNKNOWN;
    case DXF_ATTDEF:
    case DXF_ATTRIB:
        if (code == 10 || code == 11 || code == 20 || code == 21 || code == 38 || code == 39 || code == 40 ||
            code == 41 || code == 50 || code == 51)
            return DropAs::REAL;
        if (code >= 70 && code <= 73) return DropAs::INTEGER;
        if (code == 62) return DropAs::INTEGER;
        // Codes not listed above are read as words, so UNKNOWN is never returned for these two
        // kinds and read_and_drop succeeds on them.
        return DropAs::WORD;
    default:  // SEQEND
        if (code == 6 || code == 8) return DropAs::WORD;
        if (code == 38 || code == 39) return DropAs::REAL;
        if (code == 62) return DropAs::INTEGER;
        return DropAs::UNKNOWN;
    }
}

// POINT, SHAPE, ENDREP, ATTDEF, ATTRIB and SEQEND: every group is read and its value dropped.
int read_and_drop(int keyword) {
    char word[DXF_LINE_SIZE];
    for (;;) {
        std::int16_t code = dxf_tokenizer.read_code();
        if (code == 0) {
            dxf_tokenizer.push_back_code(0);
            // Ends the vertex sequence: a later VERTEX finds no open polyline and is not loaded.
            if (keyword == DXF_SEQEND) dxf_parsed.open_polyline = nullptr;
            return 1;
        }
        switch (drop_kind(keyword, code)) {
        case DropAs::WORD: dxf_tokenizer.read_word(word); break;
        case DropAs::REAL:
            // Dropped entities count towards the 3-D warning just as kept ones do.
            if (code == 38 || code == 39) dxf_parsed.three_d = true;
            dxf_tokenizer.read_real();
            break;
        case DropAs::INTEGER: dxf_tokenizer.read_int(); break;
        case DropAs::UNKNOWN:
            dxf_tokenizer.push_back_code(code);
            dxf_tokenizer.skip_entity();
            return 0;
        }
    }
}

}  // namespace

char* read_name() {
    char word[DXF_LINE_SIZE];
    dxf_tokenizer.read_word(word);
    // Lower-casing both here and for the other names read this way lets them be compared without
    // regard to the case used in the file.
    lowercase_in_place(word);
    return pool_strdup(word);
}

void push_entity(DxfEntityList* list, DxfEntity* entity) {
    // Adding at the head needs no tail pointer but reverses the order: entities read as A, B, C
    // are listed as C, B, A.
    entity->next = *list;
    *list = entity;
}

int read_entity(DxfEntityList* list, int keyword) {
    switch (keyword) {
    case DXF_LINE: return read_record_entity(list, DXF_LINE, LineGroups{});
    case DXF_CIRCLE: return read_record_entity(list, DXF_CIRCLE, ArcGroups{false});
    case DXF_ARC: return read_record_entity(list, DXF_ARC, ArcGroups{true});
    case DXF_TRACE: return read_record_entity(list, DXF_TRACE, QuadGroups{DXF_TRACE});
    case DXF_SOLID: return read_record_entity(list, DXF_SOLID, QuadGroups{DXF_SOLID});
    case DXF_TEXT: return read_record_entity(list, DXF_TEXT, TextGroups{});
    case DXF_INSERT: return read_record_entity(list, DXF_INSERT, InsertGroups{});
    case DXF_POLYLINE: return read_record_entity(list, DXF_POLYLINE, PolylineGroups{});
    // Succeeds without touching list, since the vertex hangs on its polyline.
    case DXF_VERTEX: return read_vertex();
    case DXF_POINT:
    case DXF_SHAPE:
    case DXF_ENDREP:
    case DXF_ATTDEF:
    case DXF_ATTRIB:
    case DXF_SEQEND: return read_and_drop(keyword);
    // A keyword without a reader counts as not loaded, which makes the section loop report it.
    default: dxf_tokenizer.skip_entity(); return 0;
    }
}

int read_entities_section() {
    // The section must begin with the group 0 that introduces its first entity or ENDSEC; the loop
    // below starts at the word after it.
    if (dxf_tokenizer.read_code() != 0) return 0;
    char word[DXF_LINE_SIZE];
    for (;;) {
        dxf_tokenizer.read_word(word);
        int keyword = keyword_of(word);
        if (keyword == DXF_ENDSEC) return 1;
        // A failed entity is reported but does not end the section, because its reader has already
        // moved on to the next group 0.
        if (read_entity(&dxf_parsed.entities, keyword) == 0) {
            console_printf("%04ld: couldn't load %s - discarded\n", static_cast<long>(dxf_tokenizer.line_number()), word);
        }
        std::int16_t code = dxf_tokenizer.read_code();
        // Anything but 0 here means the reader and the file are out of step, so the section is
        // given up. Entities already read stay in the list.
        if (code != 0) {
            console_printf("%04ld: found illegal group delimiter %d\n", static_cast<long>(dxf_tokenizer.line_number()),
                           code);
            return 0;
        }
    }
}

// Frees this one entity and does not follow next, so a caller walking a list has to fetch next
// beforehand.
void discard_entity(DxfEntity* entity) {
    pool_discard(entity->layer);
    pool_discard(entity->line_type);
    if (entity->data != nullptr) {
        // The kind decides what data really points to, so it must match the record; strings and
        // vertices are reached through data and go before it.
        switch (entity->kind) {
        case DXF_TEXT:
            pool_discard(entity->text()->style);
            pool_discard(entity->text()->text);
            break;
        case DXF_INSERT:
            pool_discard(entity->insert()->block_name);
            break;
        case DXF_POLYLINE:
            for (DxfVertex* vertex = entity->polyline()->first_vertex; vertex != nullptr;) {
                // next is fetched before the vertex is given back, as it can't be read afterwards.
                DxfVertex* next = vertex->next;
                pool_discard(vertex);
                vertex = next;
            }
            break;
        default:
            break;
        }
        pool_discard(entity->data);
    }
    pool_discard(entity);
}
