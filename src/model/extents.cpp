/*
 * Grows an axis-aligned box around items and measures text. A caller resets the box once and then
 * adds to it; the adding routines all end in extents_add_point, which widens it. Groups are walked
 * item by item, while a symbol instance contributes only the mapped corners of the box stored in
 * its symbol. For text, text_next_line feeds text_measure, which feeds text_box; the last two also
 * read the current font and the top offset from the global drawing.
 */
#include "model/extents.h"

#include <cmath>
#include <vector>

#include "model/geometry.h"
#include "model/transform.h"

namespace {

bool ends_line(char c) { return c == '\r' || c == '\n'; }

// A node without a record is no group here and goes on to extents_add_item, which skips it.
bool is_group_instance(const ItemNode* node) {
    return node_kind(node) == ITEM_INSTANCE && node->data != nullptr &&
           static_cast<const InstanceItem*>(node->data)->attr.style != INSTANCE_SYMBOL;
}

// The axis directions 0, pi/2, pi and 3 pi/2 as the arc test sees them (normalized), with
// their cosines and sines: the same values for every arc, so computed once.
struct AxisDirection {
    double normalized;
    double cosine;
    double sine;
};

struct AxisDirections {
    AxisDirection axis[4];
    AxisDirections() {
        int k = 0;
        // Four steps of HALF_PI land exactly on TWO_PI, which ends the loop before a fifth entry
        // could overrun axis.
        for (double a = 0.0; a < TWO_PI; a += HALF_PI) axis[k++] = {angle_normalize(a), std::cos(a), std::sin(a)};
    }
};

// An arc reaches furthest at its end points or where it crosses an axis direction. With centre
// 0,0, radius 10, start pi/4 and sweep pi/2, both ends have y near 7.07; only the direction pi/2
// brings in y = 10.
void extents_add_arc(const ArcItem& arc, Extents& extents) {
    static const AxisDirections directions;
    Point start;
    Point end;
    arc_endpoints(arc, start, end);
    extents_add_point(start, extents);
    extents_add_point(end, extents);
    // The axis directions that lie strictly inside the sweep, decided as arc_contains_angle
    // does, with the arc's own part of that test done once.
    double s = arc.start_angle;
    double w = arc.sweep;
    if (w < 0.0) {
        s = s + w;
        w = -w;
    }
    s = angle_normalize(s);
    double e = s + w;
    double cx = arc.cx;
    double cy = arc.cy;
    double r = arc.radius;
    for (const AxisDirection& direction : directions.axis) {
        double a = direction.normalized;
        // The end e may lie past one turn, so a direction not beyond the start is tried one turn
        // later. For s = 3 pi/2 and w = pi, e is 5 pi/2, and direction 0 becomes 2 pi, which is
        // inside.
        if (!(a > s)) a = a + TWO_PI;
        if (!(a < e)) continue;
        Point p{static_cast<float>(cx + r * direction.cosine), static_cast<float>(cy + r * direction.sine)};
        extents_add_point(p, extents);
    }
}

void extents_add_points(const PolygonItem& polygon, Extents& extents) {
    if (polygon.points == nullptr) return;
    for (std::uint16_t i = 0; i < polygon.point_count; ++i) extents_add_point(polygon.points[i], extents);
}

// Takes symbol coordinates, so the instance's placement must be on the transform stack during the
// call.
void extents_add_mapped_corner(float x, float y, Extents& extents) {
    Point mapped;
    transform_current_point(Point{x, y}, mapped);
    extents_add_point(mapped, extents);
}

void extents_add_instance(const InstanceItem& instance, Extents& extents) {
    // Reached when a group is handed directly to extents_add_item; extents_add_list queues the
    // groups it meets itself, so these calls do not nest.
    if (instance.attr.style != INSTANCE_SYMBOL) {
        // A group: its items hold drawing coordinates.
        extents_add_list(instance.target, extents);
        return;
    }
    // A failed push adds nothing and is not popped. After a successful one no path may return
    // before the pop below.
    if (transform_push(instance.place) == 0) return;
    // The corners of the symbol's box stand for its items.
    const ItemNode* target = instance.target;
    if (target != nullptr && node_kind(target) == ITEM_SYMBOL && target->data != nullptr) {
        const Extents& box = static_cast<const SymbolItem*>(target->data)->box;
        float x1 = box.min_x;
        float y1 = box.min_y;
        float x2 = box.max_x;
        float y2 = box.max_y;
        // A turned placement needs all four corners: the diagonal of a unit square turned by 45
        // degrees maps to a vertical line, and only the other two corners show the width.
        extents_add_mapped_corner(x1, y1, extents);
        extents_add_mapped_corner(x1, y2, extents);
        extents_add_mapped_corner(x2, y2, extents);
        extents_add_mapped_corner(x2, y1, extents);
    }
    transform_pop();
}

}  // namespace

// The box starts inverted, min above max, so the first point sets all four sides. It stays
// inverted if nothing is added.
void extents_reset(Extents& extents) {
    extents.min_x = 1.0e38f;
    extents.min_y = 1.0e38f;
    extents.max_x = -1.0e38f;
    extents.max_y = -1.0e38f;
}

// The tests are independent, with no else, because the first point after a reset must move both
// min and max.
void extents_add_point(Point p, Extents& extents) {
    if (extents.min_x > p.x) extents.min_x = p.x;
    if (extents.min_y > p.y) extents.min_y = p.y;
    if (extents.max_x < p.x) extents.max_x = p.x;
    if (extents.max_y < p.y) extents.max_y = p.y;
}

void extents_add_item(const ItemNode* item, Extents& extents) {
    if (item == nullptr || item->data == nullptr) return;
    switch (node_kind(item)) {
    case ITEM_LINE: {
        const auto& line = *static_cast<const LineItem*>(item->data);
        extents_add_point(Point{line.x1, line.y1}, extents);
        extents_add_point(Point{line.x2, line.y2}, extents);
        break;
    }
    case ITEM_ARC:
        extents_add_arc(*static_cast<const ArcItem*>(item->data), extents);
        break;
    case ITEM_MARKER: {
        const Placement& place = static_cast<const MarkerItem*>(item->data)->place;
        extents_add_point(Point{place.x, place.y}, extents);
        break;
    }
    case ITEM_TEXT: {
        Point top_left;
        Point bottom_right;
        text_box(*static_cast<const TextItem*>(item->data), top_left, bottom_right);
        // Two corners are enough, since text_box has already allowed for the rotation.
        extents_add_point(top_left, extents);
        extents_add_point(bottom_right, extents);
        break;
    }
    case ITEM_POLYGON:
        extents_add_points(*static_cast<const PolygonItem*>(item->data), extents);
        break;
    case ITEM_INSTANCE:
        extents_add_instance(*static_cast<const InstanceItem*>(item->data), extents);
        break;
    // A symbol definition adds nothing by itself; it counts where an instance places it.
    default:
        break;
    }
}

void extents_add_list(ItemList list, Extents& extents) {
    // Groups met on the way are added after the list they sit in rather than by recursion, so
    // nesting depth costs no call stack; the order of additions does not change the extents.
    std::vector<ItemList> groups;
    for (;;) {
        if (list != nullptr) {
            const ItemNode* node = list;
            // The list is a ring entered at its handle, so the test comes after the body; tested
            // first, it would stop at once.
            do {
                if (is_group_instance(node)) {
                    groups.push_back(static_cast<const InstanceItem*>(node->data)->target);
                } else {
                    extents_add_item(node, extents);
                }
                node = node->prev;
            } while (node != list);
        }
        if (groups.empty()) return;
        list = groups.back();
        groups.pop_back();
    }
}

// Since text_measure stops at 0, an empty line must not return it: "AB", an empty line and "C"
// give 2, 1, 1 and then 0.
int text_next_line(const char*& cursor, char* line) {
    if (ends_line(*cursor)) {
        // An empty line still counts as a line one character wide.
        line[0] = ' ';
        line[1] = '\0';
        ++cursor;
        return 1;
    }
    int length = 0;
    while (*cursor != '\0' && !ends_line(*cursor)) {
        // A line longer than the buffer is counted in full; only what fits is copied.
        if (length < TEXT_LINE_BUFFER_SIZE - 1) line[length] = *cursor;
        ++length;
        ++cursor;
    }
    // A line of 200 characters leaves 131 in the buffer with the NUL at index 131, and 200 is
    // returned.
    line[length < TEXT_LINE_BUFFER_SIZE - 1 ? length : TEXT_LINE_BUFFER_SIZE - 1] = '\0';
    if (ends_line(*cursor)) ++cursor;
    return length;
}

TextMeasure text_measure(const char* text, double char_width, double line_height) {
    TextMeasure m{0.0, 0.0, 0.0};
    // The visible text starts after the two justification letters; a shorter string has none.
    const char* cursor = "";
    if (text != nullptr && text[0] != '\0' && text[1] != '\0') cursor = text + 2;
    char line[TEXT_LINE_BUFFER_SIZE];
    std::int32_t lines = 0;
    int k = text_next_line(cursor, line);
    if (k > 0) {
        m.first_width = static_cast<std::int32_t>(k) * char_width;
        m.widest_width = m.first_width;
        lines = 1;
        while ((k = text_next_line(cursor, line)) > 0) {
            double w = static_cast<std::int32_t>(k) * char_width;
            if (w > m.widest_width) m.widest_width = w;
            ++lines;
        }
    }
    if (m.widest_width == 0.0) lines = 0;  // characters of width 0 have no height
    if (lines < 2) {
        m.height = lines * line_height;
    } else {
        double spacing = text_font(drawing.globals.current_font).line_spacing;
        // The first line counts in full and each further one adds spacing times the line height:
        // three lines of height 10 at spacing 1.5 make 40.
        m.height = line_height + spacing * (lines - 1) * line_height;
    }
    return m;
}

void text_box(const TextItem& text, Point& top_left, Point& bottom_right) {
    const Placement& place = text.place;
    double x = place.x;
    double y = place.y;
    TextMeasure m = text_measure(text.text, place.scale_x, place.scale_y);
    char justification = text.text != nullptr ? text.text[0] : '\0';
    double left = x;
    // The placement's x is the left edge of the first line, and wider lines spread from there.
    // With x = 100, first width 20 and widest 50, the left edge is 85 for C, 70 for R and 100
    // otherwise.
    if (justification == 'C') {
        left = x + m.first_width / 2.0 - m.widest_width / 2.0;
    } else if (justification == 'R') {
        left = x + m.first_width - m.widest_width;
    }
    float l = static_cast<float>(left);
    float t = static_cast<float>(y + static_cast<double>(drawing.globals.text_top_offset()));
    // Right and bottom are reckoned from the left and top already narrowed to float, so those come
    // first.
    float r = static_cast<float>(static_cast<double>(l) + m.widest_width);
    float b = static_cast<float>(static_cast<double>(t) - m.height);
    double angle = place.rotation;
    if (angle == 0.0) {
        top_left = Point{l, t};
        bottom_right = Point{r, b};
        return;
    }
    // The box turned about its lower-left corner.
    double w = static_cast<float>(static_cast<double>(r) - static_cast<double>(l));
    double v = static_cast<float>(static_cast<double>(t) - static_cast<double>(b));
    double c = std::cos(angle);
    double s = std::sin(angle);
    double lx = l;
    double by = b;
    // With l = b = 0, w = 4, v = 2 and a quarter turn, the corners are about (0,0), (0,4), (-2,4)
    // and (-2,0), giving top left (-2,4) and bottom right (0,0).
    Point corners[4] = {
        {l, b},
        {static_cast<float>(lx + w * c), static_cast<float>(by + w * s)},
        {static_cast<float>(lx + w * c - v * s), static_cast<float>(by + w * s + v * c)},
        {static_cast<float>(lx - v * s), static_cast<float>(by + v * c)},
    };
    Point lo = corners[0];
    Point hi = corners[0];
    for (const Point& p : corners) {
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
    }
    top_left = Point{lo.x, hi.y};
    bottom_right = Point{hi.x, lo.y};
}
