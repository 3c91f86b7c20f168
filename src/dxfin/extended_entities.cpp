/*
 * Reads one drawing entity at a time from the reader's group stream and turns it into
 * pool-allocated records on a target list. read_extended_entity picks a reader by keyword and
 * hands it a DxfEntityReading; the reader pulls groups through next(), which keeps the shared
 * properties to itself, and passes finished data to add(). Records and coordinate mapping have to
 * wait until next() has returned false, because layer, colour, paper space and extrusion may
 * arrive in any group before that.
 */
#include "dxfin/extended_entities.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/pool.h"
#include "dxfin/extended_reader.h"
#include "dxfin/tables.h"

namespace {

constexpr double DEGREES_PER_RADIAN = 180.0 / 3.141592653589793;

DxfVec3 cross(DxfVec3 a, DxfVec3 b) {
    return DxfVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

DxfVec3 normalized(DxfVec3 v) {
    double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated test also catches NaN. A zero vector becomes +Z, so an extrusion of (0, 0, 0)
    // counts as the default one.
    if (!(length > 0.0)) return DxfVec3{0.0, 0.0, 1.0};
    return DxfVec3{v.x / length, v.y / length, v.z / length};
}

// Pool copy of a name: blanks at both ends removed, cut to what a table entry holds.
char* name_of(std::string_view value, bool lower) {
    if (value.size() > DXF_LINE_MAX) value = value.substr(0, DXF_LINE_MAX);
    char* copy = pool_strndup(value.data(), value.size());
    if (copy != nullptr && lower) lowercase_in_place(copy);
    return copy;
}

// Takes ownership of value and frees the name held before, so a repeated group overrides the
// earlier one without a leak. A null value just clears the field.
void replace(char*& field, char* value) {
    if (field != nullptr) pool_free(field);
    field = value;
}

}  // namespace

DxfEntityReading::DxfEntityReading(DxfExtendedReader& owner, DxfEntityList* target, std::string_view kind_name)
    : reader(owner), target_(target), kind_name_(kind_name) {}

DxfEntityReading::~DxfEntityReading() {
    // Names that no record took.
    if (!added_) {
        if (layer_ != nullptr) pool_free(layer_);
        if (line_type_ != nullptr) pool_free(line_type_);
    }
}

const DxfGroup& DxfEntityReading::group() const { return reader.groups.group(); }

void DxfEntityReading::unused() { reader.passed_over.add_unused_group(group()); }

bool DxfEntityReading::next() {
    DxfGroupReader& groups = reader.groups;
    for (;;) {
        const DxfGroup& g = groups.next_required();
        switch (g.code) {
        case 0:
            // The group 0 goes back because it also starts the next entity, whose keyword the
            // caller still has to read.
            groups.unget();
            settle_extrusion();
            return false;
        case 8:
            // A reading that adds no record (a VERTEX, an ENDBLK) needs no names.
            if (target_ != nullptr) replace(layer_, name_of(g.trimmed(), true));
            continue;
        case 6: {
            if (target_ == nullptr) continue;
            std::string_view name = g.trimmed();
            // BYLAYER and BYBLOCK name no line type of the entity's own.
            if (dxf_names_equal(name, "BYLAYER") || dxf_names_equal(name, "BYBLOCK")) {
                replace(line_type_, nullptr);
                flags_ = static_cast<std::uint16_t>(flags_ & ~DXF_OWN_LINE_TYPE);
            } else {
                replace(line_type_, name_of(name, true));
                if (line_type_ != nullptr) fold_line_type_variant(line_type_);
                flags_ |= DXF_OWN_LINE_TYPE;
            }
            continue;
        }
        case 62: {
            // The sign is dropped, so -3 gives the entity colour 3. Only 1 to 255 are stored,
            // which fits the 16-bit field; 300 clears the flag and leaves colour_ as it was.
            std::int64_t colour = g.integer < 0 ? -g.integer : g.integer;
            // 256 (BYLAYER) and 0 (BYBLOCK) take the layer's colour.
            if (colour == 0 || colour >= 256) {
                flags_ = static_cast<std::uint16_t>(flags_ & ~DXF_OWN_COLOUR);
            } else {
                colour_ = static_cast<std::int16_t>(colour);
                flags_ |= DXF_OWN_COLOUR;
            }
            continue;
        }
        case 67: paper_space_ = g.integer != 0; continue;
        // A component that is not given keeps its default from (0, 0, 1): a lone 210 of 1 gives
        // (1, 0, 1), scaled to length 1 at the end of the entity.
        case 210: extrusion_.x = g.real; extrusion_read_ = true; continue;
        case 220: extrusion_.y = g.real; extrusion_read_ = true; continue;
        case 230: extrusion_.z = g.real; extrusion_read_ = true; continue;
        case 38:
            elevation_ = g.real;
            note_z(g.real);
            continue;
        case 39:
            if (g.real != 0.0) {
                dxf_parsed.three_d = true;
                reader.passed_over.add(DxfPassedOver::THICKNESSES);
            }
            continue;
        case 102:
            // An application group: everything up to its closing 102 "}".
            if (!g.trimmed().empty() && g.trimmed().front() == '{') {
                reader.passed_over.add(DxfPassedOver::APPLICATION_GROUPS);
                for (;;) {
                    const DxfGroup& inner = groups.next_required();
                    if (inner.code == 102 && inner.trimmed() == "}") break;
                    // A group 0 inside an unclosed application group ends the entity as well. It
                    // is put back so that the outer loop meets it and finishes normally.
                    if (inner.code == 0) {
                        groups.unget();
                        break;
                    }
                }
            }
            continue;
        default: break;
        }
        // Reached only by codes the switch left over. A kind that needs 92 must set kind_uses_92
        // before its first next(), or the group is counted here and never returned to it.
        if (g.code == 5 || g.code == 105 || g.code == 100 || g.code >= 1000 || (g.code >= 320 && g.code <= 369) ||
            (g.code >= 370 && g.code <= 399) || (g.code >= 420 && g.code <= 449) || g.code == 48 || g.code == 60 ||
            g.code == 284 || g.code == 347 || g.code == 348 || (g.code == 92 && !kind_uses_92) || g.code == 310) {
            // Groups of every entity that the drawing has no place for.
            reader.passed_over.add_unused_group(g);
            continue;
        }
        return true;
    }
}

// Runs when next() meets the closing group 0. Until then has_ocs_ is false and to_world() returns
// points unchanged, so points gathered in the loop are to be mapped after it.
void DxfEntityReading::settle_extrusion() {
    has_ocs_ = false;
    if (!extrusion_read_) return;
    DxfVec3 n = normalized(extrusion_);
    extrusion_ = n;
    if (std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12 && n.z > 0.0) return;
    has_ocs_ = true;
    // The arbitrary-axis rule.
    constexpr double LIMIT = 1.0 / 64.0;
    // Crossing with world Z would give a vector near zero when n is almost parallel to it, so
    // world Y is used there. For n = (0, 0, -1) this gives x axis (-1, 0, 0) and y axis (0, 1, 0),
    // and to_world() maps (3, 2, 0) to (-3, 2, 0).
    DxfVec3 ax = std::fabs(n.x) < LIMIT && std::fabs(n.y) < LIMIT ? cross(DxfVec3{0.0, 1.0, 0.0}, n)
                                                                  : cross(DxfVec3{0.0, 0.0, 1.0}, n);
    axis_x_ = normalized(ax);
    axis_y_ = normalized(cross(n, axis_x_));
}

bool DxfEntityReading::planar() const {
    // The sign of z is left out, so an extrusion of (0, 0, -1) is planar although mirrored.
    return !has_ocs_ || (std::fabs(extrusion_.x) < 1e-9 && std::fabs(extrusion_.y) < 1e-9);
}

DxfVec3 DxfEntityReading::to_world(DxfVec3 p) const {
    if (!has_ocs_) return p;
    const DxfVec3& n = extrusion_;
    return DxfVec3{p.x * axis_x_.x + p.y * axis_y_.x + p.z * n.x, p.x * axis_x_.y + p.y * axis_y_.y + p.z * n.y,
                   p.x * axis_x_.z + p.y * axis_y_.z + p.z * n.z};
}

// Turns the angle into a unit direction, maps it by the two axes and measures it again in world
// XY. With extrusion (0, 0, -1), 30 degrees becomes 150. Mapped results lie within -180 to 180,
// while without an OCS the angle comes back as given, so 270 stays 270.
double DxfEntityReading::angle_to_world(double degrees) const {
    if (!has_ocs_) return degrees;
    double r = degrees / DEGREES_PER_RADIAN;
    double c = std::cos(r);
    double s = std::sin(r);
    double x = c * axis_x_.x + s * axis_y_.x;
    double y = c * axis_x_.y + s * axis_y_.y;
    return std::atan2(y, x) * DEGREES_PER_RADIAN;
}

void DxfEntityReading::note_z(double z) {
    if (z == 0.0) return;
    dxf_parsed.three_d = true;
    reader.passed_over.add(DxfPassedOver::Z_VALUES);
}

// Works on the current group, so it must be called before next() moves on. The converted string is
// local, hence the pool copy.
char* DxfEntityReading::decoded_text() const {
    std::string text = dxf_text_to_cp437(group().text, reader.encoding, true);
    return pool_strndup(text.data(), text.size());
}

char* DxfEntityReading::lower_name() const { return name_of(group().trimmed(), true); }
char* DxfEntityReading::name_copy() const { return name_of(group().trimmed(), false); }

// Takes ownership of data on every path: it ends up in a record or is released. Null data, as from
// a failed allocation, adds nothing.
void DxfEntityReading::add(std::int16_t kind, void* data) {
    if (data == nullptr) return;
    // Tested before the target, so paper-space entities are counted even when their block is left
    // out.
    if (paper_space_) {
        reader.passed_over.add(DxfPassedOver::PAPER_SPACE);
        pool_free(data);
        return;
    }
    if (target_ == nullptr) {  // an entity of a block that is left out
        pool_free(data);
        return;
    }
    auto* entity = pool_new<DxfEntity>();
    if (entity == nullptr) {
        pool_free(data);
        return;
    }
    entity->kind = kind;
    entity->flags = flags_;
    entity->colour = colour_;
    // The first record takes the names; later ones get copies.
    // An entity without a group 8 is on layer 0.
    if (layer_ == nullptr) layer_ = pool_strdup("0");
    entity->layer = added_ ? pool_strdup(layer_) : layer_;
    entity->line_type = added_ ? pool_strdup(line_type_) : line_type_;
    // Set only after the record holds the names; if the entity allocation fails, the destructor
    // still frees them.
    added_ = true;
    entity->data = data;
    push_entity(target_, entity);
}

// Shortens the name only if the rest is a standard line type: "dashedx2" and "dashed2" both become
// "dashed" when the table has that row. Other names stay whole, as does a bare "2".
void fold_line_type_variant(char* lower_name) {
    std::size_t length = std::strlen(lower_name);
    for (const char* suffix : {"x2", "2"}) {
        std::size_t cut = std::strlen(suffix);
        if (length <= cut || std::strcmp(lower_name + length - cut, suffix) != 0) continue;
        std::string stem(lower_name, length - cut);
        for (const StandardLineType& row : standard_line_types) {
            if (stem == row.name) {
                lower_name[length - cut] = '\0';
                return;
            }
        }
    }
}

void read_extended_entity(DxfExtendedReader& reader, DxfEntityList* target) {
    std::string_view kind = reader.groups.group().keyword;
    // The names of the kind table as views, measured once.
    static const std::vector<std::string_view> kind_names = [] {
        std::vector<std::string_view> names;
        for (std::size_t i = 0; i < dxf_entity_kind_count; ++i) names.emplace_back(dxf_entity_kinds[i].name);
        return names;
    }();
    DxfEntityKindReader read = nullptr;
    const char* name = "";
    for (std::size_t i = 0; i < dxf_entity_kind_count; ++i) {
        if (kind.size() == kind_names[i].size() && dxf_names_equal(kind, kind_names[i])) {
            read = dxf_entity_kinds[i].read;
            name = dxf_entity_kinds[i].name;
            break;
        }
    }
    if (read != nullptr) {
        DxfEntityReading entity(reader, target, name);
        read(entity);
        return;
    }
    // An own copy, declared before the reading so that it outlives the view the reading keeps of
    // it.
    std::string unknown(kind.substr(0, 40));
    for (char& c : unknown) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    DxfEntityReading entity(reader, target, unknown);
    // Drains the entity so that the stream stops at the next group 0, and so that a group 67
    // anywhere in it is seen before the count below.
    while (entity.next()) {
    }
    bool paper = entity.paper_space();
    reader.passed_over.add(paper ? DxfPassedOver::PAPER_SPACE : DxfPassedOver::ENTITY_KINDS, paper ? "" : unknown);
}
