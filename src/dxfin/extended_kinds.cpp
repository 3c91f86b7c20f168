// Readers of the entity kinds the early vocabulary has, with their groups of later releases,
// and LWPOLYLINE; the table of every kind the mode reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/pool.h"
#include "dxfin/convert.h"
#include "dxfin/extended_entities.h"
#include "dxfin/extended_reader.h"
#include "dxfin/tables.h"
#include "model/records.h"

const DxfEntityKind dxf_entity_kinds[] = {
    {"LINE", read_extended_line},
    {"POINT", read_extended_point},
    {"CIRCLE", read_extended_circle},
    {"ARC", read_extended_arc},
    {"TRACE", read_extended_trace},
    {"SOLID", read_extended_solid},
    {"TEXT", read_extended_text},
    {"INSERT", read_extended_insert},
    {"POLYLINE", read_extended_polyline},
    {"LWPOLYLINE", read_extended_lwpolyline},
    {"SEQEND", read_extended_seqend},
    {"ELLIPSE", read_extended_ellipse},
    {"SPLINE", read_extended_spline},
    {"MTEXT", read_extended_mtext},
    {"HATCH", read_extended_hatch},
    {"DIMENSION", read_extended_dimension},
    {"LEADER", read_extended_leader},
    {"3DFACE", read_extended_3dface},
    {"ATTRIB", read_extended_attrib},
    {"ATTDEF", read_extended_attdef},
};
const std::size_t dxf_entity_kind_count = sizeof(dxf_entity_kinds) / sizeof(dxf_entity_kinds[0]);

namespace {

constexpr double PI_VALUE = 3.141592653589793;
constexpr double DEGREES = 180.0 / PI_VALUE;

float f32(double value) { return static_cast<float>(value); }

// Points of up to four corners, read from groups 1k, 2k, 3k.
struct Corners {
    DxfVec3 p[4];
    bool seen[4] = {};
    // Takes a group of a corner point; false for any other group.
    bool take(const DxfGroup& g, DxfEntityReading& entity) {
        int code = g.code;
        if (code >= 10 && code <= 13) {
            p[code - 10].x = g.real;
            seen[code - 10] = true;
        } else if (code >= 20 && code <= 23) {
            p[code - 20].y = g.real;
        } else if (code >= 30 && code <= 33) {
            p[code - 30].z = g.real;
            entity.note_z(g.real);
        } else {
            return false;
        }
        return true;
    }
};

// A vertex record of a polyline being built.
DxfVertex* new_vertex(double x, double y, double bulge) {
    auto* vertex = pool_new<DxfVertex>();
    if (vertex == nullptr) return nullptr;
    vertex->x = f32(x);
    vertex->y = f32(y);
    vertex->bulge = f32(bulge);
    return vertex;
}

// The points strictly inside an arc of an object coordinate plane (angles in radians, sweep signed),
// in world coordinates: 64 to the full turn, and the points where the arc's image reaches its
// extremes in x and y, so that the points bound it exactly.
void interior_arc_points(const DxfEntityReading& entity, DxfVec3 centre, double radius, double start, double sweep,
                         std::vector<PlainVertex>& out) {
    DxfVec3 origin = entity.to_world(DxfVec3{0.0, 0.0, 0.0});
    DxfVec3 u = entity.to_world(DxfVec3{1.0, 0.0, 0.0});
    DxfVec3 v = entity.to_world(DxfVec3{0.0, 1.0, 0.0});
    double ux = u.x - origin.x, uy = u.y - origin.y, vx = v.x - origin.x, vy = v.y - origin.y;
    // At most one turn: angles beyond it (or not finite) come only from broken values.
    if (!std::isfinite(sweep) || !std::isfinite(start)) return;
    if (std::fabs(sweep) > 2.0 * PI_VALUE) sweep = sweep < 0.0 ? -2.0 * PI_VALUE : 2.0 * PI_VALUE;
    std::vector<double> fractions;
    int steps = static_cast<int>(std::ceil(std::fabs(sweep) / (2.0 * PI_VALUE) * 64.0));
    for (int i = 1; i < steps; ++i) fractions.push_back(static_cast<double>(i) / steps);
    for (double extreme : {std::atan2(vx, ux), std::atan2(vy, uy)}) {
        for (double t : {extreme, extreme + PI_VALUE}) {
            // The fraction of the sweep at which the arc passes angle t, if it does.
            double offset = sweep >= 0.0 ? t - start : start - t;
            offset = std::fmod(offset, 2.0 * PI_VALUE);
            if (offset < 0.0) offset += 2.0 * PI_VALUE;
            double fraction = offset / std::fabs(sweep);
            if (fraction > 0.0 && fraction < 1.0) fractions.push_back(fraction);
        }
    }
    std::sort(fractions.begin(), fractions.end());
    for (double fraction : fractions) {
        double a = start + sweep * fraction;
        PlainVertex point;
        point.point = entity.to_world(DxfVec3{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z});
        out.push_back(point);
    }
}

// A circle or arc of an object coordinate plane that is tilted against the world XY plane shows as
// an ellipse: it is added as a polyline through points of it.
void add_tilted_arc(DxfEntityReading& entity, DxfVec3 centre, double radius, double start, double end, bool full) {
    if (full) {
        start = 0.0;
        end = 360.0;
    } else {
        start = std::fmod(start, 360.0);
        end = std::fmod(end, 360.0);
        if (end <= start) end += 360.0;
    }
    double a = start / DEGREES;
    double sweep = (end - start) / DEGREES;
    std::vector<PlainVertex> points(1);
    points[0].point = entity.to_world(DxfVec3{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z});
    interior_arc_points(entity, centre, radius, a, sweep, points);
    if (!full) {
        double b = end / DEGREES;
        PlainVertex last;
        last.point = entity.to_world(DxfVec3{centre.x + radius * std::cos(b), centre.y + radius * std::sin(b), centre.z});
        points.push_back(last);
    }
    add_polyline(entity, points, full);
}

// The vertices of a polyline of an object coordinate plane in world coordinates. In a tilted plane
// a bulged segment shows as part of an ellipse: its points take the place of the bulge.
std::vector<PlainVertex> world_vertices(const DxfEntityReading& entity, std::vector<PlainVertex> vertices,
                                        bool closed) {
    if (!entity.has_ocs()) return vertices;
    std::vector<PlainVertex> out;
    out.reserve(vertices.size());
    bool tilted = !entity.planar();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        PlainVertex v = vertices[i];
        v.point = entity.to_world(vertices[i].point);
        if (!tilted) {
            if (entity.mirrored()) v.bulge = -v.bulge;
            out.push_back(v);
            continue;
        }
        v.bulge = 0.0;
        out.push_back(v);
        bool has_next = i + 1 < vertices.size() || closed;
        double bulge = vertices[i].bulge;
        if (!has_next || bulge == 0.0) continue;
        const DxfVec3& p = vertices[i].point;
        const DxfVec3& q = vertices[(i + 1) % vertices.size()].point;
        double theta = 4.0 * std::atan(bulge);
        double dx = q.x - p.x, dy = q.y - p.y;
        double half_sine = std::sin(theta / 2.0);
        double k = std::cos(theta / 2.0) / (2.0 * half_sine);
        DxfVec3 centre{p.x + dx / 2.0 - k * dy, p.y + dy / 2.0 + k * dx, p.z};
        double radius = std::sqrt(dx * dx + dy * dy) / std::fabs(2.0 * half_sine);
        interior_arc_points(entity, centre, radius, std::atan2(p.y - centre.y, p.x - centre.x), theta, out);
    }
    return out;
}

void read_arc_kind(DxfEntityReading& entity, bool with_angles) {
    DxfVec3 centre;
    double radius = 0.0;
    double start = 0.0;
    double end = 0.0;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        switch (g.code) {
        case 10: centre.x = g.real; break;
        case 20: centre.y = g.real; break;
        case 30: centre.z = g.real; entity.note_z(g.real); break;
        case 40: radius = g.real; break;
        case 50:
            if (with_angles) start = g.real; else entity.unused();
            break;
        case 51:
            if (with_angles) end = g.real; else entity.unused();
            break;
        default: entity.unused(); break;
        }
    }
    if (centre.z == 0.0) centre.z = entity.elevation();
    if (!entity.planar()) {
        add_tilted_arc(entity, centre, radius, start, end, !with_angles);
        return;
    }
    DxfVec3 world = entity.to_world(centre);
    auto* data = pool_new<DxfArcData>();
    if (data == nullptr) return;
    data->centre_x = f32(world.x);
    data->centre_y = f32(world.y);
    data->radius = f32(radius);
    if (with_angles) {
        double s = entity.angle_to_world(start);
        double e = entity.angle_to_world(end);
        // A mirrored plane turns the arc's direction round: it runs from the image of its end.
        if (entity.mirrored()) std::swap(s, e);
        // Into 0 to 360, as the angles of a DXF file are.
        s = std::fmod(s, 360.0);
        if (s < 0.0) s += 360.0;
        e = std::fmod(e, 360.0);
        if (e < 0.0) e += 360.0;
        data->start_angle = f32(s);
        data->end_angle = f32(e);
    }
    entity.add(with_angles ? DXF_ARC : DXF_CIRCLE, data);
}

void read_quad_kind(DxfEntityReading& entity, std::int16_t kind) {
    Corners corners;
    while (entity.next()) {
        if (!corners.take(entity.group(), entity)) entity.unused();
    }
    auto* data = pool_new<DxfQuadData>();
    if (data == nullptr) return;
    data->kind = kind;
    for (int i = 0; i < 4; ++i) {
        DxfVec3 p = corners.p[i];
        if (p.z == 0.0) p.z = entity.elevation();
        DxfVec3 world = entity.to_world(p);
        data->corner_x[i] = f32(world.x);
        data->corner_y[i] = f32(world.y);
    }
    entity.add(kind, data);
}

// The number of characters a TEXT string shows once its %% codes are replaced.
std::size_t visible_length(const char* text) {
    std::string buffer(std::strlen(text) + 1, '\0');
    return convert_text_codes(text, buffer.data());
}

}  // namespace

void add_polyline(DxfEntityReading& entity, const std::vector<PlainVertex>& vertices, bool closed, bool filled) {
    if (vertices.empty()) return;
    auto* data = pool_new<DxfPolylineData>();
    if (data == nullptr) return;
    data->flags = closed ? 1 : 0;
    data->filled = filled;
    DxfVertex** link = &data->first_vertex;
    for (const PlainVertex& v : vertices) {
        DxfVertex* vertex = new_vertex(v.point.x, v.point.y, v.bulge);
        if (vertex == nullptr) break;
        *link = vertex;
        link = &vertex->next;
    }
    entity.add(DXF_POLYLINE, data);
}

void add_line(DxfEntityReading& entity, DxfVec3 start, DxfVec3 end) {
    auto* data = pool_new<DxfLineData>();
    if (data == nullptr) return;
    data->start_x = f32(start.x);
    data->start_y = f32(start.y);
    data->end_x = f32(end.x);
    data->end_y = f32(end.y);
    entity.add(DXF_LINE, data);
}


void read_extended_line(DxfEntityReading& entity) {
    Corners points;
    while (entity.next()) {
        if (!points.take(entity.group(), entity)) entity.unused();
    }
    // LINE points are world coordinates whatever the extrusion.
    add_line(entity, points.p[0], points.p[1]);
}

void read_extended_point(DxfEntityReading& entity) {
    Corners points;
    while (entity.next()) {
        if (!points.take(entity.group(), entity)) entity.unused();
    }
    auto* data = pool_new<DxfPointData>();
    if (data == nullptr) return;
    data->x = f32(points.p[0].x);
    data->y = f32(points.p[0].y);
    data->size = f32(entity.reader.point_size > 0.0 ? entity.reader.point_size : 0.0);
    entity.add(DXF_POINT, data);
}

void read_extended_circle(DxfEntityReading& entity) { read_arc_kind(entity, false); }
void read_extended_arc(DxfEntityReading& entity) { read_arc_kind(entity, true); }
void read_extended_trace(DxfEntityReading& entity) { read_quad_kind(entity, DXF_TRACE); }
void read_extended_solid(DxfEntityReading& entity) { read_quad_kind(entity, DXF_SOLID); }

bool DxfTextGroups::take(DxfEntityReading& entity, DxfTextData* data, const DxfGroup& g, int vertical_code) {
    if (g.code == vertical_code) {
        vertical = static_cast<int>(g.integer);
        return true;
    }
    switch (g.code) {
    case 1:
        if (data->text != nullptr) pool_free(data->text);
        data->text = entity.decoded_text();
        return true;
    case 7:
        if (data->style != nullptr) pool_free(data->style);
        data->style = entity.lower_name();
        return true;
    case 10: first.x = g.real; return true;
    case 20: first.y = g.real; return true;
    case 30: first.z = g.real; entity.note_z(g.real); return true;
    case 11: second.x = g.real; second_seen = true; return true;
    case 21: second.y = g.real; return true;
    case 31: second.z = g.real; return true;
    case 40: height = g.real; return true;
    case 41: data->width_factor = f32(g.real); return true;
    case 50: rotation = g.real; return true;
    case 51: data->oblique = f32(g.real); return true;
    case 71: data->generation_flags = static_cast<std::int16_t>(g.integer); return true;
    case 72: horizontal = static_cast<int>(g.integer); return true;
    default: return false;
    }
}

void place_text(DxfEntityReading& entity, DxfTextData* data, const DxfTextGroups& groups) {
    DxfVec3 first = groups.first;
    DxfVec3 second = groups.second;
    const bool second_seen = groups.second_seen;
    const double height = groups.height;
    double rotation = groups.rotation;
    const int horizontal = groups.horizontal;
    const int vertical = groups.vertical;
    if (data->style == nullptr) data->style = pool_strdup("standard");
    if (data->text == nullptr) data->text = pool_strdup("");
    if (first.z == 0.0) first.z = entity.elevation();
    if (second.z == 0.0) second.z = entity.elevation();

    // The drawing places a text by the left end of its base line. With an alignment other than
    // left on the base line, DXF gives the alignment point (11/21) and programs recompute the
    // first point from it; here the left end is found from the text's width as the drawing
    // measures it (characters times the character width).
    DxfVec3 base = first;
    bool aligned_or_fit = horizontal == 3 || horizontal == 5;
    if (aligned_or_fit && second_seen) {
        rotation = std::atan2(second.y - first.y, second.x - first.x) * DEGREES;
    } else if ((horizontal != 0 || vertical != 0) && second_seen) {
        int font = style_font_number(data->style);
        double ratio = data->width_factor < 1.0f ? data->width_factor : text_font(font).width_ratio;
        double width = static_cast<double>(visible_length(data->text)) * f32(ratio * height);
        double along = horizontal == 1 || horizontal == 4 ? width / 2.0 : horizontal == 2 ? width : 0.0;
        double up = vertical == 3 ? height : vertical == 2 || horizontal == 4 ? height / 2.0 : 0.0;
        double r = rotation / DEGREES;
        base.x = second.x - along * std::cos(r) + up * std::sin(r);
        base.y = second.y - along * std::sin(r) - up * std::cos(r);
        base.z = second.z;
        data->justify_letter = horizontal == 1 || horizontal == 4 ? 'C' : horizontal == 2 ? 'R' : 0;
    }
    DxfVec3 world = entity.to_world(base);
    data->x = f32(world.x);
    data->y = f32(world.y);
    data->height = f32(height);
    data->rotation = f32(entity.angle_to_world(rotation));
    data->justification = static_cast<std::int16_t>(horizontal);
    entity.add(DXF_TEXT, data);
}

void read_extended_text(DxfEntityReading& entity) {
    auto* data = pool_new<DxfTextData>();
    if (data == nullptr) {
        while (entity.next()) {
        }
        return;
    }
    data->width_factor = 1.0f;
    DxfTextGroups groups;
    while (entity.next()) {
        if (!groups.take(entity, data, entity.group(), 73)) entity.unused();
    }
    place_text(entity, data, groups);
}

void read_extended_insert(DxfEntityReading& entity) {
    auto* data = pool_new<DxfInsertData>();
    if (data == nullptr) {
        while (entity.next()) {
        }
        return;
    }
    data->scale_x = 1.0f;
    data->scale_y = 1.0f;
    data->columns = 1;
    data->rows = 1;
    DxfVec3 at;
    double rotation = 0.0;
    double scale_y = 1.0;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        switch (g.code) {
        case 2:
            if (data->block_name != nullptr) pool_free(data->block_name);
            data->block_name = entity.name_copy();
            break;
        case 10: at.x = g.real; break;
        case 20: at.y = g.real; break;
        case 30: at.z = g.real; entity.note_z(g.real); break;
        case 41: data->scale_x = f32(g.real); break;
        case 42: scale_y = g.real; break;
        case 43: break;  // the z scale of a flat block changes nothing in its plan
        case 50: rotation = g.real; break;
        case 66: data->attributes_follow = static_cast<std::int16_t>(g.integer); break;
        case 70:
        case 71: {
            // A count below 1 is one cell, as the early reader resets it (without its notice).
            std::int64_t count = g.integer < 1 ? 1 : g.integer > 32767 ? 32767 : g.integer;
            (g.code == 70 ? data->columns : data->rows) = static_cast<std::int16_t>(count);
            break;
        }
        case 44: data->column_spacing = f32(g.real); break;
        case 45: data->row_spacing = f32(g.real); break;
        default: entity.unused(); break;
        }
    }
    if (data->block_name == nullptr) data->block_name = pool_strdup("");
    if (at.z == 0.0) at.z = entity.elevation();
    DxfVec3 world = entity.to_world(at);
    data->x = f32(world.x);
    data->y = f32(world.y);
    data->rotation = f32(entity.angle_to_world(rotation));
    // Seen from below, the block's y axis points the other way round its x axis.
    data->scale_y = f32(entity.mirrored() ? -scale_y : scale_y);
    data->array_along_rotation = true;
    data->array_mirrored = entity.mirrored();
    entity.add(DXF_INSERT, data);
}

void read_extended_lwpolyline(DxfEntityReading& entity) {
    std::vector<PlainVertex> vertices;
    int flags = 0;
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        switch (g.code) {
        case 10: vertices.emplace_back(); vertices.back().point.x = g.real; break;
        case 20:
            if (!vertices.empty()) vertices.back().point.y = g.real;
            break;
        case 42:
            if (!vertices.empty()) vertices.back().bulge = g.real;
            break;
        case 70: flags = static_cast<int>(g.integer); break;
        case 90:  // the vertex count: the vertices that arrive are the ones kept
        case 40:
        case 41:
        case 43:
        case 91: break;
        default: entity.unused(); break;
        }
    }
    for (PlainVertex& v : vertices) v.point.z = entity.elevation();
    add_polyline(entity, world_vertices(entity, std::move(vertices), (flags & 1) != 0), (flags & 1) != 0);
}

void read_extended_polyline(DxfEntityReading& entity) {
    int flags = 0;
    int mesh_m = 0;
    int mesh_n = 0;
    double elevation = entity.elevation();
    while (entity.next()) {
        const DxfGroup& g = entity.group();
        switch (g.code) {
        case 70: flags = static_cast<int>(g.integer); break;
        case 71: mesh_m = static_cast<int>(g.integer); break;
        case 72: mesh_n = static_cast<int>(g.integer); break;
        case 30: elevation = g.real; entity.note_z(g.real); break;
        case 10:
        case 20:  // the dummy point: only its z, the elevation of a 2-D polyline, counts
        case 40:
        case 41:
        case 66:
        case 73:
        case 74:
        case 75: break;
        default: entity.unused(); break;
        }
    }
    bool three_d = (flags & (8 | 16 | 64)) != 0;
    // The vertices and the SEQEND that follow belong to this polyline.
    std::vector<PlainVertex> vertices;
    DxfGroupReader& groups = entity.reader.groups;
    for (;;) {
        const DxfGroup& g = groups.next_required();
        if (g.is_keyword("VERTEX")) {
            DxfEntityReading vertex(entity.reader, nullptr, "VERTEX");
            PlainVertex v;
            v.point.z = elevation;
            while (vertex.next()) {
                const DxfGroup& vg = vertex.group();
                switch (vg.code) {
                case 10: v.point.x = vg.real; break;
                case 20: v.point.y = vg.real; break;
                case 30: v.point.z = vg.real; entity.note_z(vg.real); break;
                case 42: v.bulge = vg.real; break;
                case 70: v.flags = static_cast<int>(vg.integer); break;
                case 71:
                case 72:
                case 73:
                case 74: v.faces[vg.code - 71] = static_cast<int>(vg.integer); break;
                case 40:
                case 41:
                case 50:
                case 91: break;
                default: vertex.unused(); break;
                }
            }
            // The control points of a spline-fit polyline are its frame, not its curve.
            if ((v.flags & 16) != 0) continue;
            vertices.push_back(v);
            continue;
        }
        if (g.is_keyword("SEQEND")) {
            DxfEntityReading end(entity.reader, nullptr, "SEQEND");
            while (end.next()) {
            }
        } else {
            groups.unget();  // no SEQEND: the polyline ends where another entity begins
        }
        break;
    }

    if ((flags & 64) != 0) {
        // A polyface mesh: its visible face edges, each once.
        std::vector<DxfVec3> locations;
        for (const PlainVertex& v : vertices) {
            if ((v.flags & 64) != 0) locations.push_back(v.point);
        }
        std::unordered_set<std::uint64_t> drawn;
        for (const PlainVertex& v : vertices) {
            if ((v.flags & 128) == 0 || (v.flags & 64) != 0) continue;
            int count = 0;
            while (count < 4 && v.faces[count] != 0) ++count;
            for (int i = 0; i < count; ++i) {
                int from = v.faces[i];
                int to = v.faces[(i + 1) % count];
                if (from < 0) continue;  // an invisible edge starts at a negative index
                std::uint64_t a = static_cast<std::uint64_t>(from);
                std::uint64_t b = static_cast<std::uint64_t>(to < 0 ? -static_cast<std::int64_t>(to) : to);
                if (a == 0 || b == 0 || a > locations.size() || b > locations.size() || a == b) continue;
                std::uint64_t key = a < b ? (a << 32) | b : (b << 32) | a;
                if (!drawn.insert(key).second) continue;
                add_line(entity, locations[static_cast<std::size_t>(a - 1)], locations[static_cast<std::size_t>(b - 1)]);
            }
        }
        return;
    }
    if ((flags & 16) != 0) {
        // A polygon mesh of m rows of n vertices: each row and each column as a polyline.
        std::size_t m = mesh_m > 0 ? static_cast<std::size_t>(mesh_m) : 0;
        std::size_t n = mesh_n > 0 ? static_cast<std::size_t>(mesh_n) : 0;
        if (m == 0 || n == 0 || m * n > vertices.size()) {
            add_polyline(entity, vertices, false);
            return;
        }
        std::vector<PlainVertex> run;
        for (std::size_t i = 0; i < m; ++i) {
            run.assign(vertices.begin() + static_cast<std::ptrdiff_t>(i * n),
                       vertices.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
            for (PlainVertex& v : run) v.bulge = 0.0;
            add_polyline(entity, run, (flags & 32) != 0);
        }
        for (std::size_t j = 0; j < n; ++j) {
            run.clear();
            for (std::size_t i = 0; i < m; ++i) run.push_back(vertices[i * n + j]);
            for (PlainVertex& v : run) v.bulge = 0.0;
            add_polyline(entity, run, (flags & 1) != 0);
        }
        return;
    }
    if (three_d) {
        for (PlainVertex& v : vertices) v.bulge = 0.0;  // world coordinates and straight segments
        add_polyline(entity, vertices, (flags & 1) != 0);
        return;
    }
    add_polyline(entity, world_vertices(entity, std::move(vertices), (flags & 1) != 0), (flags & 1) != 0);
}

void read_extended_seqend(DxfEntityReading& entity) {
    // The end of an INSERT's attributes (or a stray one): nothing to carry over.
    while (entity.next()) {
    }
}
