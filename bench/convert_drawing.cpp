// Converts generated drawing files of 100,000 and 1,000,000 items to DXF, stage by stage
// (reading the drawing file, writing the DXF file), and reports items/s, MB/s and the peak
// memory of the process that did the conversion.
// Usage: bench_convert_drawing [item counts...]
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "base/messages.h"
#include "base/platform.h"
#include "api/conversion.h"
#include "base/streams.h"
#include "drawfile/framing.h"
#include "dxfout/groups.h"

namespace {

void quiet_run() {
    begin_conversion_state(std::int64_t{1} << 40);
    drawing_set_defaults();
    std::FILE* sink = std::fopen("/dev/null", "w");
    set_console_stream(sink);
}

// Builds the drawing and writes it as a drawing file (in a process of its own).
std::optional<std::array<double, 0>> generate(const char* drawing_path, long count) {
    quiet_run();
    bench::build_drawing(count);
    int fd = platform_file_open(drawing_path, FILE_WRITE_BINARY_CREATE);
    if (fd <= 0) return std::nullopt;
    HandleSink sink(fd);
    write_drawing_file(sink);
    if (platform_file_close(fd) != 0) return std::nullopt;
    return std::array<double, 0>{};
}

// The conversion of one file: the seconds of reading it and of writing the DXF.
std::optional<std::array<double, 2>> convert(const char* drawing_path, const char* dxf_path) {
    quiet_run();
    int fd = platform_file_open(drawing_path, FILE_READ_BINARY);
    std::FILE* dxf = platform_open_text_output(dxf_path);
    if (fd <= 0 || dxf == nullptr) return std::nullopt;
    std::array<double, 2> times{};
    try {
        auto start = std::chrono::steady_clock::now();
        HandleSource source(fd);
        if (read_drawing_file(source) == 0) return std::nullopt;
        times[0] = bench::seconds_since(start);
        platform_file_close(fd);
        start = std::chrono::steady_clock::now();
        StreamSink sink(dxf);
        write_dxf(sink);
        std::fclose(dxf);
        times[1] = bench::seconds_since(start);
    } catch (const RunExit&) {
        return std::nullopt;
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stem = "/tmp/duxo-bench-" + std::to_string(getpid());
    std::string drawing_path = stem + ".dwg";
    std::string dxf_path = stem + ".dxf";
    for (long count : bench::counts_of(argc, argv)) {
        if (!bench::run_in_child<0>([&] { return generate(drawing_path.c_str(), count); })) {
            std::fprintf(stderr, "%ld items: cannot write %s\n", count, drawing_path.c_str());
            return 1;
        }
        auto run = bench::run_in_child<2>([&] { return convert(drawing_path.c_str(), dxf_path.c_str()); });
        if (!run) {
            std::fprintf(stderr, "%ld items: the conversion failed\n", count);
            return 1;
        }
        auto [read_seconds, write_seconds] = run->seconds;
        double drawing_mb = static_cast<double>(bench::file_size(drawing_path)) / 1.0e6;
        double total = read_seconds + write_seconds;
        std::printf("%8ld items, drawing file %.1f MB -> DXF %.1f MB\n", count, drawing_mb,
                    static_cast<double>(bench::file_size(dxf_path)) / 1.0e6);
        std::printf("  read drawing file %7.3f s  (%.0f items/s, %.1f MB/s)\n  write DXF         %7.3f s\n",
                    read_seconds, static_cast<double>(count) / read_seconds, drawing_mb / read_seconds, write_seconds);
        std::printf("  total             %7.3f s  %.0f items/s  peak memory %.1f MB\n", total,
                    static_cast<double>(count) / total, run->peak_megabytes);
    }
    std::remove(drawing_path.c_str());
    std::remove(dxf_path.c_str());
    return 0;
}
