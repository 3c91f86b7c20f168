// Draws generated drawing files of 100,000 and 1,000,000 items as SVG pictures beside writing
// them as DXF, each in a process of its own: the seconds of reading the drawing file and of
// writing, the peak memory once the drawing is read (the drawing's own) and at the end (what the
// writer added), and the processor seconds of the writing (less disturbed by a shared machine).
// Each conversion runs ROUNDS times, the two alternating, and the fastest round of each counts.
// Usage: bench_svgout_write [item counts...]
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "api/conversion.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/streams.h"
#include "bench_support.h"
#include "drawfile/framing.h"
#include "dxfout/groups.h"
#include "model/records.h"
#include "svgout/svg.h"

namespace {

constexpr int ROUNDS = 3;

void quiet_run() {
    begin_conversion_state(std::int64_t{1} << 40);
    drawing_set_defaults();
    std::FILE* sink = std::fopen("/dev/null", "w");
    set_console_stream(sink);
}

double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double peak_megabytes_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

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

// Reads the drawing file, then writes it in the format asked: the seconds of both stages and the
// peak memory after the reading.
std::optional<std::array<double, 4>> convert(const char* drawing_path, const char* output_path, bool svg) {
    quiet_run();
    int fd = platform_file_open(drawing_path, FILE_READ_BINARY);
    std::FILE* output = platform_open_text_output(output_path);
    if (fd <= 0 || output == nullptr) return std::nullopt;
    std::array<double, 4> figures{};
    try {
        auto start = std::chrono::steady_clock::now();
        HandleSource source(fd);
        if (read_drawing_file(source) == 0) return std::nullopt;
        figures[0] = bench::seconds_since(start);
        platform_file_close(fd);
        figures[2] = peak_megabytes_now();
        start = std::chrono::steady_clock::now();
        double processor_start = processor_seconds();
        StreamSink sink(output);
        if (svg) {
            write_svg(sink, drawing, SvgWriteOptions{});
        } else {
            write_dxf(sink);
        }
        std::fclose(output);
        figures[1] = bench::seconds_since(start);
        figures[3] = processor_seconds() - processor_start;
    } catch (const RunExit&) {
        return std::nullopt;
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stem = "/tmp/duxo-bench-svg-" + std::to_string(getpid());
    std::string drawing_path = stem + ".dwg";
    std::string dxf_path = stem + ".dxf";
    std::string svg_path = stem + ".svg";
    for (long count : bench::counts_of(argc, argv)) {
        if (!bench::run_in_child<0>([&] { return generate(drawing_path.c_str(), count); })) {
            std::fprintf(stderr, "%ld items: cannot write %s\n", count, drawing_path.c_str());
            return 1;
        }
        std::optional<bench::StageTimes<4>> dxf, svg;
        for (int round = 0; round < ROUNDS; ++round) {
            auto dxf_round = bench::run_in_child<4>([&] { return convert(drawing_path.c_str(), dxf_path.c_str(), false); });
            auto svg_round = bench::run_in_child<4>([&] { return convert(drawing_path.c_str(), svg_path.c_str(), true); });
            if (!dxf_round || !svg_round) {
                std::fprintf(stderr, "%ld items: a conversion failed\n", count);
                return 1;
            }
            if (!dxf || dxf_round->seconds[1] < dxf->seconds[1]) dxf = dxf_round;
            if (!svg || svg_round->seconds[1] < svg->seconds[1]) svg = svg_round;
        }
        std::printf("%8ld items, drawing file %.1f MB\n", count,
                    static_cast<double>(bench::file_size(drawing_path)) / 1.0e6);
        for (auto [name, run, path] : {std::tuple{"DXF", &*dxf, &dxf_path}, std::tuple{"SVG", &*svg, &svg_path}}) {
            double read_seconds = run->seconds[0];
            double write_seconds = run->seconds[1];
            double drawing_peak = run->seconds[2];
            std::printf("  %s: read %6.3f s, write %6.3f s (%.3f s of processor, %.0f items/s), %.1f MB written; "
                        "peak memory %.1f MB with the drawing read, %.1f MB at the end (+%.1f MB)\n",
                        name, read_seconds, write_seconds, run->seconds[3], static_cast<double>(count) / write_seconds,
                        static_cast<double>(bench::file_size(*path)) / 1.0e6, drawing_peak, run->peak_megabytes,
                        run->peak_megabytes - drawing_peak);
        }
        std::printf("  SVG writing takes %.2f times the time of DXF writing (%.2f times its processor time)\n",
                    svg->seconds[1] / dxf->seconds[1], svg->seconds[3] / dxf->seconds[3]);
    }
    std::remove(drawing_path.c_str());
    std::remove(dxf_path.c_str());
    std::remove(svg_path.c_str());
    return 0;
}
