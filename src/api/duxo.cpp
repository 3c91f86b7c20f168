#include "duxo/duxo.h"

#include "api/conversion.h"

namespace duxo {

Result convert(const Request& request) { return run_conversion_request(request); }

const char* version() { return "DUXO 3.01: reads and writes korvid drawing files (.dwg, versions 100 to 300) and DXF 2.1 and 2.5"; }

}  // namespace duxo
