#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "duxo/duxo.h"

// The memory the pool is given, in place of the machine's figure. A small machine's worth: an
// input that asks for more, such as an INSERT array of millions of cells, meets the program's
// out-of-memory path instead of the fuzzer's memory limit, and within the time limit.
constexpr std::int64_t FUZZ_MEMORY_BUDGET = std::int64_t{16} << 20;

namespace {

// Drawing file: 42-byte preamble and 52-byte sheet setup, then the header record whose created
// and modified dates (2 x 12 bytes) start at offset 192.
constexpr std::size_t CLOCK_START = 42 + 52 + 192;
constexpr std::size_t CLOCK_END = CLOCK_START + 24;

struct Scratch {
    std::string dir;

    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/duxo-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = name.data();
    }
    ~Scratch() {
        for (const char* file : {"in.dwg", "in.dxf", "out.dwg", "out.dxf", "back.dxf", "out.svg"}) {
            std::remove(path(file).c_str());
        }
        rmdir(dir.c_str());
    }
    std::string path(const char* file) const { return dir + "/" + file; }

    // True when some descriptor of this process is open on a file of the scratch directory.
    bool holds_open_file() const {
        DIR* fds = opendir("/proc/self/fd");
        if (fds == nullptr) return false;
        bool found = false;
        char target[4096];
        while (dirent* entry = readdir(fds)) {
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            target[length] = '\0';
            if (std::strncmp(target, dir.c_str(), dir.size()) == 0 && target[dir.size()] == '/') found = true;
        }
        closedir(fds);
        return found;
    }
};

Scratch& scratch() {
    static Scratch instance;
    return instance;
}

std::string read_file(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// The available-memory figure comes from the machine and the use figure from the pool's estimate:
// neither is a property of the input.
std::string mask_memory_figures(const std::string& text) {
    std::string masked;
    std::size_t at = 0;
    for (;;) {
        std::size_t next = std::string::npos;
        std::size_t prefix_length = 0;
        for (const char* prefix : {">>>> Available memory is ", ">>>> Drawing file uses about "}) {
            std::size_t found = text.find(prefix, at);
            if (found < next) {
                next = found;
                prefix_length = std::strlen(prefix);
            }
        }
        if (next == std::string::npos) break;
        std::size_t digits = next + prefix_length;
        if (digits < text.size() && text[digits] == '-') ++digits;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        masked.append(text, at, next + prefix_length - at).append("#");
        at = digits;
    }
    return masked.append(text, at, std::string::npos);
}

// The conversion of the scratch file input_name to output_name, from and to the files, or from
// the input's bytes to memory.
FuzzRun run_conversion(const char* input_name, const char* output_name, std::initializer_list<const char*> options,
                       bool in_memory) {
    Scratch& where = scratch();
    std::string input = where.path(input_name);
    std::string output = where.path(output_name);
    if (!in_memory) std::remove(output.c_str());  // a run in memory leaves the file of the run before
    const std::string input_bytes = in_memory ? read_file(input) : std::string();
    duxo::Request request;
    request.input = in_memory ? duxo::Source::memory(input_bytes) : duxo::Source::file(input);
    request.output = in_memory ? duxo::Target::memory() : duxo::Target::file(output);
    request.capture_transcript = true;
    request.memory_budget = FUZZ_MEMORY_BUDGET;
    for (const char* option : options) {
        if (std::strcmp(option, "-cA") == 0) {
            request.direction = duxo::Direction::DrawingToDxf;
        } else if (std::strcmp(option, "-cD") == 0) {
            request.direction = duxo::Direction::DxfToDrawing;
        } else if (std::strcmp(option, "-cS") == 0) {
            request.direction = duxo::Direction::ToSvg;
        } else if (std::strcmp(option, "-d") == 0) {
            request.report_entity_failures = true;
        } else if (std::strcmp(option, "-x") == 0) {
            request.extended_dxf = true;
        } else if (std::strncmp(option, "-v", 2) == 0) {
            request.dxf_version = std::strtod(option + 2, nullptr);
        } else {
            std::fprintf(stderr, "fuzz harness: unknown option %s\n", option);
            std::abort();
        }
    }
    duxo::Result result = duxo::convert(request);
    FuzzRun run;
    run.status = result.status;
    run.transcript = mask_memory_figures(result.transcript);

    run.output = in_memory ? result.output : read_file(output);
    if (std::strstr(output_name, ".dwg") != nullptr && run.output.size() >= CLOCK_END) {
        std::fill(run.output.begin() + CLOCK_START, run.output.begin() + CLOCK_END, '\0');
    }

    if (run.status != 0 && run.status != 1 && run.status != 255) fuzz_fail("exit status other than 0, 1 or 255", run);
    if (where.holds_open_file()) fuzz_fail("a file was left open", run);
    return run;
}

FuzzRun run_on_file(const char* input_name, const char* output_name, std::initializer_list<const char*> options) {
    return run_conversion(input_name, output_name, options, false);
}

}  // namespace

FuzzRun fuzz_convert(const std::uint8_t* data, std::size_t size, const char* input_name, const char* output_name,
                     std::initializer_list<const char*> options) {
    write_file(scratch().path(input_name), data, size);
    return run_on_file(input_name, output_name, options);
}

FuzzRun fuzz_convert_file(const char* input_name, const char* output_name, std::initializer_list<const char*> options) {
    return run_on_file(input_name, output_name, options);
}

void fuzz_check_repeatable(const FuzzRun& first, const char* input_name, const char* output_name,
                           std::initializer_list<const char*> options) {
    // The second run reads the input's bytes and writes to memory: the same conversion must come
    // out, whatever state the first one left. A failed conversion leaves no output file, while
    // memory keeps what was written before the failure: outputs are compared after success only.
    FuzzRun again = run_conversion(input_name, output_name, options, true);
    if (again.status != first.status || again.transcript != first.transcript ||
        (first.status == 0 && again.output != first.output)) {
        std::fprintf(stderr, "first run: status %d, %zu output bytes\n%s\n", first.status, first.output.size(),
                     first.transcript.c_str());
        fuzz_fail("the same input converted twice (files, then memory) gave different results", again);
    }
}

void fuzz_fail(const char* message, const FuzzRun& run) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\nstatus %d, %zu output bytes, transcript:\n%s\n", message,
                 run.status, run.output.size(), run.transcript.c_str());
    __builtin_trap();
}
