/*
 * The library's entry points: convert passes the request on without a console stream or setup, and
 * version returns a fixed text.
 */
#include "duxo/duxo.h"

#include "api/conversion.h"

namespace duxo {

Result convert(const Request& request) { return run_conversion_request(request); }

const char* version() {
    return "duxo 3.01\n"
           "Drawing files: reads versions 100, 200 and 300, writes version 300.\n"
           "DXF: writes the 2.1 and 2.5 flavours; reads DXF as defined in 1988, and DXF of\n"
           "releases R12 to R2018 with -x.\n";
}

}  // namespace duxo
