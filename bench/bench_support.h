// Shared by the benchmark programs: the item counts of the command line, a generated plan-like
// drawing, clocks and file sizes, and a stage-timed run in a process of its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "model/items.h"
#include "model/records.h"

namespace bench {

// The counts named on the command line, 100,000 and 1,000,000 without any.
inline std::vector<long> counts_of(int argc, char** argv) {
    std::vector<long> counts;
    // An argument that is not a number becomes a count of 0 through atol instead of being refused.
    for (int k = 1; k < argc; ++k) counts.push_back(std::atol(argv[k]));
    if (counts.empty()) counts = {100000, 1000000};
    return counts;
}

// The modulo keeps the first two values inside a byte: the first runs 0 to 255, the second 1 to
// 15. For i = 300 they are 44 and 1.
inline ItemAttributes attrs(long i, long style) {
    return ItemAttributes{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(1 + i % 15),
                          static_cast<std::uint8_t>(style), 0};
}

// Into the model's drawing: eight symbols of six lines each and a ninth placing two of them;
// then count items of a plan-like mix: lines (some vertical or horizontal), arcs and circles,
// markers, texts, polygons, symbol instances, and every 1000th a group of three items.
inline void build_drawing(long count) {
    // Nodes of the symbols in the order of their making, so that instances can point at them by
    // index: 0 to 7 the plain symbols, 8 the one made of two others.
    std::vector<ItemNode*> symbols;
    for (int s = 0; s < 8; ++s) {
        ItemList items = nullptr;
        for (int i = 0; i < 6; ++i) {
            // Line i rises from y = i to i + 0.5 across x 0 to 1, so the six together reach from
            // (0, 0) to (1, 5.5). Those are the numbers given to the symbol below; change both
            // together.
            LineItem line{attrs(i, i % 8), 0.0f, static_cast<float>(i), 1.0f, static_cast<float>(i) + 0.5f};
            add_item(&items, ITEM_LINE, &line);
        }
        std::string name = "SYMBOL" + std::to_string(s) + ".SYM";
        SymbolItem symbol{0, 0, {0, 0, 1, 5.5f}, items, name.data(), nullptr, 0};
        add_item(&drawing.store.symbol_list, ITEM_SYMBOL, &symbol);
        // Relies on symbol_list pointing at the node just added, so it has to be read before the
        // next symbol goes in.
        symbols.push_back(drawing.store.symbol_list);
    }
    // Symbols 0 and 1 side by side, at x = 0 and x = 2. Each is 1 wide, so the pair ends at x = 3,
    // the width written into pair_symbol.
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

    std::string label = "LMRoom 101\nArea 12.5 m\xFD";
    Point outline[6] = {{0, 0}, {4, 0}, {4, 3}, {2, 4}, {0, 3}, {0, 1}};
    ItemList* list = &drawing.store.visible_list;
    for (long i = 0; i < count; ++i) {
        // Items fill rows of 1000, and the integer division picks the row: i = 2345 lies at column
        // 345, row 2, which is x = 127.65, y = 1.06.
        float x = static_cast<float>(i % 1000) * 0.37f;
        float y = static_cast<float>(i / 1000) * 0.53f;
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // The remainder by 4 runs out of step with the remainder by 10, so direction is not
            // tied to the case label: i = 1 and 13 are vertical, 2 and 10 horizontal, 0 and 12
            // slanted.
            float x2 = i % 4 == 1 ? x : x + 1.25f;
            float y2 = i % 4 == 2 ? y : y + 0.75f;
            LineItem line{attrs(i, i % 8), x, y, x2, y2};
            add_item(list, ITEM_LINE, &line);
            break;
        }
        case 4:
        case 5: {
            // 6.2831855 is a full turn, which makes the item a circle; i = 4 gives one, while i =
            // 15, divisible by 3, gives an arc of -1.5.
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
            // This case sees odd i alone, so 12 + i % 4 comes out as 13 or 15: i = 17 gives 13 and
            // i = 7 gives 15.
            TextItem text{attrs(i, 12 + i % 4), Placement{x, y, 0.1f, 0.2f, 0.3f, 0.0f},
                          static_cast<std::uint16_t>(label.size()), label.data()};
            add_item(list, ITEM_TEXT, &text);
            break;
        }
        case 8: {
            // The outline outlives the loop pass, so the shifts add up and no two neighbouring
            // polygons are alike. After 100 polygons it has moved by about 0.1; x and y play no
            // part here.
            for (Point& p : outline) p.x += 0.001f;
            PolygonItem polygon{attrs(i, 2), {0, 0, 0, 0}, POLY_CLOSED, 6, outline};
            add_item(list, ITEM_POLYGON, &polygon);
            break;
        }
        default: {
            // Holds for i = 9, 1009, 2009 and so on. The group goes to group_list in addition to
            // the instance below, so visible_list still gains one item for each i.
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
            // From one instance to the next i grows by 10, which is 1 more modulo 9, so the nine
            // symbols take turns: i = 9 uses symbol 0, 19 symbol 1, and 89 the pair.
            ItemNode* target = symbols[static_cast<std::size_t>(i % 9)];
            InstanceItem instance{attrs(0, INSTANCE_SYMBOL), Placement{x, y, 1.0f, 1.0f, 0.5f, 0.0f}, target,
                                  static_cast<SymbolItem*>(target->data)->name, nullptr};
            add_item(list, ITEM_INSTANCE, &instance);
            break;
        }
        }
    }
}

// A DXF file with LAYER and LTYPE tables, two blocks (one placing the other) and count entities:
// lines, circles, arcs, texts with control codes, solids, inserts (every 64th a 2 x 2 array),
// polylines with bulges, and every 1000th polyline long enough to be split into several polygons.
inline long write_plan_dxf(const char* path, long count) {
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return -1;
    // LTYPE stands before LAYER because WALLS names DASHED. The pattern length 0.75 is the dash
    // 0.5 plus the gap 0.25; adding an element means changing groups 40 and 73 as well.
    std::fputs("  0\nSECTION\n  2\nTABLES\n"
               "  0\nTABLE\n  2\nLTYPE\n 70\n1\n  0\nLTYPE\n  2\nDASHED\n 70\n0\n  3\nDashed\n 72\n65\n 73\n2\n"
               " 40\n0.75\n 49\n0.5\n 49\n-0.25\n  0\nENDTAB\n"
               "  0\nTABLE\n  2\nLAYER\n 70\n3\n"
               "  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
               "  0\nLAYER\n  2\nWALLS\n 70\n0\n 62\n1\n  6\nDASHED\n"
               "  0\nLAYER\n  2\nDOORS\n 70\n0\n 62\n-5\n  6\nCONTINUOUS\n  0\nENDTAB\n  0\nENDSEC\n",
               out);
    // LEAF is defined before DOOR, which inserts it. Its base point (1, 0) lands on the insertion
    // point (0.5, 0), so the leaf's line at x = 1 appears at x = 0.5 inside DOOR.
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
            // The arc runs through zero degrees: from 350 up to 120 is a sweep of 130, with an end
            // angle smaller than the start.
            std::fprintf(out, "  0\nARC\n  8\n0\n 10\n%.4f\n 20\n%.4f\n 40\n1.5\n 50\n350.0\n 51\n120.0\n", x, y);
            break;
        case 5:
            // Doubled percent signs are halved by fprintf, so the file receives "Room 5 %%c12
            // 100%%%" for k = 5.
            std::fprintf(out, "  0\nTEXT\n  8\n0\n 10\n%.4f\n 20\n%.4f\n 40\n2.5\n 41\n0.8\n  1\nRoom %ld %%%%c12 100%%%%%%\n",
                         x, y, k);
            break;
        case 6:
            // SOLID corners go in zigzag order, the third above the first and the fourth above the
            // second; that order gives a unit square.
            std::fprintf(out, "  0\nSOLID\n  8\n0\n 10\n%.4f\n 20\n%.4f\n 11\n%.4f\n 21\n%.4f\n 12\n%.4f\n 22\n%.4f\n"
                              " 13\n%.4f\n 23\n%.4f\n",
                         x, y, x + 1, y, x, y + 1, x + 1, y + 1);
            break;
        case 7:
            // Together with k % 10 == 7 this holds at k = 7, 327, 647: one entity in 320, or one
            // insert in 32.
            if (k % 64 == 7) {
                std::fprintf(out, "  0\nINSERT\n  8\n0\n  2\nDOOR\n 10\n%.4f\n 20\n%.4f\n 50\n90.0\n 70\n2\n 71\n2\n"
                                  " 44\n4.0\n 45\n4.0\n",
                             x, y);
            } else {
                std::fprintf(out, "  0\nINSERT\n  8\n0\n  2\nDOOR\n 10\n%.4f\n 20\n%.4f\n 50\n90.0\n", x, y);
            }
            break;
        default: {
            // Long polylines come at k = 8, 1008, 2008. All of them are closed too, since 1000 is
            // a multiple of 20; k = 9 or 18 gives an open one of four vertices.
            int vertices = k % 1000 == 8 ? 700 : 4;
            std::fprintf(out, "  0\nPOLYLINE\n  8\nWALLS\n 66\n1\n 70\n%d\n", k % 20 == 8 ? 1 : 0);
            for (int v = 0; v < vertices; ++v) {
                std::fprintf(out, "  0\nVERTEX\n  8\nWALLS\n 10\n%.4f\n 20\n%.4f\n", x + v * 0.5, y + (v % 2) * 0.5);
                // The bulge belongs to the vertex just written, so it must follow before the next
                // VERTEX record. 0.5 bends the segment leaving that vertex into an arc of about
                // 106 degrees.
                if (v % 2 == 1) std::fputs(" 42\n0.5\n", out);
            }
            std::fputs("  0\nSEQEND\n  8\nWALLS\n", out);
            break;
        }
        }
    }
    std::fputs("  0\nENDSEC\n  0\nEOF\n", out);
    // The file was written from start to end, so the position is its size, buffered bytes
    // included; it has to be taken before fclose.
    long bytes = std::ftell(out);
    std::fclose(out);
    return bytes;
}

// The steady clock does not jump when the system time is set, so a difference cannot turn
// negative.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The size of a file in bytes, -1 when it cannot be opened.
inline long file_size(const std::string& path) {
    long size = -1;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    return size;
}

// N may be 0, for a child that has work to do but no times to report.
template <std::size_t N>
struct StageTimes {
    std::array<double, N> seconds;
    double peak_megabytes;
};

// Runs stages() in a child process, so that its peak memory is its own; stages returns the
// seconds of each stage, or nothing when the run failed. Nothing when the child failed.
template <std::size_t N, typename Stages>
std::optional<StageTimes<N>> run_in_child(Stages stages) {
    // Text still buffered would be copied into the child by fork and could be printed twice.
    std::fflush(stdout);
    int pipe_ends[2];
    // After the fork the two processes no longer share memory, so the stage times travel back
    // through this pipe as raw doubles.
    if (pipe(pipe_ends) != 0) return std::nullopt;
    pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(pipe_ends[0]);
        std::optional<std::array<double, N>> times = stages();
        // _Exit leaves without running the destructors and exit handlers inherited from the
        // parent. Status 1 means that the stages failed, 2 that the times were not fully written.
        if (!times) std::_Exit(1);
        ssize_t size = static_cast<ssize_t>(sizeof(double) * N);
        std::_Exit(write(pipe_ends[1], times->data(), sizeof(double) * N) == size ? 0 : 2);
    }
    // The parent has to give up its own write end first: a child that dies without writing would
    // otherwise leave the read below waiting forever, as end of file comes once every write end is
    // closed.
    close(pipe_ends[1]);
    StageTimes<N> result{};
    // Blocks until the child has finished its stages and written. For N = 3 exactly 24 bytes must
    // arrive; for N = 0 none are expected, and the exit status alone decides.
    bool complete = read(pipe_ends[0], result.seconds.data(), sizeof(double) * N) ==
                    static_cast<ssize_t>(sizeof(double) * N);
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    // Collects the child and its resource usage alone, so the peak of an earlier, larger run does
    // not carry over into this one.
    wait4(child, &status, 0, &usage);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // Linux counts ru_maxrss in KiB: 204800 becomes 200.
    result.peak_megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return result;
}

}  // namespace bench
