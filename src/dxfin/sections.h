// The DXF section driver and the HEADER reader.
#pragma once

#include <cstdio>

// Reads the DXF file section by section into the parsed DXF records.
int read_dxf_sections(std::FILE* stream);
// Releases nothing and forgets every parsed DXF record (the pool owns their memory).
void dxfin_reset_state();
