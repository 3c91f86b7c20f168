#include "dxfout/entities.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/geometry.h"
#include "model/items.h"

const char* const marker_shape_names[MARKER_SHAPE_COUNT] = {
    "CROSS",    "XMARK",      "BOX",       "DIAMOND",   "CIRCLE",    "FBOX",      "FDIAMOND", "FCIRCLE",
    "OMEGA",    "HEMI",       "BREAK",     "MEDARROW",  "LONGARROW", "ARROW",     "SHORTARROW",
    "CROSSHAIR", "NPDIAMOND", "OPENARROW", "SLASH",     "BACKSLASH", "HEXAGON",   "DETAIL",   "ROUND",
};

namespace {

constexpr double DEGREES_PER_RADIAN_NUMERATOR = 180.0;
// Distance between the base points of two lines of a text, in character heights.
constexpr double TEXT_LINE_SPACING = 1.5;
constexpr double TEXT_WIDTH_FACTOR = 0.6;

// A position in the walk of one list; symbol is set when the list is that symbol's items.
struct WalkFrame {
    const ItemNode* symbol;
    const ItemNode* handle;
    const ItemNode* node;  // next node to visit, null when the list is done
};

struct EntityWriterState {
    // Walk stacks, kept between walks so that a deep drawing costs its memory once.
    std::vector<WalkFrame> entity_walk;
    SymbolWalkStack symbol_walk;
    // Block names given so far, by symbol node, and their lower-cased forms.
    std::unordered_map<const ItemNode*, std::string> block_names;
    std::unordered_set<std::string> taken_names;
    // Per lower-cased base name, the first suffix number not yet tried.
    std::unordered_map<std::string, int> next_suffix;
};

thread_local EntityWriterState state;

double degrees(double radians) { return radians * DEGREES_PER_RADIAN_NUMERATOR / PI; }

const SymbolItem* symbol_of(const ItemNode* node) { return static_cast<const SymbolItem*>(node->data); }

void push_walk(std::vector<WalkFrame>& stack, const ItemNode* symbol, ItemList list) {
    stack.push_back(WalkFrame{symbol, list, list});
}

// Takes the next node of the innermost list, or null when that list is finished.
const ItemNode* walk_next(WalkFrame& frame) {
    const ItemNode* node = frame.node;
    if (node != nullptr) frame.node = node->next == frame.handle ? nullptr : node->next;
    return node;
}

std::string lower_cased(const char* text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string unique_block_name(const char* symbol_name) {
    char base[BLOCK_NAME_LENGTH + 1];
    block_name_of(symbol_name, base);
    std::string key = lower_cased(base);
    if (state.taken_names.insert(key).second) return base;

    std::size_t base_length = std::strlen(base);
    int& suffix = state.next_suffix.try_emplace(key, 2).first->second;
    for (;; ++suffix) {
        char tail[16];
        int tail_length = std::snprintf(tail, sizeof tail, "_%d", suffix);
        std::size_t keep = BLOCK_NAME_LENGTH - static_cast<std::size_t>(tail_length);
        if (keep > base_length) keep = base_length;
        std::string candidate(base, keep);
        candidate += tail;
        if (state.taken_names.insert(lower_cased(candidate.c_str())).second) {
            ++suffix;
            return candidate;
        }
    }
}

// The line of a text value from cursor up to a line feed, carriage return or the end, with the
// bytes above 127 spelled out; the line end is consumed, the end of the string is not.
const char* write_text_line(DxfOutput& out, const char* cursor) {
    const char* run = cursor;
    for (;; ++cursor) {
        auto byte = static_cast<unsigned char>(*cursor);
        if (byte != 0 && byte != '\n' && byte != '\r' && byte < 128) continue;
        if (cursor > run) out.put(run, static_cast<std::size_t>(cursor - run));
        run = cursor + 1;
        if (byte == 0) return cursor;
        if (byte == '\n' || byte == '\r') return cursor + 1;
        char code[8];
        switch (byte) {
        case 237:
            out.put("%%c", 3);
            break;
        case 241:
            out.put("%%p", 3);
            break;
        case 248:
            out.put("%%d", 3);
            break;
        default:
            // "%%" and the byte as three decimal digits.
            code[0] = '%';
            code[1] = '%';
            code[2] = static_cast<char>('0' + byte / 100);
            code[3] = static_cast<char>('0' + byte / 10 % 10);
            code[4] = static_cast<char>('0' + byte % 10);
            out.put(code, 5);
            break;
        }
    }
}

// The base point is always the origin; the symbol's box and note are not written.
void write_block_start(DxfOutput& out, const ItemNode* symbol_node) {
    write_group_string(out, 0, "BLOCK");
    write_group_int(out, 8, 0);
    write_group_int(out, 70, 0);
    write_group_string(out, 2, block_name_for(symbol_node));
    write_group_point(out, 10, Point{0.0f, 0.0f});
}

void write_block_end(DxfOutput& out) {
    write_group_string(out, 0, "ENDBLK");
    write_group_int(out, 8, 0);
}

}  // namespace

void block_name_of(const char* name, char* buffer) {
    std::size_t length = 0;
    if (name != nullptr) {
        while (name[length] != '\0' && name[length] != '.' && length < BLOCK_NAME_LENGTH) ++length;
        std::memcpy(buffer, name, length);
        // A line end inside a value line would end it early and break the group structure.
        for (std::size_t i = 0; i < length; ++i) {
            if (buffer[i] == '\n' || buffer[i] == '\r') buffer[i] = '_';
        }
    }
    buffer[length] = '\0';
}

const char* block_name_for(const ItemNode* symbol_node) {
    auto found = state.block_names.find(symbol_node);
    if (found == state.block_names.end())
        found = state.block_names.emplace(symbol_node, unique_block_name(symbol_of(symbol_node)->name)).first;
    return found->second.c_str();
}

int count_line_feeds(const char* text) {
    int count = 0;
    for (; *text != '\0'; ++text) {
        if (*text == '\n') ++count;
    }
    return count;
}

double wrap_angle(double a) {
    if (a < 0) a = a + TWO_PI;
    if (a > TWO_PI) a = a - TWO_PI;
    return a;
}

namespace {

// The entity walk. With registered_leaves set, the list's own items other than instances are
// passed over (only group members and symbols met in it are written): the dry run of the 2.1
// flavour registered their pairs beforehand, so writing them to nowhere would change nothing.
// Instances are still met there, since a block is named when first met.
void walk_entity_list(DxfOutput& out, ItemList list, bool registered_leaves) {
    if (list == nullptr) return;
    // Groups (and symbol definitions met in a list) nest to any depth; an explicit stack keeps
    // that off the call stack. A frame whose symbol is set closes that symbol's BLOCK when done.
    std::vector<WalkFrame>& stack = state.entity_walk;
    std::size_t bottom = stack.size();
    push_walk(stack, nullptr, list);
    while (stack.size() > bottom) {
        const ItemNode* node = walk_next(stack.back());
        if (node == nullptr) {
            const ItemNode* finished = stack.back().symbol;
            stack.pop_back();
            if (finished != nullptr) write_block_end(out);
            continue;
        }
        switch (node_kind(node)) {
        case ITEM_INSTANCE:
            if (static_cast<const InstanceItem*>(node->data)->attr.style != INSTANCE_SYMBOL) {
                if (ItemList members = group_members(node)) push_walk(stack, nullptr, members);
            } else {
                write_entity(out, node);
            }
            break;
        case ITEM_SYMBOL:
            write_block_start(out, node);
            push_walk(stack, node, symbol_of(node)->items);
            break;
        default:
            if (!registered_leaves || stack.size() > bottom + 1) write_entity(out, node);
            break;
        }
    }
}

}  // namespace

void write_blocks_and_entities(DxfOutput& out, const ItemStore& store) {
    write_group_string(out, 0, "SECTION");
    write_group_string(out, 2, "BLOCKS");
    write_symbol_blocks(out, store.symbol_list);
    write_group_string(out, 0, "ENDSEC");
    write_group_string(out, 0, "SECTION");
    write_group_string(out, 2, "ENTITIES");
    // Over nowhere this is the dry run: the lists' own items were registered before it.
    bool registered_leaves = out.discarding();
    walk_entity_list(out, store.visible_list, registered_leaves);
    walk_entity_list(out, store.masked_list, registered_leaves);
    walk_entity_list(out, store.group_list, registered_leaves);
    write_group_string(out, 0, "ENDSEC");
}

void write_symbol_blocks(DxfOutput& out, ItemList symbol_list) {
    walk_list_from_handle(symbol_list, [&](ItemNode* start) {
        if (node_kind(start) != ITEM_SYMBOL) return;
        const SymbolItem* start_symbol = symbol_of(start);
        if (start_symbol->written != 0 || start_symbol->use_count == 0) return;
        // Each symbol after every symbol it places, inside its groups too.
        walk_symbol_dependencies(start, SymbolWalk::IntoGroups, ListOrder::FromHandle, state.symbol_walk,
                                 [&out](const ItemNode* symbol_node) {
                                     write_block(out, symbol_node);
                                     return true;
                                 });
    });
    clear_written_marks(symbol_list);
}

void write_entity_list(DxfOutput& out, ItemList list) { walk_entity_list(out, list, false); }

void write_entity(DxfOutput& out, const ItemNode* node) {
    switch (node_kind(node)) {
    case ITEM_LINE:
        write_line(out, *static_cast<const LineItem*>(node->data));
        break;
    case ITEM_ARC:
        write_arc(out, *static_cast<const ArcItem*>(node->data));
        break;
    case ITEM_MARKER:
        write_marker(out, *static_cast<const MarkerItem*>(node->data));
        break;
    case ITEM_TEXT:
        write_text(out, *static_cast<const TextItem*>(node->data));
        break;
    case ITEM_POLYGON:
        write_polygon(out, *static_cast<const PolygonItem*>(node->data));
        break;
    case ITEM_INSTANCE:
        write_instance(out, *static_cast<const InstanceItem*>(node->data));
        break;
    case ITEM_SYMBOL:
        write_block(out, node);
        break;
    default:
        break;
    }
}

void write_line(DxfOutput& out, const LineItem& line) {
    write_group_string(out, 0, "LINE");
    write_common_groups(out, line.attr.color, line.attr.style, line.attr.layer);
    write_group_point(out, 10, Point{line.x1, line.y1});
    write_group_point(out, 11, Point{line.x2, line.y2});
}

void write_arc(DxfOutput& out, const ArcItem& arc) {
    float start;
    float end;
    if (std::fabs(static_cast<double>(arc.sweep)) >= TWO_PI) {
        start = 0.0f;
        end = 360.0f;
    } else {
        float from = arc.start_angle;
        float to = static_cast<float>(arc.start_angle + arc.sweep);
        if (arc.sweep < 0) {
            // Reversed, so that the arc runs counter-clockwise from its start to its end.
            from = to;
            to = arc.start_angle;
        }
        start = static_cast<float>(degrees(wrap_angle(from)));
        end = static_cast<float>(degrees(wrap_angle(to)));
    }
    bool circle = static_cast<double>(end) - static_cast<double>(start) == 360.0;
    write_group_string(out, 0, circle ? "CIRCLE" : "ARC");
    write_common_groups(out, arc.attr.color, arc.attr.style, arc.attr.layer);
    write_group_point(out, 10, Point{arc.cx, arc.cy});
    write_group_real(out, 40, arc.radius);
    if (!circle) {
        write_group_real(out, 50, start);
        write_group_real(out, 51, end);
    }
}

void write_marker(DxfOutput& out, const MarkerItem& marker) {
    // Shapes past the end of the table are written as the first one.
    int shape = marker.attr.style < MARKER_SHAPE_COUNT ? marker.attr.style : 0;
    write_group_string(out, 0, "SHAPE");
    write_common_groups(out, marker.attr.color, 0, marker.attr.layer);
    write_group_string(out, 2, marker_shape_names[shape]);
    write_group_point(out, 10, Point{marker.place.x, marker.place.y});
    write_group_real(out, 40, marker.place.scale_x);
    write_group_real(out, 50, degrees(marker.place.rotation));
}

void write_text(DxfOutput& out, const TextItem& text) {
    if (text.text == nullptr) return;
    // The two justification letters are not written; each line is placed by its base point.
    const char* cursor = text.text;
    for (int skip = 0; skip < 2 && *cursor != '\0'; ++skip) ++cursor;

    const Placement& place = text.place;
    double sine = std::sin(static_cast<double>(place.rotation));
    double cosine = std::cos(static_cast<double>(place.rotation));
    double spacing = place.scale_y * TEXT_LINE_SPACING;
    const char* font = font_names[font_row_of_number(text.attr.style)].name;
    // One TEXT per line feed, and one more when the text does not end in one. A carriage return
    // ends a line too without being counted, so lines past that count are still written while
    // any character other than a line end is left: nothing of the text is dropped.
    std::size_t length = std::strlen(text.text);
    int lines = count_line_feeds(cursor) + (length == 0 || text.text[length - 1] != '\n' ? 1 : 0);
    const char* last_visible = text.text + length;
    while (last_visible > cursor && (last_visible[-1] == '\n' || last_visible[-1] == '\r')) --last_visible;
    for (int line = 0; *cursor != '\0' && (line < lines || cursor < last_visible); ++line) {
        write_group_string(out, 0, "TEXT");
        write_common_groups(out, text.attr.color, 0, text.attr.layer);
        double step = line * spacing;
        Point base{static_cast<float>(step * sine + place.x), static_cast<float>(place.y - step * cosine)};
        write_group_point(out, 10, base);
        write_group_real(out, 50, degrees(place.rotation));
        write_group_real(out, 40, place.scale_y);
        write_group_code(out, 1);
        cursor = write_text_line(out, cursor);
        out.put('\n');
        write_group_real(out, 41, TEXT_WIDTH_FACTOR);
        write_group_string(out, 7, font);
    }
}

void write_polygon(DxfOutput& out, const PolygonItem& polygon) {
    const ItemAttributes& attr = polygon.attr;
    bool closed = (polygon.poly_flags & POLY_CLOSED) != 0;
    write_group_string(out, 0, "POLYLINE");
    write_common_groups(out, attr.color, attr.style, attr.layer);
    write_group_int(out, 70, closed ? 1 : 0);
    write_group_int(out, 66, 1);
    int count = polygon.points != nullptr ? polygon.point_count : 0;
    for (int i = 0; i < count; ++i) {
        write_group_string(out, 0, "VERTEX");
        write_common_groups(out, attr.color, attr.style, attr.layer);
        write_group_point(out, 10, polygon.points[i]);
    }
    if (closed && count > 0) {
        write_group_string(out, 0, "VERTEX");
        write_common_groups(out, attr.color, attr.style, attr.layer);
        write_group_point(out, 10, polygon.points[0]);
    }
    write_group_string(out, 0, "SEQEND");
    write_common_groups(out, attr.color, attr.style, attr.layer);
}

void write_instance(DxfOutput& out, const InstanceItem& instance) {
    // Groups are written member by member by the list walk; only symbol instances are INSERTs.
    if (instance.attr.style != INSTANCE_SYMBOL) return;
    const ItemNode* target = instance.target;
    if (target == nullptr || node_kind(target) != ITEM_SYMBOL) return;
    write_group_string(out, 0, "INSERT");
    write_group_int(out, 8, 0);
    write_group_string(out, 2, block_name_for(target));
    write_group_point(out, 10, Point{instance.place.x, instance.place.y});
    write_group_real(out, 41, instance.place.scale_x);
    write_group_real(out, 42, instance.place.scale_y);
    write_group_real(out, 50, degrees(instance.place.rotation));
}

void write_block(DxfOutput& out, const ItemNode* symbol_node) {
    write_block_start(out, symbol_node);
    write_entity_list(out, symbol_of(symbol_node)->items);
    write_block_end(out);
}

void entities_begin_conversion() {
    state = EntityWriterState{};
}
