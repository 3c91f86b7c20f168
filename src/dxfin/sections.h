// The DXF section driver, the HEADER reader, and the run's parsed DXF records.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/streams.h"
#include "dxfin/blocks.h"
#include "dxfin/entities.h"
#include "dxfin/options.h"
#include "dxfin/tables.h"
#include "dxfin/tokenizer.h"

// One component of a stored header variable: real for "f", integer for "i", text for "s".
struct DxfHeaderValue {
    float real;
    std::int16_t integer;
    char* text;  // pool copy of the value's first word
};

// A header variable: lower-case name and one type character per component ("f", "i", "s").
struct DxfHeaderVar {
    const char* name;
    const char* types;
};
constexpr int DXF_HEADER_VAR_COUNT = 96;
// The known variables, ended by an entry with an empty name.
extern const DxfHeaderVar dxf_header_vars[DXF_HEADER_VAR_COUNT + 1];

// Everything the DXF reader builds; the conversion reads it.
struct DxfParsed {
    DxfTables tables;
    DxfEntityList entities = nullptr;  // the ENTITIES section, the last entity read first
    DxfBlockLists blocks{};
    bool three_d = false;              // some entity carried elevation or thickness (38, 39, 43)
    // Where the next VERTEX is attached: the open polyline's first-vertex field or its last
    // vertex's next field; null when no polyline is open.
    DxfVertex** open_polyline = nullptr;
    // Stored values of the header variables, by index into dxf_header_vars; null until read.
    DxfHeaderValue* header_values[DXF_HEADER_VAR_COUNT] = {};
};
extern thread_local DxfParsed dxf_parsed;

// Reads the DXF file section by section into the parsed DXF records: 1 when it ended with EOF,
// 0 after a section-level error (reported).
int read_dxf_sections(InputSource& source, const DxfInOptions& options = {});
// Gives a new conversion fresh reader state: every parsed DXF record is forgotten (the pool
// owns their memory).
void dxfin_begin_conversion();

// Reads the HEADER section, from after its group 2 through ENDSEC; returns 1.
int read_header_section();
// Index of a header variable (the name is lower-cased in place); -2 for an unknown "$user..."
// name, -1 for any other unknown name.
int find_header_var(char* name);
// Skips groups up to the next group 9 or 0, which stays pushed back.
void skip_header_var();
// The stored components of a header variable by name, or null when it was not read.
const DxfHeaderValue* header_value(const char* name);
