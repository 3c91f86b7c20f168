// A drawing file converted to DXF in both flavours.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzRun flavour_21 = fuzz_convert(data, size, "in.dwg", "out.dxf", {"-cA"});
    fuzz_check_repeatable(flavour_21, "in.dwg", "out.dxf", {"-cA"});
    fuzz_convert_file("in.dwg", "out.dxf", {"-cA", "-v2.5"});
    return 0;
}
