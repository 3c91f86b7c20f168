// DXF output: group writers, the HEADER section and the end of file.
#pragma once

#include <cstdio>

// Writes the drawing database as a DXF file.
void write_dxf(std::FILE* stream);
// Clears the writer's state between runs.
void dxfout_reset_state();
