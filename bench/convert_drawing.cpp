// Converts generated drawing files of 100,000 and 1,000,000 items to DXF, stage by stage
// (reading the drawing file, writing the DXF file), and reports items/s, MB/s and the peak
// memory of the process that did the conversion.
// Usage: bench_convert_drawing [item counts...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/platform.h"
#include "driver/pool.h"
#include "driver/run.h"
#include "drawfile/framing.h"
#include "dxfout/groups.h"
#include "model/items.h"
#include "model/records.h"

namespace {

ItemAttributes attrs(long i, long style) {
    return ItemAttributes{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(1 + i % 15),
                          static_cast<std::uint8_t>(style), 0};
}

// Eight symbols of six lines each and a ninth placing two of them; then count items of a
// plan-like mix: lines (some vertical or horizontal), arcs and circles, markers, texts,
// polygons, symbol instances, and every 1000th a group of three items.
void build_drawing(long count) {
    std::vector<ItemNode*> symbols;
    for (int s = 0; s < 8; ++s) {
        ItemList items = nullptr;
        for (int i = 0; i < 6; ++i) {
            LineItem line{attrs(i, i % 8), 0.0f, static_cast<float>(i), 1.0f, static_cast<float>(i) + 0.5f};
            add_item(&items, ITEM_LINE, &line);
        }
        std::string name = "SYMBOL" + std::to_string(s);
        SymbolItem symbol{0, 0, {0, 0, 1, 5.5f}, items, name.data(), nullptr, 0};
        add_item(&drawing.store.symbol_list, ITEM_SYMBOL, &symbol);
        symbols.push_back(drawing.store.symbol_list);
    }
    ItemList pair = nullptr;
    for (int k = 0; k < 2; ++k) {
        ItemNode* target = symbols[static_cast<std::size_t>(k)];
        InstanceItem instance{attrs(0, INSTANCE_SYMBOL), Placement{k == 0 ? 0.0f : 2.0f, 0, 1, 1, 0, 0}, target,
                              static_cast<SymbolItem*>(target->data)->name, nullptr};
        add_item(&pair, ITEM_INSTANCE, &instance);
    }
    SymbolItem pair_symbol{0, 0, {0, 0, 3, 5.5f}, pair, const_cast<char*>("PAIR"), const_cast<char*>("two"), 0};
    add_item(&drawing.store.symbol_list, ITEM_SYMBOL, &pair_symbol);
    symbols.push_back(drawing.store.symbol_list);

    std::string label = "LMRoom 101\nArea 12.5";
    Point outline[6] = {{0, 0}, {4, 0}, {4, 3}, {2, 4}, {0, 3}, {0, 1}};
    ItemList* list = &drawing.store.visible_list;
    for (long i = 0; i < count; ++i) {
        float x = static_cast<float>(i % 1000) * 0.37f;
        float y = static_cast<float>(i / 1000) * 0.53f;
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
            float x2 = i % 4 == 1 ? x : x + 1.25f;
            float y2 = i % 4 == 2 ? y : y + 0.75f;
            LineItem line{attrs(i, i % 8), x, y, x2, y2};
            add_item(list, ITEM_LINE, &line);
            break;
        }
        case 4:
        case 5: {
            ArcItem arc{attrs(i, 0), x, y, 0.5f, 0.25f, (i % 3 == 0) ? -1.5f : 6.2831855f};
            add_item(list, ITEM_ARC, &arc);
            break;
        }
        case 6: {
            MarkerItem marker{attrs(i, i % 23), Placement{x, y, 0.1f, 0.1f, 0.0f, 0.0f}};
            add_item(list, ITEM_MARKER, &marker);
            break;
        }
        case 7: {
            TextItem text{attrs(i, 12 + i % 4), Placement{x, y, 0.1f, 0.2f, 0.3f, 0.0f},
                          static_cast<std::uint16_t>(label.size()), label.data()};
            add_item(list, ITEM_TEXT, &text);
            break;
        }
        case 8: {
            for (Point& p : outline) p.x += 0.001f;
            PolygonItem polygon{attrs(i, 2), {0, 0, 0, 0}, POLY_CLOSED, 6, outline};
            add_item(list, ITEM_POLYGON, &polygon);
            break;
        }
        default: {
            if (i % 1000 == 9) {
                ItemList members = nullptr;
                LineItem line{attrs(i, 0), x, y, x + 1, y + 1};
                add_item(&members, ITEM_LINE, &line);
                ArcItem arc{attrs(i, 0), x, y, 0.25f, 0, 3.0f};
                add_item(&members, ITEM_ARC, &arc);
                TextItem text{attrs(i, 12), Placement{x, y, 0.1f, 0.2f, 0, 0}, static_cast<std::uint16_t>(label.size()),
                              label.data()};
                add_item(&members, ITEM_TEXT, &text);
                InstanceItem group{attrs(i, 1), Placement{0, 0, 1, 1, 0, 0}, members, const_cast<char*>("G"), nullptr};
                add_item(&drawing.store.group_list, ITEM_INSTANCE, &group);
            }
            ItemNode* target = symbols[static_cast<std::size_t>(i % 9)];
            InstanceItem instance{attrs(0, INSTANCE_SYMBOL), Placement{x, y, 1.0f, 1.0f, 0.5f, 0.0f}, target,
                                  static_cast<SymbolItem*>(target->data)->name, nullptr};
            add_item(list, ITEM_INSTANCE, &instance);
            break;
        }
        }
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void quiet_run() {
    std::FILE* sink = std::fopen("/dev/null", "w");
    set_console_stream(sink);
    install_message_hooks();
    initialise_run();
}

// Builds the drawing and writes it as a drawing file, in a process of its own.
void generate_in_child(const char* drawing_path, long count) {
    quiet_run();
    build_drawing(count);
    int fd = platform_file_open(drawing_path, FILE_WRITE_BINARY_CREATE);
    if (fd <= 0) std::_Exit(1);
    write_drawing_file(fd);
    std::_Exit(platform_file_close(fd) == 0 ? 0 : 1);
}

// The conversion of one file, in a process of its own so that its peak memory is its own.
// Writes the stage times to the pipe.
void convert_in_child(const char* drawing_path, const char* dxf_path, int report) {
    quiet_run();
    run_state.direction = 'a';
    run_state.drawing_fd = platform_file_open(drawing_path, FILE_READ_BINARY);
    run_state.dxf_stream = platform_open_text_output(dxf_path);
    double times[2] = {-1, 0};
    try {
        auto start = std::chrono::steady_clock::now();
        if (read_drawing_file(run_state.drawing_fd) != 0) {
            times[0] = seconds_since(start);
            platform_file_close(run_state.drawing_fd);
            run_state.drawing_fd = 0;
            start = std::chrono::steady_clock::now();
            write_dxf(run_state.dxf_stream);
            std::fclose(run_state.dxf_stream);
            run_state.dxf_stream = nullptr;
            times[1] = seconds_since(start);
        }
    } catch (const RunExit&) {
        times[0] = -1;
    }
    if (write(report, times, sizeof times) != static_cast<ssize_t>(sizeof times)) std::_Exit(2);
    std::_Exit(0);
}

long file_size(const std::string& path) {
    long size = -1;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> counts;
    for (int k = 1; k < argc; ++k) counts.push_back(std::atol(argv[k]));
    if (counts.empty()) counts = {100000, 1000000};
    std::string stem = "/tmp/duxo-bench-" + std::to_string(getpid());
    std::string drawing_path = stem + ".dwg";
    std::string dxf_path = stem + ".dxf";
    std::fflush(stdout);
    for (long count : counts) {
        pid_t generator = fork();
        if (generator == 0) generate_in_child(drawing_path.c_str(), count);
        int status = 0;
        waitpid(generator, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%ld items: cannot write %s\n", count, drawing_path.c_str());
            return 1;
        }
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return 1;
        pid_t child = fork();
        if (child == 0) {
            close(pipe_ends[0]);
            convert_in_child(drawing_path.c_str(), dxf_path.c_str(), pipe_ends[1]);
        }
        close(pipe_ends[1]);
        double times[2] = {-1, 0};
        if (read(pipe_ends[0], times, sizeof times) != static_cast<ssize_t>(sizeof times)) times[0] = -1;
        close(pipe_ends[0]);
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (times[0] < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%ld items: the conversion failed\n", count);
            return 1;
        }
        double drawing_mb = static_cast<double>(file_size(drawing_path)) / 1.0e6;
        double total = times[0] + times[1];
        std::printf("%8ld items, drawing file %.1f MB -> DXF %.1f MB\n", count, drawing_mb,
                    static_cast<double>(file_size(dxf_path)) / 1.0e6);
        std::printf("  read drawing file %7.3f s  (%.0f items/s, %.1f MB/s)\n  write DXF         %7.3f s\n", times[0],
                    static_cast<double>(count) / times[0], drawing_mb / times[0], times[1]);
        std::printf("  total             %7.3f s  %.0f items/s  peak memory %.1f MB\n", total,
                    static_cast<double>(count) / total, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::remove(drawing_path.c_str());
    std::remove(dxf_path.c_str());
    return 0;
}
