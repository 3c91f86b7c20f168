// A DXF file converted to a drawing file, by the early reader and by the reader of later releases
// (-x). A drawing file this program wrote must read back without a single error.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "harness.h"

namespace {

void convert_and_read_back(const std::uint8_t* data, std::size_t size, std::initializer_list<const char*> options) {
    FuzzRun run = fuzz_convert(data, size, "in.dxf", "out.dwg", options);
    fuzz_check_repeatable(run, "in.dxf", "out.dwg", options);
    if (run.status != 0) return;
    FuzzRun back = fuzz_convert_file("out.dwg", "back.dxf", {"-cA"});
    if (back.status != 0 || back.transcript.find("!!!! ") != std::string::npos) {
        fuzz_fail("a drawing file written from DXF does not read back cleanly", back);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    convert_and_read_back(data, size, {"-cD", "-d"});
    convert_and_read_back(data, size, {"-cD", "-x", "-d"});
    return 0;
}
