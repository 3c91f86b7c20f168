// Converts through the installed library: both directions and SVG pictures, in memory and on files,
// many times in one process and on eight threads at once, every result compared with the first one.
//
// Usage: api_test <drawing file> <scratch directory>
#include <duxo/duxo.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A drawing file carries the clock's date and minute of the conversion (42-byte preamble,
// 52-byte sheet setup, then two dates of 12 bytes at offset 192 of the header record).
std::string without_clock(std::string drawing) {
    constexpr std::size_t CLOCK_START = 42 + 52 + 192;
    if (drawing.size() >= CLOCK_START + 24) drawing.replace(CLOCK_START, 24, 24, '\0');
    return drawing;
}

struct Outcome {
    int status;
    std::string transcript;
    std::string output;
    bool operator==(const Outcome&) const = default;
};

// A fixed budget makes the memory lines of the transcript the same from run to run.
duxo::Request request_for(duxo::Direction direction, const std::string& input) {
    duxo::Request request;
    request.direction = direction;
    request.input = duxo::Source::memory(input);
    request.output = duxo::Target::memory();
    request.capture_transcript = true;
    request.memory_budget = std::int64_t{64} << 20;
    return request;
}

Outcome run(const duxo::Request& request) {
    duxo::Result result = duxo::convert(request);
    bool drawing_out = request.direction == duxo::Direction::DxfToDrawing;
    return {result.status, result.transcript, drawing_out ? without_clock(result.output) : result.output};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: api_test <drawing file> <scratch directory>\n");
        return 2;
    }
    const std::string drawing = read_file(argv[1]);
    const std::string scratch = argv[2];
    check(!drawing.empty(), "the drawing file is read");

    // In memory, both directions; the DXF of the first is the input of the second.
    duxo::Request to_dxf = request_for(duxo::Direction::DrawingToDxf, drawing);
    const Outcome dxf = run(to_dxf);
    check(dxf.status == 0 && dxf.output.rfind("  0\nSECTION\n", 0) == 0 && dxf.output.find("EOF\n") != std::string::npos,
          "drawing file to DXF in memory");
    check(dxf.transcript.rfind(">>>> Available memory is 65536K bytes.\n", 0) == 0, "the transcript starts with the memory line");
    duxo::Request to_drawing = request_for(duxo::Direction::DxfToDrawing, dxf.output);
    const Outcome back = run(to_drawing);
    check(back.status == 0 && back.output.size() > 42, "DXF to drawing file in memory");

    // The 2.5 flavour and the console callback: the callback sees the transcript's text.
    duxo::Request flavour_25 = request_for(duxo::Direction::DrawingToDxf, drawing);
    flavour_25.dxf_version = 2.5;
    std::string seen;
    flavour_25.console = [&seen](std::string_view text) { seen += text; };
    const Outcome dxf_25 = run(flavour_25);
    check(dxf_25.status == 0 && dxf_25.output != dxf.output, "the 2.5 flavour differs from the 2.1 flavour");
    check(seen == dxf_25.transcript, "the console callback gets every console line");

    // Progress: shares of the input read, never falling, the last one the whole input.
    duxo::Request watched = to_drawing;
    std::vector<double> shares;
    watched.progress = [&shares](double done) { shares.push_back(done); };
    check(run(watched) == back, "a conversion with a progress callback gives the same result");
    bool rising = !shares.empty() && shares.back() == 1.0;
    for (std::size_t k = 1; k < shares.size(); ++k) rising = rising && shares[k] >= shares[k - 1] && shares[k] > 0;
    check(rising, "progress rises to 1 (" + std::to_string(shares.size()) + " calls)");

    // SVG pictures in memory, of the drawing file and of its DXF (told apart by content), at a size
    // asked for.
    duxo::Request to_svg = request_for(duxo::Direction::ToSvg, drawing);
    const Outcome svg = run(to_svg);
    check(svg.status == 0 && svg.output.rfind("<?xml", 0) == 0 && svg.output.size() > 20 &&
              svg.output.compare(svg.output.size() - 7, 7, "</svg>\n") == 0 &&
              svg.output.find("width=\"1024\"") != std::string::npos,
          "drawing file to SVG in memory");
    check(svg.transcript.find(">>>> Reading drawing file...") != std::string::npos, "the drawing file is read as one");
    duxo::Request dxf_to_svg = request_for(duxo::Direction::ToSvg, dxf.output);
    dxf_to_svg.svg.width_pixels = 300;
    dxf_to_svg.svg.dark_background = true;
    const Outcome svg_of_dxf = run(dxf_to_svg);
    check(svg_of_dxf.status == 0 && svg_of_dxf.transcript.find(">>>> Reading DXF file...") != std::string::npos &&
              svg_of_dxf.output.find("width=\"300\"") != std::string::npos &&
              svg_of_dxf.output.find("fill=\"#000000\"/>") != std::string::npos,
          "DXF to SVG in memory, 300 pixels wide on black");

    // Broken input: status 1 and a transcript saying why, as the command line would.
    const Outcome broken = run(request_for(duxo::Direction::DrawingToDxf, "not a drawing file"));
    check(broken.status == 1 && broken.transcript.find("!!!! Invalid KorvidCAD drawing file.") != std::string::npos,
          "an unreadable drawing file ends with status 1");

    // Files: the same bytes as in memory; an output that cannot be opened is reported.
    const std::string drawing_path = scratch + "/in.dwg";
    const std::string dxf_path = scratch + "/out.dxf";
    const std::string back_path = scratch + "/back.dwg";
    std::ofstream(drawing_path, std::ios::binary) << drawing;
    duxo::Request file_to_dxf = to_dxf;
    file_to_dxf.input = duxo::Source::file(drawing_path);
    file_to_dxf.output = duxo::Target::file(dxf_path);
    duxo::Result on_file = duxo::convert(file_to_dxf);
    check(on_file.status == 0 && on_file.output.empty() && read_file(dxf_path) == dxf.output,
          "drawing file to DXF on files gives the bytes of the memory output");
    duxo::Request file_to_drawing = to_drawing;
    file_to_drawing.input = duxo::Source::file(dxf_path);
    file_to_drawing.output = duxo::Target::file(back_path);
    check(duxo::convert(file_to_drawing).status == 0 && without_clock(read_file(back_path)) == back.output,
          "DXF to drawing file on files gives the bytes of the memory output");
    duxo::Request nowhere = file_to_dxf;
    nowhere.output = duxo::Target::file(scratch + "/no such directory/out.dxf");
    duxo::Result refused = duxo::convert(nowhere);
    check(refused.status == 1 && refused.transcript.find("!!!! Cannot open " + scratch + "/no such directory/out.dxf") !=
                                     std::string::npos,
          "an output that cannot be opened ends with status 1");

    // 100 times in one process: the same result every time.
    for (int i = 0; i < 100; ++i) {
        check(run(to_dxf) == dxf, "repeated drawing file to DXF, run " + std::to_string(i));
        check(run(to_drawing) == back, "repeated DXF to drawing file, run " + std::to_string(i));
        check(run(to_svg) == svg, "repeated drawing file to SVG, run " + std::to_string(i));
    }

    // Eight threads at once, 50 conversions each in both directions, both flavours and to SVG, in
    // memory and onto files of their own (the safe output's temporaries and the write records are
    // shared by the process).
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                bool ok = true;
                switch ((t + i) % 5) {
                case 0:
                    ok = run(to_dxf) == dxf;
                    break;
                case 1:
                    ok = run(to_drawing) == back;
                    break;
                case 2: {
                    duxo::Request on_files = file_to_dxf;
                    on_files.output = duxo::Target::file(scratch + "/thread" + std::to_string(t) + ".dxf");
                    duxo::Result done = duxo::convert(on_files);
                    ok = done.status == 0 && done.transcript == on_file.transcript &&
                         read_file(on_files.output.path) == dxf.output;
                    break;
                }
                case 3:
                    ok = run(to_svg) == svg;
                    break;
                default: {
                    duxo::Request quiet = flavour_25;
                    quiet.console = nullptr;
                    ok = run(quiet) == dxf_25;
                    break;
                }
                }
                if (!ok) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) check(wrong[t] == 0, "thread " + std::to_string(t) + ": " + std::to_string(wrong[t]) + " of 50 differ");

    for (int t = 0; t < 8; ++t) std::remove((scratch + "/thread" + std::to_string(t) + ".dxf").c_str());
    std::remove(drawing_path.c_str());
    std::remove(dxf_path.c_str());
    std::remove(back_path.c_str());
    std::printf("%s\n", failures == 0 ? "all conversions agree" : "FAILED");
    return failures == 0 ? 0 : 1;
}
