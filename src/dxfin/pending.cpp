// Placeholder until the DXF reader and the conversion land: says so and fails.
#include "driver/console.h"
#include "dxfin/convert.h"
#include "dxfin/sections.h"

int read_dxf_sections(std::FILE*) {
    show_message("!!!! Reading DXF files is not available in this build.");
    abort_conversion();
}
void dxfin_reset_state() {}
void convert_dxf() {
    show_message("!!!! Converting DXF entities is not available in this build.");
    abort_conversion();
}
