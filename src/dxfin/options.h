// Options of the DXF reader and conversion, given by the caller.
#pragma once

struct DxfInOptions {
    // Read the DXF of later releases (R12 to R2018): groups by their code ranges, unknown
    // sections, tables and groups passed over (option -x). Off: the early definition exactly.
    bool extended = false;
    // Report what could not be carried over (option -d).
    bool report = false;
};
