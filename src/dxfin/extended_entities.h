// Entities of later DXF releases: the groups every entity shares, the mapping from an entity's
// object coordinate system to world coordinates, and the dispatch to one reader per kind.
//
// A new kind is added with a reader function (in a file of its own) and one row in the kind
// table of extended_kinds.cpp. The reader takes the groups of its entity through
// DxfEntityReading::next() and adds zero or more parsed records with add().
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dxfin/entities.h"
#include "dxfin/extended_groups.h"

class DxfExtendedReader;

struct DxfVec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// One entity being read, from after its group 0 to the group 0 that follows it.
class DxfEntityReading {
public:
    DxfEntityReading(DxfExtendedReader& reader, DxfEntityList* target, std::string_view kind_name);
    ~DxfEntityReading();
    DxfEntityReading(const DxfEntityReading&) = delete;
    DxfEntityReading& operator=(const DxfEntityReading&) = delete;

    // The next group the common groups do not take; false at the group 0 that ends the entity,
    // which stays to be read again. Layer (8), line type (6), colour (62), paper space (67),
    // extrusion (210, 220, 230) and elevation (38) are kept; handles, pointers, subclass markers,
    // application groups, extended data, lineweights, true colours, transparency, thickness and
    // plot styles are read and counted as passed over.
    bool next();
    const DxfGroup& group() const;
    // Counts the current group as read and not used.
    void unused();

    // The entity's extrusion is not (0, 0, 1): its points are in an object coordinate system.
    bool has_ocs() const { return has_ocs_; }
    // An object coordinate point in world coordinates (the point itself without an OCS).
    DxfVec3 to_world(DxfVec3 point) const;
    // A direction of the object coordinate plane (degrees from its x axis) as the angle of its
    // image in the world XY plane, in degrees.
    double angle_to_world(double degrees) const;
    // The object coordinate plane shows mirrored in the world XY plane (extrusion z below 0).
    bool mirrored() const { return has_ocs_ && extrusion_.z < 0.0; }
    // The object coordinate plane is the world XY plane, seen from either side.
    bool planar() const;
    double elevation() const { return elevation_; }
    // The extrusion direction, of length 1 once the entity's groups are read.
    DxfVec3 extrusion() const { return extrusion_; }
    bool paper_space() const { return paper_space_; }

    // Adds a parsed record of this kind (data from the pool) with the entity's layer, line type and
    // colour, unless the entity is in paper space (then it is counted and data released).
    void add(std::int16_t kind, void* data);
    // A text value in the drawing's character set, as a pool string.
    char* decoded_text() const;
    // The current group's value, trimmed, lower-cased, as a pool string (names of tables).
    char* lower_name() const;
    // The current group's value, trimmed, case kept, as a pool string.
    char* name_copy() const;
    // Notes a z coordinate or a thickness other than 0 (the 3-D report).
    void note_z(double z);

    DxfExtendedReader& reader;
    // Group 92 (the byte count of proxy graphics elsewhere) is the kind's own: the paths of HATCH.
    bool kind_uses_92 = false;

private:
    DxfEntityList* target_;
    std::string_view kind_name_;
    char* layer_ = nullptr;
    char* line_type_ = nullptr;
    std::int16_t colour_ = 1;
    std::uint16_t flags_ = 0;
    bool paper_space_ = false;
    bool has_ocs_ = false;
    bool extrusion_read_ = false;
    DxfVec3 extrusion_{0.0, 0.0, 1.0};
    DxfVec3 axis_x_{1.0, 0.0, 0.0};
    DxfVec3 axis_y_{0.0, 1.0, 0.0};
    double elevation_ = 0.0;
    bool added_ = false;

    void settle_extrusion();
};

// A vertex of a polyline record being built (world coordinates once added).
struct PlainVertex {
    DxfVec3 point;
    double bulge = 0.0;
    int flags = 0;
    int faces[4] = {};
};

// Adds a POLYLINE record through the points (world coordinates) with their bulges; filled marks
// it as a filled area.
void add_polyline(DxfEntityReading& entity, const std::vector<PlainVertex>& vertices, bool closed,
                  bool filled = false);
void add_line(DxfEntityReading& entity, DxfVec3 start, DxfVec3 end);
// The groups TEXT, ATTRIB and ATTDEF share, gathered while the entity is read.
struct DxfTextGroups {
    DxfVec3 first;          // base point (10/20/30)
    DxfVec3 second;         // alignment point (11/21/31), when seen
    bool second_seen = false;
    double height = 0.0;
    double rotation = 0.0;  // degrees
    int horizontal = 0;     // 72
    int vertical = 0;       // 73 of TEXT, 74 of ATTRIB and ATTDEF

    // Takes one of those groups into itself or the record (value, style, width factor, slant,
    // generation flags); vertical_code names the vertical alignment's group. False for any other.
    bool take(DxfEntityReading& entity, DxfTextData* data, const DxfGroup& g, int vertical_code);
};
// Completes a TEXT record from what its groups gave; the drawing's base point and justification
// letter follow from the points and alignments.
void place_text(DxfEntityReading& entity, DxfTextData* data, const DxfTextGroups& groups);

// Cuts the scale suffix of a standard line type's variant ("dashed2", "hiddenx2": half and twice
// the dashes) off a lower-case name in place, so that it takes the standard type's line style.
void fold_line_type_variant(char* lower_name);

using DxfEntityKindReader = void (*)(DxfEntityReading& entity);

struct DxfEntityKind {
    const char* name;  // upper case, as written after group 0
    DxfEntityKindReader read;
};
extern const DxfEntityKind dxf_entity_kinds[];
extern const std::size_t dxf_entity_kind_count;

// Reads one entity whose group 0 is the reader's current group, adding its records to target
// (null: read and dropped, for blocks that are left out). A kind without a reader is skipped and
// counted.
void read_extended_entity(DxfExtendedReader& reader, DxfEntityList* target);

// The kinds of the early vocabulary and LWPOLYLINE (extended_kinds.cpp).
void read_extended_line(DxfEntityReading& entity);
void read_extended_point(DxfEntityReading& entity);
void read_extended_circle(DxfEntityReading& entity);
void read_extended_arc(DxfEntityReading& entity);
void read_extended_trace(DxfEntityReading& entity);
void read_extended_solid(DxfEntityReading& entity);
void read_extended_text(DxfEntityReading& entity);
void read_extended_insert(DxfEntityReading& entity);
void read_extended_polyline(DxfEntityReading& entity);
void read_extended_lwpolyline(DxfEntityReading& entity);
void read_extended_seqend(DxfEntityReading& entity);

// Later kinds that need geometry, and the attributes (extended_curves.cpp).
void read_extended_ellipse(DxfEntityReading& entity);
void read_extended_spline(DxfEntityReading& entity);
void read_extended_mtext(DxfEntityReading& entity);
void read_extended_hatch(DxfEntityReading& entity);
void read_extended_dimension(DxfEntityReading& entity);
void read_extended_leader(DxfEntityReading& entity);
void read_extended_3dface(DxfEntityReading& entity);
void read_extended_attrib(DxfEntityReading& entity);
void read_extended_attdef(DxfEntityReading& entity);
