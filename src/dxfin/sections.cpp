#include "dxfin/sections.h"

DxfParsed dxf_parsed;
