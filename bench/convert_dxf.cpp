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

// A DXF file with LAYER and LTYPE tables, two blocks (one placing the other) and count entities:
// lines, circles, arcs, texts with control codes, solids, inserts (every 64th a 2 x 2 array),
// polylines with bulges, and every 1000th polyline long enough to be split into several polygons.
long generate(const char* path, long count) {
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return -1;
    std::fputs("  0\nSECTION\n  2\nTABLES\n"
               "  0\nTABLE\n  2\nLTYPE\n 70\n1\n  0\nLTYPE\n  2\nDASHED\n 70\n0\n  3\nDashed\n 72\n65\n 73\n2\n"
               " 40\n0.75\n 49\n0.5\n 49\n-0.25\n  0\nENDTAB\n"
               "  0\nTABLE\n  2\nLAYER\n 70\n3\n"
               "  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
               "  0\nLAYER\n  2\nWALLS\n 70\n0\n 62\n1\n  6\nDASHED\n"
               "  0\nLAYER\n  2\nDOORS\n 70\n0\n 62\n-5\n  6\nCONTINUOUS\n  0\nENDTAB\n  0\nENDSEC\n",
               out);
    std::fputs("  0\nSECTION\n  2\nBLOCKS\n"
               "  0\nBLOCK\n  8\n0\n  2\nLEAF\n 70\n0\n 10\n1.0\n 20\n0.0\n"
               "  0\nLINE\n  8\nDOORS\n 10\n1.0\n 20\n0.0\n 11\n1.0\n 21\n2.0\n"
               "  0\nARC\n  8\nDOORS\n 10\n1.0\n 20\n0.0\n 40\n2.0\n 50\n0.0\n 51\n90.0\n  0\nENDBLK\n  8\n0\n"
               "  0\nBLOCK\n  8\n0\n  2\nDOOR\n 70\n0\n 10\n0.0\n 20\n0.0\n"
               "  0\nINSERT\n  8\n0\n  2\nLEAF\n 10\n0.5\n 20\n0.0\n"
               "  0\nLINE\n  8\nWALLS\n 10\n0.0\n 20\n0.0\n 11\n3.0\n 21\n0.0\n  0\nENDBLK\n  8\n0\n  0\nENDSEC\n",
               out);
    std::fputs("  0\nSECTION\n  2\nENTITIES\n", out);
    for (long k = 0; k < count; ++k) {
        double x = static_cast<double>(k % 1000) * 1.25;
        double y = static_cast<double>(k / 1000) * 0.75;
        switch (k % 10) {
        case 0:
        case 1:
        case 2:
            std::fprintf(out, "  0\nLINE\n  8\nWALLS\n 62\n3\n 10\n%.4f\n 20\n%.4f\n 11\n%.4f\n 21\n%.4f\n", x, y,
                         x + 10.5, y + 3.25);
            break;
        case 3:
            std::fprintf(out, "  0\nCIRCLE\n  8\nDOORS\n 10\n%.4f\n 20\n%.4f\n 40\n2.5\n", x, y);
            break;
        case 4:
            std::fprintf(out, "  0\nARC\n  8\n0\n 10\n%.4f\n 20\n%.4f\n 40\n1.5\n 50\n350.0\n 51\n120.0\n", x, y);
            break;
        case 5:
            std::fprintf(out, "  0\nTEXT\n  8\n0\n 10\n%.4f\n 20\n%.4f\n 40\n2.5\n 41\n0.8\n  1\nRoom %ld %%%%c12 100%%%%%%\n",
                         x, y, k);
            break;
        case 6:
            std::fprintf(out, "  0\nSOLID\n  8\n0\n 10\n%.4f\n 20\n%.4f\n 11\n%.4f\n 21\n%.4f\n 12\n%.4f\n 22\n%.4f\n"
                              " 13\n%.4f\n 23\n%.4f\n",
                         x, y, x + 1, y, x, y + 1, x + 1, y + 1);
            break;
        case 7:
            if (k % 64 == 7) {
                std::fprintf(out, "  0\nINSERT\n  8\n0\n  2\nDOOR\n 10\n%.4f\n 20\n%.4f\n 50\n90.0\n 70\n2\n 71\n2\n"
                                  " 44\n4.0\n 45\n4.0\n",
                             x, y);
            } else {
                std::fprintf(out, "  0\nINSERT\n  8\n0\n  2\nDOOR\n 10\n%.4f\n 20\n%.4f\n 50\n90.0\n", x, y);
            }
            break;
        default: {
            int vertices = k % 1000 == 8 ? 700 : 4;
            std::fprintf(out, "  0\nPOLYLINE\n  8\nWALLS\n 66\n1\n 70\n%d\n", k % 20 == 8 ? 1 : 0);
            for (int v = 0; v < vertices; ++v) {
                std::fprintf(out, "  0\nVERTEX\n  8\nWALLS\n 10\n%.4f\n 20\n%.4f\n", x + v * 0.5, y + (v % 2) * 0.5);
                if (v % 2 == 1) std::fputs(" 42\n0.5\n", out);
            }
            std::fputs("  0\nSEQEND\n  8\nWALLS\n", out);
            break;
        }
        }
    }
    std::fputs("  0\nENDSEC\n  0\nEOF\n", out);
    long bytes = std::ftell(out);
    std::fclose(out);
    return bytes;
}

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
        long bytes = generate(dxf_path.c_str(), count);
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
