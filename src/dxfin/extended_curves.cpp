// Readers of the later entity kinds that need geometry the drawing has no item for: ELLIPSE,
// SPLINE, MTEXT, HATCH, DIMENSION, LEADER, 3DFACE, and the attributes ATTRIB and ATTDEF.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/pool.h"
#include "dxfin/extended_entities.h"
#include "dxfin/extended_reader.h"
#include "dxfin/mtext.h"
#include "dxfin/tables.h"
#include "model/curves.h"
#include "model/records.h"

namespace {

constexpr double PI_VALUE = 3.141592653589793;
constexpr double DEGREES = 180.0 / PI_VALUE;

float f32(double value) { return static_cast<float>(value); }

// Reads the rest of an entity when nothing of it is kept.
void drain(DxfEntityReading& entity) {
    while (entity.next()) {
    }
}

PlainVertex vertex_at(Vec2 p) {
    PlainVertex v;
    v.point = DxfVec3{p.x, p.y, 0.0};
    return v;
}

// Adds the points as a polyline record, closed when asked or when the curve ends where it starts
// (the repeated point is then left out).
void add_curve(DxfEntityReading& entity, const std::vector<Vec2>& points, bool closed) {
    if (points.size() < 2) return;
    std::vector<PlainVertex> vertices;
    vertices.reserve(points.size());
    for (const Vec2& p : points) vertices.push_back(vertex_at(p));
    const Vec2& a = points.front();
    const Vec2& b = points.back();
    bool ends_meet = std::fabs(a.x - b.x) <= 1e-9 * (1.0 + std::fabs(a.x)) && std::fabs(a.y - b.y) <= 1e-9 * (1.0 + std::fabs(a.y));
    if (ends_meet && vertices.size() > 2) {
        vertices.pop_back();
        closed = true;
    }
    add_polyline(entity, vertices, closed);
}

void add_circle_arc(DxfEntityReading& entity, const CircleArc& arc) {
    auto* data = pool_new<DxfArcData>();
    if (data == nullptr) return;
    data->centre_x = f32(arc.centre.x);
    data->centre_y = f32(arc.centre.y);
    data->radius = f32(arc.radius);
    bool full = std::fabs(arc.sweep) >= 2.0 * PI_VALUE - 1e-12;
    if (!full) {
        // An arc record runs counter-clockwise from its start angle to its end angle.
        double from = arc.sweep >= 0.0 ? arc.start_angle : arc.start_angle + arc.sweep;
        double to = from + std::fabs(arc.sweep);
        auto in_turn = [](double degrees) {
            double d = std::fmod(degrees, 360.0);
            return d < 0.0 ? d + 360.0 : d;
        };
        data->start_angle = f32(in_turn(from * DEGREES));
        data->end_angle = f32(in_turn(to * DEGREES));
    }
    entity.add(full ? DXF_CIRCLE : DXF_ARC, data);
}

// World XY coordinates of a point of the entity's object coordinate plane.
Vec2 world_xy(DxfEntityReading& entity, double x, double y, double z) {
    DxfVec3 w = entity.to_world(DxfVec3{x, y, z});
    return Vec2{w.x, w.y};
}

}  // namespace

void read_extended_ellipse(DxfEntityReading& entity) {
    DxfVec3 centre;
    DxfVec3 major{1.0, 0.0, 0.0};
    double ratio = 1.0;
    double start = 0.0;
    double end = 2.0 * PI_VALUE;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        switch (g.code) {
        case 10: centre.x = g.real; break;
        case 20: centre.y = g.real; break;
        case 30: centre.z = g.real; entity.note_z(g.real); break;
        case 11: major.x = g.real; break;
        case 21: major.y = g.real; break;
        case 31: major.z = g.real; break;
        case 40: ratio = g.real; break;
        case 41: start = g.real; break;
        case 42: end = g.real; break;
        default: entity.unused(); break;
        }
    }
    // Centre and axis are world coordinates; the extrusion gives the side of the minor axis.
    DxfVec3 n = entity.extrusion();
    EllipseArc e = ellipse_from_dxf(Vec3{centre.x, centre.y, centre.z}, Vec3{major.x, major.y, major.z},
                                    Vec3{n.x, n.y, n.z}, ratio, start, end);
    CircleArc arc{};
    if (ellipse_as_circle(e, arc)) {
        add_circle_arc(entity, arc);
        return;
    }
    std::vector<Vec2> points;
    flatten_ellipse(e, CHORD_FRACTION, points);
    add_curve(entity, points, false);
}

namespace {

// The groups of a B-spline as SPLINE and the spline edges of HATCH give them.
struct SplineGroups {
    Spline spline;
    std::vector<Vec2> fit;
    Vec2 start_tangent{0.0, 0.0};
    Vec2 end_tangent{0.0, 0.0};
    bool start_tangent_seen = false;
    bool end_tangent_seen = false;

    // The points of the curve by the chord rule; false when it cannot be drawn.
    bool flatten(std::vector<Vec2>& points) {
        if (spline.control.empty() && fit.size() >= 2) {
            const Vec2* s = start_tangent_seen && end_tangent_seen ? &start_tangent : nullptr;
            const Vec2* e = start_tangent_seen && end_tangent_seen ? &end_tangent : nullptr;
            if (!spline_from_fit_points(fit, s, e, spline)) return false;
        }
        if (!spline_make_usable(spline)) return false;
        flatten_spline(spline, CHORD_FRACTION, points);
        return true;
    }
};

}  // namespace

void read_extended_spline(DxfEntityReading& entity) {
    SplineGroups s;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        switch (g.code) {
        case 70: break;  // closed and periodic: the knots and points already make the curve close
        case 71: s.spline.degree = static_cast<int>(g.integer); break;
        case 40: s.spline.knots.push_back(g.real); break;
        case 41: s.spline.weights.push_back(g.real); break;
        case 10: s.spline.control.push_back(Vec2{g.real, 0.0}); break;
        case 20:
            if (!s.spline.control.empty()) s.spline.control.back().y = g.real;
            break;
        case 11: s.fit.push_back(Vec2{g.real, 0.0}); break;
        case 21:
            if (!s.fit.empty()) s.fit.back().y = g.real;
            break;
        case 12: s.start_tangent.x = g.real; s.start_tangent_seen = true; break;
        case 22: s.start_tangent.y = g.real; break;
        case 13: s.end_tangent.x = g.real; s.end_tangent_seen = true; break;
        case 23: s.end_tangent.y = g.real; break;
        case 30:
        case 31: entity.note_z(g.real); break;
        case 72:  // counts: the values that arrive are the ones used
        case 73:
        case 74:
        case 32:
        case 33:
        case 42:
        case 43:
        case 44: break;
        default: entity.unused(); break;
        }
    }
    std::vector<Vec2> points;
    if (!s.flatten(points)) return;
    // Points are world coordinates; a closed spline ends where it starts.
    add_curve(entity, points, false);
}

void read_extended_mtext(DxfEntityReading& entity) {
    std::string raw;
    std::string last;  // group 1, which comes after the 3s
    DxfVec3 at;
    DxfVec3 direction;
    bool direction_seen = false;
    double height = 0.0;
    double width = 0.0;
    double rotation = 0.0;
    double spacing_factor = 1.0;
    int attachment = 1;
    char* style = nullptr;
    bool columns = false;
    bool embedded = false;  // after 101 come the groups of an embedded object, not of the MTEXT
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        if (embedded) continue;
        switch (g.code) {
        case 101: embedded = true; break;
        case 1: last.assign(g.text.data(), g.text.size()); break;
        case 3: raw.append(g.text.data(), g.text.size()); break;
        case 7:
            if (style != nullptr) pool_free(style);
            style = entity.lower_name();
            break;
        case 10: at.x = g.real; break;
        case 20: at.y = g.real; break;
        case 30: at.z = g.real; entity.note_z(g.real); break;
        case 11: direction.x = g.real; direction_seen = true; break;
        case 21: direction.y = g.real; break;
        case 31: direction.z = g.real; break;
        case 40: height = g.real; break;
        case 41: width = g.real; break;
        case 44: spacing_factor = g.real; break;
        case 50:
            if (!columns) rotation = g.real;  // column heights reuse 50 after 75
            break;
        case 71: attachment = static_cast<int>(g.integer); break;
        case 75: columns = true; break;
        case 42:
        case 43:
        case 46:
        case 72:
        case 73:
        case 76:
        case 78:
        case 79:
        case 48:
        case 49:
        case 90:
        case 63:
        case 45:
        case 441: break;
        default: entity.unused(); break;
        }
    }
    raw += last;
    if (style == nullptr) style = pool_strdup("standard");
    if (style == nullptr) return;

    // Insertion point and direction are world coordinates; an angle 50 is of the object plane.
    double angle = direction_seen && (direction.x != 0.0 || direction.y != 0.0)
                       ? std::atan2(direction.y, direction.x) * DEGREES
                       : entity.angle_to_world(rotation);
    int font = style_font_number(style);
    double char_width = static_cast<double>(f32(text_font(font).width_ratio * height));
    // Lines break where CAD programs break them, by the widths of their usual font; the drawing
    // then shows each line in its own font.
    std::vector<std::string> lines;
    for (const std::string& paragraph : mtext_plain_lines(raw)) {
        for (std::string& piece : wrap_line(entity.reader.decode_text(paragraph), width, height)) {
            lines.push_back(std::move(piece));
        }
    }
    std::vector<std::size_t> lengths;
    for (const std::string& line : lines) lengths.push_back(line.size());
    MtextLayout layout{at.x, at.y, height, char_width, angle / DEGREES, height * spacing_factor * 5.0 / 3.0, attachment};
    std::vector<MtextLinePlace> places = mtext_line_places(layout, lengths);
    // Parsed records are listed last first: the lines go in from the last, so that the items
    // keep the order of the lines.
    for (std::size_t k = lines.size(); k-- > 0;) {
        if (lines[k].find_first_not_of(' ') == std::string::npos) continue;  // an empty line only takes its room
        auto* data = pool_new<DxfTextData>();
        if (data == nullptr) break;
        data->x = f32(places[k].x);
        data->y = f32(places[k].y);
        data->height = f32(height);
        data->rotation = f32(angle);
        data->width_factor = 1.0f;
        data->style = pool_strdup(style);
        data->text = pool_strdup(lines[k].c_str());
        char letter = mtext_justification(attachment);
        data->justify_letter = letter == 'L' ? 0 : letter;
        entity.add(DXF_TEXT, data);
    }
    pool_free(style);
}

namespace {

// A boundary loop of a HATCH, in points of its object plane.
using Loop = std::vector<Vec2>;

// Adds a point unless it repeats the last one (to rounding: the end of one edge and the start of
// the next are computed apart).
void append_point(Loop& loop, Vec2 p) {
    if (!loop.empty()) {
        const Vec2& q = loop.back();
        if (std::fabs(q.x - p.x) <= 1e-9 * (1.0 + std::fabs(p.x)) && std::fabs(q.y - p.y) <= 1e-9 * (1.0 + std::fabs(p.y))) return;
    }
    loop.push_back(p);
}

void append_points(Loop& loop, const std::vector<Vec2>& points) {
    for (const Vec2& p : points) append_point(loop, p);
}

// The points of a circular arc from angle a to angle b (radians, b above a for counter-clockwise,
// below for clockwise).
void append_arc(Loop& loop, Vec2 centre, double radius, double a, double b) {
    EllipseArc e{centre, Vec2{radius, 0.0}, Vec2{0.0, radius}, a, b};
    if (b < a) {
        // Clockwise: the mirror image of a counter-clockwise arc.
        e.v = Vec2{0.0, -radius};
        e.start = -a;
        e.end = -b;
    }
    std::vector<Vec2> points;
    flatten_ellipse(e, CHORD_FRACTION, points);
    append_points(loop, points);
}

// A bulged segment from p to q (bulge = tan of a quarter of the included angle, negative
// clockwise).
void append_bulge(Loop& loop, Vec2 p, Vec2 q, double bulge) {
    double theta = 4.0 * std::atan(bulge);
    double dx = q.x - p.x;
    double dy = q.y - p.y;
    double chord = std::hypot(dx, dy);
    if (chord == 0.0 || std::fabs(bulge) < 1e-12) {
        append_point(loop, q);
        return;
    }
    double k = std::cos(theta / 2.0) / (2.0 * std::sin(theta / 2.0));
    Vec2 centre{p.x + dx / 2.0 - k * dy, p.y + dy / 2.0 + k * dx};
    double radius = chord / std::fabs(2.0 * std::sin(theta / 2.0));
    double a = std::atan2(p.y - centre.y, p.x - centre.x);
    append_arc(loop, centre, radius, a, a + theta);
    append_point(loop, q);
}

// Reads the boundary paths of a HATCH (from after its 91) into loops.
class HatchBoundary {
public:
    explicit HatchBoundary(std::size_t count) : remaining_paths_(count) {}

    bool active() const { return remaining_paths_ > 0 || state_ != State::NONE; }
    // Takes one group of the boundary data; false when the group is not boundary data (the
    // boundary has ended).
    bool take(const DxfGroup& g);
    void finish() { close_path(); }
    std::vector<Loop> loops;

private:
    enum class State { NONE, POLYLINE, EDGES };
    void close_path();
    void close_edge();

    std::size_t remaining_paths_;
    State state_ = State::NONE;
    // Polyline path.
    std::vector<Vec2> vertices_;
    std::vector<double> bulges_;
    // Edge path.
    std::size_t remaining_edges_ = 0;
    int edge_type_ = 0;
    Vec2 a_{0.0, 0.0};
    Vec2 b_{0.0, 0.0};
    double radius_ = 0.0;  // also the minor-to-major ratio of an ellipse
    double start_ = 0.0;
    double end_ = 0.0;
    bool ccw_ = true;
    SplineGroups spline_;
    bool fit_count_seen_ = false;
    Loop loop_;
};

void HatchBoundary::close_edge() {
    switch (edge_type_) {
    case 1:
        append_point(loop_, a_);
        append_point(loop_, b_);
        break;
    case 2: {
        double s = start_ / DEGREES;
        double e = end_ / DEGREES;
        if (ccw_) {
            if (e <= s) e += 2.0 * PI_VALUE;
            append_arc(loop_, a_, radius_, s, e);
        } else {
            // Clockwise arcs keep their angles mirrored: they run from -start down to -end.
            double from = -s;
            double to = -e;
            if (to >= from) to -= 2.0 * PI_VALUE;
            append_arc(loop_, a_, radius_, from, to);
        }
        break;
    }
    case 3: {
        // The angles of an elliptic edge are angles on the ellipse, turned into parameters.
        double ratio = radius_;
        auto parameter = [ratio](double degrees) {
            double t = degrees / DEGREES;
            return std::atan2(std::sin(t) / (ratio != 0.0 ? ratio : 1.0), std::cos(t));
        };
        double s = parameter(ccw_ ? start_ : 360.0 - end_);
        double e = parameter(ccw_ ? end_ : 360.0 - start_);
        if (std::fabs(end_ - start_) >= 360.0 - 1e-9) e = s + 2.0 * PI_VALUE;
        EllipseArc arc = ellipse_from_dxf(Vec3{a_.x, a_.y, 0.0}, Vec3{b_.x, b_.y, 0.0}, Vec3{0.0, 0.0, 1.0}, ratio, s, e);
        std::vector<Vec2> points;
        flatten_ellipse(arc, CHORD_FRACTION, points);
        if (!ccw_) {
            for (std::size_t i = 0; i < points.size() / 2; ++i) std::swap(points[i], points[points.size() - 1 - i]);
        }
        append_points(loop_, points);
        break;
    }
    case 4: {
        std::vector<Vec2> points;
        if (spline_.flatten(points)) append_points(loop_, points);
        break;
    }
    default: break;
    }
    edge_type_ = 0;
    spline_ = SplineGroups{};
    fit_count_seen_ = false;
}

void HatchBoundary::close_path() {
    if (state_ == State::POLYLINE) {
        for (std::size_t i = 0; i < vertices_.size(); ++i) {
            append_point(loop_, vertices_[i]);
            double bulge = bulges_[i];
            if (bulge != 0.0) append_bulge(loop_, vertices_[i], vertices_[(i + 1) % vertices_.size()], bulge);
        }
        vertices_.clear();
        bulges_.clear();
    } else if (state_ == State::EDGES) {
        close_edge();
    }
    if (loop_.size() > 1 && loop_.front().x == loop_.back().x && loop_.front().y == loop_.back().y) loop_.pop_back();
    if (loop_.size() >= 2) loops.push_back(std::move(loop_));
    loop_.clear();
    state_ = State::NONE;
}

bool HatchBoundary::take(const DxfGroup& g) {
    if (g.code == 92 && remaining_paths_ > 0) {
        close_path();
        --remaining_paths_;
        state_ = (g.integer & 2) != 0 ? State::POLYLINE : State::EDGES;
        remaining_edges_ = 0;
        return true;
    }
    if (g.code == 97 && state_ == State::EDGES && edge_type_ == 4 && !fit_count_seen_) {
        fit_count_seen_ = true;  // the fit points of a spline edge follow
        return true;
    }
    if (g.code == 97 && state_ != State::NONE) {
        // The count of source objects, whose pointers the entity takes: the path is complete.
        close_path();
        return true;
    }
    switch (state_) {
    case State::NONE: return false;
    case State::POLYLINE:
        switch (g.code) {
        case 72:
        case 73: return true;
        case 93: return true;  // the vertex count: the vertices that arrive are the ones used
        case 10:
            vertices_.push_back(Vec2{g.real, 0.0});
            bulges_.push_back(0.0);
            return true;
        case 20:
            if (!vertices_.empty()) vertices_.back().y = g.real;
            return true;
        case 42:
            if (!bulges_.empty()) bulges_.back() = g.real;
            return true;
        default: close_path(); return false;
        }
    case State::EDGES:
        if (g.code == 93 && edge_type_ == 0) {
            remaining_edges_ = static_cast<std::size_t>(g.integer > 0 ? g.integer : 0);
            return true;
        }
        if (g.code == 72 && (edge_type_ != 4 || remaining_edges_ > 0)) {
            // A new edge (a spline edge's own groups never hold 72).
            close_edge();
            edge_type_ = static_cast<int>(g.integer);
            if (remaining_edges_ > 0) --remaining_edges_;
            ccw_ = true;
            return true;
        }
        if (edge_type_ == 4) {
            Spline& s = spline_.spline;
            switch (g.code) {
            case 94: s.degree = static_cast<int>(g.integer); return true;
            case 73:
            case 74:
            case 95:
            case 96: return true;
            case 40: s.knots.push_back(g.real); return true;
            case 42: s.weights.push_back(g.real); return true;
            case 10: s.control.push_back(Vec2{g.real, 0.0}); return true;
            case 20:
                if (!s.control.empty()) s.control.back().y = g.real;
                return true;
            case 11: spline_.fit.push_back(Vec2{g.real, 0.0}); return true;
            case 21:
                if (!spline_.fit.empty()) spline_.fit.back().y = g.real;
                return true;
            case 12: spline_.start_tangent.x = g.real; spline_.start_tangent_seen = true; return true;
            case 22: spline_.start_tangent.y = g.real; return true;
            case 13: spline_.end_tangent.x = g.real; spline_.end_tangent_seen = true; return true;
            case 23: spline_.end_tangent.y = g.real; return true;
            default: close_path(); return false;
            }
        }
        switch (g.code) {
        case 10: a_.x = g.real; return true;
        case 20: a_.y = g.real; return true;
        case 11: b_.x = g.real; return true;
        case 21: b_.y = g.real; return true;
        case 40: radius_ = g.real; return true;
        case 50: start_ = g.real; return true;
        case 51: end_ = g.real; return true;
        case 73: ccw_ = g.integer != 0; return true;
        default: close_path(); return false;
        }
    }
    return false;
}

// The point of the polygon furthest to the left (lowest x, then lowest y).
std::size_t leftmost(const Loop& loop) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < loop.size(); ++i) {
        if (loop[i].x < loop[best].x || (loop[i].x == loop[best].x && loop[i].y < loop[best].y)) best = i;
    }
    return best;
}

bool inside(const Loop& polygon, Vec2 p) {
    bool in = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Joins each hole to the loop around it by a cut of no width, so that one polygon fills the
// area between them (holes are the loops inside an odd number of others).
std::vector<Loop> merge_holes(std::vector<Loop> loops) {
    std::size_t n = loops.size();
    // Nesting is found pairwise, each test through a loop's points: a hatch where that work would
    // be too great fills each loop on its own.
    std::size_t points = 0;
    for (const Loop& loop : loops) points += loop.size();
    if (n > 1 && n * points > 20000000) return loops;
    std::vector<int> depth(n, 0);
    std::vector<int> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || !inside(loops[j], loops[i][0])) continue;
            ++depth[i];
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (depth[i] % 2 == 0) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (i != j && depth[j] == depth[i] - 1 && inside(loops[j], loops[i][0])) parent[i] = static_cast<int>(j);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] < 0) continue;
        Loop& outer = loops[static_cast<std::size_t>(parent[i])];
        const Loop& hole = loops[i];
        std::size_t h = leftmost(hole);
        // The outer point nearest to the hole's leftmost point.
        std::size_t o = 0;
        double best = 1e300;
        for (std::size_t k = 0; k < outer.size(); ++k) {
            double d = std::hypot(outer[k].x - hole[h].x, outer[k].y - hole[h].y);
            if (d < best) {
                best = d;
                o = k;
            }
        }
        Loop merged(outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(o) + 1);
        for (std::size_t k = 0; k <= hole.size(); ++k) merged.push_back(hole[(h + k) % hole.size()]);
        merged.insert(merged.end(), outer.begin() + static_cast<std::ptrdiff_t>(o), outer.end());
        outer = std::move(merged);
        loops[i].clear();
    }
    std::vector<Loop> out;
    for (Loop& loop : loops) {
        if (!loop.empty()) out.push_back(std::move(loop));
    }
    return out;
}

}  // namespace

void read_extended_hatch(DxfEntityReading& entity) {
    double elevation = 0.0;
    bool solid = false;
    bool gradient = false;
    std::string pattern;
    HatchBoundary boundary(0);
    bool boundary_read = false;
    entity.kind_uses_92 = true;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        if (boundary.active() && boundary.take(g)) continue;
        switch (g.code) {
        case 30:
            if (!boundary_read) elevation = g.real;
            break;
        case 70: solid = g.integer == 1; break;
        case 91:
            if (!boundary_read) {
                boundary = HatchBoundary(g.integer > 0 ? static_cast<std::size_t>(g.integer) : 0);
                boundary_read = true;
            }
            break;
        case 450: gradient = g.integer != 0; break;
        case 2: pattern.assign(g.trimmed()); break;
        case 10:
        case 20:  // the elevation point's x and y, and seed points
        case 71:
        case 75:
        case 76:
        case 52:
        case 41:
        case 77:
        case 78:
        case 53:
        case 43:
        case 44:
        case 45:
        case 46:
        case 79:
        case 49:
        case 47:
        case 98:
        case 451:
        case 452:
        case 453:
        case 460:
        case 461:
        case 462:
        case 463:
        case 470:
        case 421:
        case 63: break;
        default: entity.unused(); break;
        }
    }
    boundary.finish();
    if (elevation == 0.0) elevation = entity.elevation();
    bool filled = solid || gradient;
    if (!filled) entity.reader.passed_over.add(DxfPassedOver::HATCH_PATTERNS, pattern);
    std::vector<Loop> loops = filled ? merge_holes(std::move(boundary.loops)) : std::move(boundary.loops);
    for (const Loop& loop : loops) {
        std::vector<PlainVertex> vertices;
        vertices.reserve(loop.size());
        for (const Vec2& p : loop) vertices.push_back(vertex_at(world_xy(entity, p.x, p.y, elevation)));
        add_polyline(entity, vertices, true, filled);
    }
}

void read_extended_dimension(DxfEntityReading& entity) {
    char* name = nullptr;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        if (g.code == 2) {
            if (name != nullptr) pool_free(name);
            name = entity.name_copy();
        }
        // The measurement's own groups are not needed: its block holds what it shows.
    }
    if (name == nullptr || name[0] == '\0') {
        if (name != nullptr) pool_free(name);
        return;
    }
    auto* data = pool_new<DxfInsertData>();
    if (data == nullptr) {
        pool_free(name);
        return;
    }
    data->block_name = name;
    data->scale_x = 1.0f;
    data->scale_y = 1.0f;
    data->columns = 1;
    data->rows = 1;
    data->quiet_if_undefined = true;
    entity.add(DXF_INSERT, data);
}

void read_extended_leader(DxfEntityReading& entity) {
    std::vector<PlainVertex> vertices;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        switch (g.code) {
        case 10: vertices.emplace_back(); vertices.back().point.x = g.real; break;
        case 20:
            if (!vertices.empty()) vertices.back().point.y = g.real;
            break;
        case 30: entity.note_z(g.real); break;
        default: break;  // arrow, hook line and annotation settings: its vertices are what it shows
        }
    }
    add_polyline(entity, vertices, false);
}

void read_extended_3dface(DxfEntityReading& entity) {
    DxfVec3 corners[4];
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        int code = g.code;
        if (code >= 10 && code <= 13) {
            corners[code - 10].x = g.real;
        } else if (code >= 20 && code <= 23) {
            corners[code - 20].y = g.real;
        } else if (code >= 30 && code <= 33) {
            corners[code - 30].z = g.real;
            entity.note_z(g.real);
        } else if (code == 70) {
            // Invisible edges (bits 1 to 8) are drawn all the same: the drawing has no such edge.
            for (int bit = 1; bit <= 8; bit <<= 1) {
                if ((g.integer & bit) != 0) entity.reader.passed_over.add(DxfPassedOver::INVISIBLE_EDGES);
            }
        } else {
            entity.unused();
        }
    }
    std::vector<PlainVertex> vertices;
    for (int i = 0; i < 4; ++i) {
        if (i == 3 && corners[3].x == corners[2].x && corners[3].y == corners[2].y) break;  // a triangle
        PlainVertex v;
        v.point = corners[i];
        vertices.push_back(v);
    }
    add_polyline(entity, vertices, true);
}

namespace {

// ATTRIB and ATTDEF: a text placed as TEXT is; shown when it is not invisible and, for an
// ATTDEF, only when it is constant (other definitions are templates of the ATTRIBs).
void read_attribute(DxfEntityReading& entity, bool definition) {
    auto* data = pool_new<DxfTextData>();
    if (data == nullptr) {
        drain(entity);
        return;
    }
    data->width_factor = 1.0f;
    DxfTextGroups groups;
    int flags = 0;
    bool embedded = false;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        if (embedded) continue;
        switch (g.code) {
        case 101: embedded = true; break;  // a multi-line attribute's MTEXT follows; its line text is kept
        case 70: flags = static_cast<int>(g.integer); break;
        case 2:
        case 3:
        case 73:
        case 280: break;
        default:
            if (!groups.take(entity, data, g, 74)) entity.unused();
            break;
        }
    }
    bool shown = (flags & 1) == 0 && (!definition || (flags & 2) != 0);
    if (!shown) {
        if (data->text != nullptr) pool_free(data->text);
        if (data->style != nullptr) pool_free(data->style);
        pool_free(data);
        return;
    }
    place_text(entity, data, groups);
}

}  // namespace

void read_extended_attrib(DxfEntityReading& entity) { read_attribute(entity, false); }
void read_extended_attdef(DxfEntityReading& entity) { read_attribute(entity, true); }
