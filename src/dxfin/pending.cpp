// Placeholder until the DXF conversion lands: says so and fails.
#include "driver/console.h"
#include "dxfin/convert.h"

void convert_dxf() {
    show_message("!!!! Converting DXF entities is not available in this build.");
    abort_conversion();
}
