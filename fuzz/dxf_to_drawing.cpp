// A DXF file converted to a drawing file. A drawing file this program wrote must read back
// without a single error.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzRun run = fuzz_convert(data, size, "in.dxf", "out.dwg", {"-cD", "-d"});
    fuzz_check_repeatable(run, "in.dxf", "out.dwg", {"-cD", "-d"});
    if (run.status != 0) return 0;
    FuzzRun back = fuzz_convert_file("out.dwg", "back.dxf", {"-cA"});
    if (back.status != 0 || back.transcript.find("!!!! ") != std::string::npos) {
        fuzz_fail("a drawing file written from DXF does not read back cleanly", back);
    }
    return 0;
}
