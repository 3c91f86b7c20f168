// Writes DXF files from generated drawings of 100,000 and 1,000,000 items and reports the
// speed in items per second and megabytes per second, for both flavours.
//
// Usage: bench_dxfout_write [item count ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/pool.h"
#include "driver/run.h"
#include "dxfout/groups.h"
#include "model/items.h"
#include "model/records.h"

namespace {

ItemAttributes attrs(int i, int style) {
    return ItemAttributes{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(1 + i % 15),
                          static_cast<std::uint8_t>(style), 0};
}

// A plan-like mix: lines, arcs, markers, texts, polygons and instances of a few symbols.
void build_drawing(int item_count) {
    std::vector<ItemNode*> symbols;
    for (int s = 0; s < 8; ++s) {
        ItemList items = nullptr;
        for (int i = 0; i < 6; ++i) {
            LineItem line{attrs(i, i % 8), 0.0f, static_cast<float>(i), 1.0f, static_cast<float>(i) + 0.5f};
            add_item(&items, ITEM_LINE, &line);
        }
        std::string name = "SYMBOL" + std::to_string(s) + ".SYM";
        SymbolItem symbol{};
        symbol.items = items;
        symbol.name = name.data();
        add_item(&drawing.store.symbol_list, ITEM_SYMBOL, &symbol);
        symbols.push_back(drawing.store.symbol_list);
    }
    std::string label = "LMRoom 101\nArea 12.5 m\xFD";
    Point outline[6] = {{0, 0}, {4, 0}, {4, 3}, {2, 4}, {0, 3}, {0, 1}};
    ItemList* list = &drawing.store.visible_list;
    for (int i = 0; i < item_count; ++i) {
        float x = static_cast<float>(i % 1000) * 0.37f;
        float y = static_cast<float>(i / 1000) * 0.53f;
        switch (i % 10) {
        case 0: case 1: case 2: case 3: {
            LineItem line{attrs(i, i % 8), x, y, x + 1.25f, y + 0.75f};
            add_item(list, ITEM_LINE, &line);
            break;
        }
        case 4: case 5: {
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
            ItemNode* target = symbols[static_cast<std::size_t>(i % 8)];
            InstanceItem instance{attrs(0, INSTANCE_SYMBOL), Placement{x, y, 1.0f, 1.0f, 0.5f, 0.0f}, target,
                                  static_cast<SymbolItem*>(target->data)->name, nullptr};
            add_item(list, ITEM_INSTANCE, &instance);
            break;
        }
        }
    }
}

void run(int item_count, float version) {
    reset_program_state();
    install_message_hooks();
    std::FILE* quiet = std::tmpfile();
    set_console_stream(quiet);
    pool_init_with_budget(std::int64_t{1} << 40);
    build_drawing(item_count);
    run_state.dxf_version = version;

    std::FILE* file = std::tmpfile();
    auto start = std::chrono::steady_clock::now();
    write_dxf(file);
    std::fflush(file);
    auto stop = std::chrono::steady_clock::now();
    long bytes = std::ftell(file);
    std::fclose(file);
    set_console_stream(nullptr);
    std::fclose(quiet);

    double seconds = std::chrono::duration<double>(stop - start).count();
    std::printf("%9d items, flavour %.1f: %8.3f s, %12.0f items/s, %8.1f MB/s (%ld bytes)\n", item_count,
                static_cast<double>(version), seconds, item_count / seconds, static_cast<double>(bytes) / seconds / 1e6, bytes);
    reset_program_state();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {100000, 1000000};
    for (int count : counts) {
        run(count, 2.1f);
        run(count, 2.5f);
    }
    return 0;
}
