// Converts generated DXF files of 100,000 and 1,000,000 entities to drawing files, stage by
// stage (reading the DXF file, converting its records to items, writing the drawing file), and
// reports entities/s, MB/s and the peak memory of the process that did the conversion.
// Usage: bench_convert_dxf [entity counts...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/pool.h"
#include "api/conversion.h"
#include "base/streams.h"
#include "drawfile/framing.h"
#include "dxfin/convert.h"
#include "dxfin/sections.h"

namespace {

// The conversion of one file: the seconds of reading the DXF, converting it and writing the
// drawing file.
std::optional<std::array<double, 3>> convert(const char* dxf_path, const char* drawing_path) {
    begin_conversion_state(std::int64_t{1} << 40);
    drawing_set_defaults();
    std::FILE* quiet = std::fopen("/dev/null", "w");
    set_console_stream(quiet);
    std::FILE* dxf = platform_open_text_input(dxf_path);
    int fd = platform_file_open(drawing_path, FILE_WRITE_BINARY_CREATE);
    if (dxf == nullptr || fd <= 0) return std::nullopt;
    std::array<double, 3> times{};
    try {
        auto start = std::chrono::steady_clock::now();
        StreamSource source(dxf);
        read_dxf_sections(source);
        times[0] = bench::seconds_since(start);
        start = std::chrono::steady_clock::now();
        convert_dxf();
        times[1] = bench::seconds_since(start);
        start = std::chrono::steady_clock::now();
        HandleSink sink(fd);
        write_drawing_file(sink);
        platform_file_close(fd);
        times[2] = bench::seconds_since(start);
    } catch (const RunExit&) {
        return std::nullopt;
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stem = "/tmp/duxo-bench-" + std::to_string(getpid());
    std::string dxf_path = stem + ".dxf";
    std::string drawing_path = stem + ".dwg";
    for (long count : bench::counts_of(argc, argv)) {
        long bytes = bench::write_plan_dxf(dxf_path.c_str(), count);
        if (bytes < 0) {
            std::fprintf(stderr, "cannot write %s\n", dxf_path.c_str());
            return 1;
        }
        auto run = bench::run_in_child<3>([&] { return convert(dxf_path.c_str(), drawing_path.c_str()); });
        if (!run) {
            std::fprintf(stderr, "%ld entities: the conversion failed\n", count);
            return 1;
        }
        auto [read_seconds, convert_seconds, write_seconds] = run->seconds;
        double total = read_seconds + convert_seconds + write_seconds;
        double megabytes = static_cast<double>(bytes) / 1.0e6;
        std::printf("%8ld entities, DXF %.1f MB -> drawing file %.1f MB\n", count, megabytes,
                    static_cast<double>(bench::file_size(drawing_path)) / 1.0e6);
        std::printf("  read DXF   %7.3f s\n  convert    %7.3f s  (%.0f entities/s)\n  write       %7.3f s\n",
                    read_seconds, convert_seconds, static_cast<double>(count) / convert_seconds, write_seconds);
        std::printf("  total      %7.3f s  %.0f entities/s  %.1f MB/s of DXF  peak memory %.1f MB\n", total,
                    static_cast<double>(count) / total, megabytes / total, run->peak_megabytes);
    }
    std::remove(dxf_path.c_str());
    std::remove(drawing_path.c_str());
    return 0;
}
