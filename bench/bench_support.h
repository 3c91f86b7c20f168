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
    for (int k = 1; k < argc; ++k) counts.push_back(std::atol(argv[k]));
    if (counts.empty()) counts = {100000, 1000000};
    return counts;
}

inline ItemAttributes attrs(long i, long style) {
    return ItemAttributes{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(1 + i % 15),
                          static_cast<std::uint8_t>(style), 0};
}

// Into the model's drawing: eight symbols of six lines each and a ninth placing two of them;
// then count items of a plan-like mix: lines (some vertical or horizontal), arcs and circles,
// markers, texts, polygons, symbol instances, and every 1000th a group of three items.
inline void build_drawing(long count) {
    std::vector<ItemNode*> symbols;
    for (int s = 0; s < 8; ++s) {
        ItemList items = nullptr;
        for (int i = 0; i < 6; ++i) {
            LineItem line{attrs(i, i % 8), 0.0f, static_cast<float>(i), 1.0f, static_cast<float>(i) + 0.5f};
            add_item(&items, ITEM_LINE, &line);
        }
        std::string name = "SYMBOL" + std::to_string(s) + ".SYM";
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

    std::string label = "LMRoom 101\nArea 12.5 m\xFD";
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

template <std::size_t N>
struct StageTimes {
    std::array<double, N> seconds;
    double peak_megabytes;
};

// Runs stages() in a child process, so that its peak memory is its own; stages returns the
// seconds of each stage, or nothing when the run failed. Nothing when the child failed.
template <std::size_t N, typename Stages>
std::optional<StageTimes<N>> run_in_child(Stages stages) {
    std::fflush(stdout);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(pipe_ends[0]);
        std::optional<std::array<double, N>> times = stages();
        if (!times) std::_Exit(1);
        ssize_t size = static_cast<ssize_t>(sizeof(double) * N);
        std::_Exit(write(pipe_ends[1], times->data(), sizeof(double) * N) == size ? 0 : 2);
    }
    close(pipe_ends[1]);
    StageTimes<N> result{};
    bool complete = read(pipe_ends[0], result.seconds.data(), sizeof(double) * N) ==
                    static_cast<ssize_t>(sizeof(double) * N);
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    result.peak_megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return result;
}

}  // namespace bench
