// Turning parsed DXF records into drawing items and symbols.
#pragma once

// Converts the parsed blocks into symbols, then the parsed entities into items.
void convert_dxf();
