// Parsed DXF entities and the readers of the ENTITIES section (also used inside blocks).
#pragma once

#include <cstdint>

#include "dxfin/tokenizer.h"

// DxfEntity::flags bits.
constexpr std::uint16_t DXF_OWN_COLOUR = 0x0001;     // group 62 was read
constexpr std::uint16_t DXF_OWN_LINE_TYPE = 0x0002;  // group 6 was read

struct DxfLineData;
struct DxfPointData;
struct DxfArcData;
struct DxfQuadData;
struct DxfTextData;
struct DxfInsertData;
struct DxfPolylineData;
struct DxfBlock;

// The record common to every parsed entity; data points to the record of its kind.
struct DxfEntity {
    std::int16_t kind;       // DxfKeyword of the entity: DXF_LINE, DXF_CIRCLE, ..., DXF_BLOCK, DXF_POLYLINE
    char* layer;             // lower case; null until a group 8 is read
    std::uint16_t flags;     // DXF_OWN_COLOUR, DXF_OWN_LINE_TYPE
    char* line_type;         // lower case (a BLOCK's keeps its case); null unless a group 6 is read
    std::int16_t colour;     // 1 unless a group 62 is read
    void* data;
    DxfEntity* next;

    // The data record of the entity's kind.
    DxfLineData* line() const { return static_cast<DxfLineData*>(data); }
    DxfPointData* point() const { return static_cast<DxfPointData*>(data); }
    DxfArcData* arc() const { return static_cast<DxfArcData*>(data); }      // CIRCLE and ARC
    DxfQuadData* quad() const { return static_cast<DxfQuadData*>(data); }   // TRACE and SOLID
    DxfTextData* text() const { return static_cast<DxfTextData*>(data); }
    DxfInsertData* insert() const { return static_cast<DxfInsertData*>(data); }
    DxfPolylineData* polyline() const { return static_cast<DxfPolylineData*>(data); }
    DxfBlock* block() const { return static_cast<DxfBlock*>(data); }
};

// Head of a list of entities linked through next: the last entity read comes first.
using DxfEntityList = DxfEntity*;

// LINE: groups 10, 20, 11, 21.
struct DxfLineData {
    float start_x, start_y;
    float end_x, end_y;
};

// POINT (read by the mode for later releases only): its location and the marker size.
struct DxfPointData {
    float x, y;
    float size;
};

// CIRCLE and ARC: groups 10, 20, 40, and for ARC 50, 51 (degrees; 0 for a CIRCLE).
struct DxfArcData {
    float centre_x, centre_y;
    float radius;
    float start_angle, end_angle;
};

// TRACE and SOLID: corners from groups 10/20, 11/21, 12/22, 13/23.
struct DxfQuadData {
    std::int16_t kind;  // DXF_TRACE or DXF_SOLID, as the entity's kind
    float corner_x[4];
    float corner_y[4];
};

// TEXT.
struct DxfTextData {
    float x, y;               // 10, 20
    float height;             // 40
    float rotation;           // 50, degrees
    float width_factor;       // 41, 1 unless given
    float oblique;            // 51, degrees
    char* style;              // 7, lower case; "standard" when absent
    std::int16_t generation_flags;  // 71
    std::int16_t justification;     // 72
    float align_x, align_y;   // 11, 21
    char* text;               // 1, the whole value line; "" when absent
    char justify_letter;      // 'C' or 'R' from the mode for later releases; 0 reads as 'L'
};

// INSERT.
struct DxfInsertData {
    std::int16_t attributes_follow;  // 66
    char* block_name;                // 2, case as in the file; "" when absent
    float x, y;                      // 10, 20
    float scale_x, scale_y;          // 41, 42; 1 unless given
    float rotation;                  // 50, degrees
    std::int16_t columns;            // 70, at least 1
    std::int16_t rows;               // 71, at least 1
    float column_spacing;            // 44
    float row_spacing;               // 45
    // The mode for later releases lays the array out along the rotated axes of the block, as
    // DXF means it; the early reader leaves it along the drawing's axes.
    bool array_along_rotation;
    // Rows go the other way round the columns: the INSERT's plane is seen from below.
    bool array_mirrored;
    bool quiet_if_undefined;         // a DIMENSION's block: a missing one is said only under -d
};

// VERTEX, attached to the polyline open when it was read.
struct DxfVertex {
    float x, y;          // 10, 20
    float start_width;   // 40
    float end_width;     // 41
    float bulge;         // 42
    std::int16_t flags;  // 70
    float tangent;       // 50, curve-fit tangent direction in degrees
    DxfVertex* next;     // null for the last vertex
};

// POLYLINE.
struct DxfPolylineData {
    std::int16_t flags;        // 70
    float start_width;         // 40
    float end_width;           // 41
    DxfVertex* first_vertex;   // vertices in file order; null when none was attached
    bool filled;               // a filled area (the mode for later releases: solid HATCH)
};

// Reads the ENTITIES section, from after its group 2, into the run's entity list: 1 when it
// ended with ENDSEC, 0 otherwise.
int read_entities_section();
// Reads one entity whose keyword has been read, adding a record to list if it makes one. The
// next group 0 stays pushed back. 1 on success (also for kinds that are read and dropped), 0
// when the entity was not loaded.
int read_entity(DxfEntityList* list, int keyword);
// The next word, lower-cased, as a pool string.
char* read_name();
// Puts an entity at the head of a list.
void push_entity(DxfEntityList* list, DxfEntity* entity);
// Gives back the memory of a record the early reader made, with everything it owns (strings,
// kind record, vertices), once nothing reads it; the pool's estimate is left as it was.
void discard_entity(DxfEntity* entity);
