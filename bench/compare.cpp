// DUXO beside its references, in one run, at each entity count (1,000,000 and 2,000,000 without
// arguments): the duxo executable converting a generated plan DXF to a drawing file and that
// drawing file back to DXF; a bare reading probe (the whole file read, lines split with memchr,
// group codes and reals parsed with from_chars, nothing built) and a bare writing probe (LINE
// entities formatted with to_chars at six digits into a 1 MiB buffer, written with fwrite); and
// dxflib's reader (DL_Dxf::in with an empty creation interface) and writer where it was found.
// Every measurement is a process of its own, run three times (dxflib, many times slower, once):
// the median wall time and the largest peak resident memory the kernel counted for it (getrusage
// of the child).
// Usage: bench_compare [entity counts...]   (DUXO_BENCH_EXECUTABLE=path measures another build)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

#ifdef DUXO_BENCH_DXFLIB
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>
#endif

namespace {

constexpr int REPEATS = 3;

struct Figures {
    bool ok = false;
    double seconds = 0;
    double peak_mib = 0;
};

// Runs argv as a child with its output to /dev/null, repeats times: the median seconds and the
// largest peak memory.
Figures measure(const std::vector<std::string>& arguments, int repeats = REPEATS) {
    std::vector<double> times;
    Figures figures;
    for (int run = 0; run < repeats; ++run) {
        std::fflush(stdout);
        auto start = std::chrono::steady_clock::now();
        pid_t child = fork();
        if (child < 0) return figures;
        if (child == 0) {
            std::vector<char*> argv;
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::FILE* null = std::freopen("/dev/null", "w", stdout);
            (void)null;
            execv(argv[0], argv.data());
            std::_Exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        times.push_back(bench::seconds_since(start));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return figures;
        figures.peak_mib = std::max(figures.peak_mib, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::sort(times.begin(), times.end());
    figures.seconds = times[times.size() / 2];
    figures.ok = true;
    return figures;
}

// The reading probe: every group code, and every value of the real codes, parsed.
int probe_read(const char* path) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return 1;
    std::fseek(in, 0, SEEK_END);
    long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::vector<char> text(static_cast<std::size_t>(size));
    if (std::fread(text.data(), 1, text.size(), in) != text.size()) return 1;
    std::fclose(in);
    const char* p = text.data();
    const char* end = p + text.size();
    double sum = 0;
    long groups = 0;
    while (p < end) {
        const char* code_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (code_end == nullptr) break;
        const char* value = code_end + 1;
        const char* value_end = static_cast<const char*>(std::memchr(value, '\n', static_cast<std::size_t>(end - value)));
        if (value_end == nullptr) break;
        while (*p == ' ') ++p;
        int code = 0;
        std::from_chars(p, code_end, code);
        if (code >= 10 && code < 60) {
            double real = 0;
            std::from_chars(value, value_end, real);
            sum += real;
        }
        ++groups;
        p = value_end + 1;
    }
    std::fprintf(stdout, "%ld groups, sum %g\n", groups, sum);
    return 0;
}

// The writing probe: count LINE entities at six significant digits.
int probe_write(const char* path, long count) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return 1;
    std::vector<char> buffer(1 << 20);
    std::size_t used = 0;
    auto put = [&](const char* text, std::size_t length) {
        if (used + length > buffer.size()) {
            std::fwrite(buffer.data(), 1, used, out);
            used = 0;
        }
        std::memcpy(buffer.data() + used, text, length);
        used += length;
    };
    auto real = [&](const char* code, double value) {
        char text[40];
        std::size_t length = std::strlen(code);
        std::memcpy(text, code, length);
        char* end = std::to_chars(text + length, text + sizeof text, value, std::chars_format::general, 6).ptr;
        *end++ = '\n';
        put(text, static_cast<std::size_t>(end - text));
    };
    put("  0\nSECTION\n  2\nENTITIES\n", 26);
    for (long k = 0; k < count; ++k) {
        double x = static_cast<double>(static_cast<float>(static_cast<double>(k % 1000) * 1.25));
        double y = static_cast<double>(static_cast<float>(static_cast<double>(k / 1000) * 0.75));
        put("  0\nLINE\n  8\n1\n", 15);
        real(" 10\n", x);
        real(" 20\n", y);
        real(" 11\n", x + 10.5);
        real(" 21\n", y + 3.25);
    }
    put("  0\nENDSEC\n  0\nEOF\n", 19);
    std::fwrite(buffer.data(), 1, used, out);
    return std::fclose(out) == 0 ? 0 : 1;
}

#ifdef DUXO_BENCH_DXFLIB
class NoCreation : public DL_CreationAdapter {};

int dxflib_read(const char* path) {
    NoCreation creation;
    DL_Dxf dxf;
    return dxf.in(path, &creation) ? 0 : 1;
}

int dxflib_write(const char* path, long count) {
    DL_Dxf dxf;
    DL_WriterA* writer = dxf.out(path, DL_Codes::AC1009);
    if (writer == nullptr) return 1;
    writer->sectionEntities();
    DL_Attributes attributes("1", 256, -1, "BYLAYER", 1.0);
    for (long k = 0; k < count; ++k) {
        double x = static_cast<double>(static_cast<float>(static_cast<double>(k % 1000) * 1.25));
        double y = static_cast<double>(static_cast<float>(static_cast<double>(k / 1000) * 0.75));
        dxf.writeLine(*writer, DL_LineData(x, y, 0, x + 10.5, y + 3.25, 0), attributes);
    }
    writer->sectionEnd();
    writer->dxfEOF();
    writer->close();
    delete writer;
    return 0;
}
#endif

double megabytes(long bytes) { return static_cast<double>(bytes) / 1.0e6; }

// One measurement: seconds, MB/s of bytes, peak memory, and DUXO's speed as a multiple of it.
// Returns the speed (0 when the measurement failed).
// With against_default, the ratio is the row's speed as a multiple of DUXO's default reading.
double print_row(const char* name, const Figures& f, long bytes, double duxo_speed = 0, bool against_default = false) {
    if (!f.ok) {
        std::printf("  %-26s failed or not available\n", name);
        return 0;
    }
    double speed = megabytes(bytes) / f.seconds;
    std::printf("  %-26s %7.3f s %8.1f MB/s  peak %7.1f MiB", name, f.seconds, speed, f.peak_mib);
    if (duxo_speed > 0 && against_default) {
        std::printf("   %.2fx the default reading", speed / duxo_speed);
    } else if (duxo_speed > 0) {
        std::printf("   DUXO %.2fx", duxo_speed / speed);
    }
    std::printf("\n");
    return speed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--probe-read") == 0) return probe_read(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--probe-write") == 0) return probe_write(argv[2], std::atol(argv[3]));
#ifdef DUXO_BENCH_DXFLIB
    if (argc >= 3 && std::strcmp(argv[1], "--dxflib-read") == 0) return dxflib_read(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--dxflib-write") == 0) return dxflib_write(argv[2], std::atol(argv[3]));
#endif
    std::vector<long> counts;
    for (int k = 1; k < argc; ++k) counts.push_back(std::atol(argv[k]));
    if (counts.empty()) counts = {1000000, 2000000};

    const std::string self = "/proc/self/exe";
    char self_path[4096];
    ssize_t length = readlink(self.c_str(), self_path, sizeof self_path - 1);
    if (length <= 0) return 1;
    self_path[length] = '\0';
    const std::string me = self_path;
    // DUXO_BENCH_EXECUTABLE names another build to measure (an earlier one, say) in place of this one.
    const char* other = std::getenv("DUXO_BENCH_EXECUTABLE");
    const std::string duxo = other != nullptr && other[0] != '\0' ? other : DUXO_EXECUTABLE;
    const std::string stem = "/tmp/duxo-compare-" + std::to_string(getpid());
    const std::string dxf = stem + ".dxf", drawing_path = stem + ".dwg", back = stem + "-back.dxf", probe = stem + "-probe.dxf";

    struct Scale {
        long count;
        Figures read, write;
    };
    std::vector<Scale> scales;
    for (long count : counts) {
        long dxf_bytes = bench::write_plan_dxf(dxf.c_str(), count);
        if (dxf_bytes < 0) return 1;
        std::printf("%ld entities: DXF %.1f MB\n", count, megabytes(dxf_bytes));
        std::printf(" DXF -> drawing file\n");
        Figures duxo_read = measure({duxo, dxf, "-cD", "-o" + drawing_path});
        long drawing_bytes = bench::file_size(drawing_path);
        double read_speed = print_row("duxo -cD", duxo_read, dxf_bytes);
        if (duxo_read.ok)
            std::printf("  %-26s peak memory %.2fx the DXF file\n", "", duxo_read.peak_mib * 1048576.0 / static_cast<double>(dxf_bytes));
        // The reading mode that types every group by its code's range, where the executable has it.
        Figures typed = measure({duxo, dxf, "-cD", "-x", "-o" + drawing_path + "x"});
        if (typed.ok) print_row("duxo -cD -x", typed, dxf_bytes, read_speed, true);
        std::remove((drawing_path + "x").c_str());
        print_row("bare reading probe", measure({me, "--probe-read", dxf}), dxf_bytes, read_speed);
#ifdef DUXO_BENCH_DXFLIB
        print_row("dxflib DL_Dxf::in", measure({me, "--dxflib-read", dxf}, 1), dxf_bytes, read_speed);
#endif

        std::printf(" drawing file %.1f MB -> DXF\n", megabytes(drawing_bytes));
        Figures duxo_write = measure({duxo, drawing_path, "-cA", "-o" + back});
        long back_bytes = bench::file_size(back);
        double write_speed = print_row("duxo -cA (DXF written)", duxo_write, back_bytes);
        if (duxo_write.ok)
            std::printf("  %-26s peak memory %.2fx the drawing file\n", "",
                        duxo_write.peak_mib * 1048576.0 / static_cast<double>(drawing_bytes));
        Figures probe_figures = measure({me, "--probe-write", probe, std::to_string(count)});
        print_row("to_chars writing probe", probe_figures, bench::file_size(probe), write_speed);
#ifdef DUXO_BENCH_DXFLIB
        Figures dxflib_figures = measure({me, "--dxflib-write", probe, std::to_string(count)}, 1);
        print_row("dxflib DL_WriterA", dxflib_figures, bench::file_size(probe), write_speed);
#endif
        // The ratios compare MB/s: the probes' files are not the size of DUXO's.
        std::printf("\n");
        scales.push_back({count, duxo_read, duxo_write});
        for (const std::string& path : {dxf, drawing_path, back, probe}) std::remove(path.c_str());
    }
    for (std::size_t k = 1; k < scales.size(); ++k) {
        const Scale& a = scales[k - 1];
        const Scale& b = scales[k];
        if (!a.read.ok || !b.read.ok || !a.write.ok || !b.write.ok) continue;
        std::printf("%ld against %ld entities: DXF -> drawing %.2fx time, %.2fx memory; drawing -> DXF %.2fx time, "
                    "%.2fx memory\n",
                    b.count, a.count, b.read.seconds / a.read.seconds, b.read.peak_mib / a.read.peak_mib,
                    b.write.seconds / a.write.seconds, b.write.peak_mib / a.write.peak_mib);
    }
    return 0;
}
