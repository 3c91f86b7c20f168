// Placeholder until the DXF writer lands: says so and fails.
#include "driver/console.h"
#include "dxfout/groups.h"

void write_dxf(std::FILE*) {
    show_message("!!!! Writing DXF files is not available in this build.");
    abort_conversion();
}
void dxfout_reset_state() {}
