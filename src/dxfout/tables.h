// DXF output: the TABLES section (line types, layers, text styles).
#pragma once

#include "dxfout/groups.h"

void write_tables_section(DxfOutput& out);
void write_ltype_table(DxfOutput& out);
void write_layer_table(DxfOutput& out);
void write_style_table(DxfOutput& out);
