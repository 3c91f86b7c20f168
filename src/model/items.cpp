#include "model/items.h"

#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "model/geometry.h"
#include "model/transform.h"

namespace {

// Releases a pool block when there is one (a missing note or name is no error).
void release(void* block) {
    if (block != nullptr) pool_free(block);
}

// A pool copy of an optional string: null stays null. ok becomes false when a copy was needed
// and could not be made.
char* copy_optional(const char* text, bool& ok) {
    if (text == nullptr) return nullptr;
    char* copy = pool_strdup(text);
    if (copy == nullptr) ok = false;
    return copy;
}

template <typename Record>
Record* copy_record(const void* staged) {
    auto* record = pool_new<Record>();
    if (record != nullptr) *record = *static_cast<const Record*>(staged);
    return record;
}

// The symbol record a symbol instance designates, or null when its target is no symbol node.
SymbolItem* instance_symbol(const InstanceItem& instance) {
    const ItemNode* target = instance.target;
    if (target == nullptr || node_kind(target) != ITEM_SYMBOL) return nullptr;
    return static_cast<SymbolItem*>(target->data);
}

// Adds one use to the symbol. Returns true when the uses of the symbols it places must be
// counted as well (it was in use before and is not saturated).
bool add_one_use(SymbolItem& symbol) {
    if (symbol.use_count >= USE_COUNT_CAP) return false;
    bool was_in_use = symbol_in_use(&symbol);
    ++symbol.use_count;
    return was_in_use;
}

int add_line(ItemList* list, const LineItem& staged) {
    if (points_equal(Point{staged.x1, staged.y1}, Point{staged.x2, staged.y2}) != 0) {
        notice_hook(">>>> Ignoring zero length line.");
        return 1;
    }
    auto* record = copy_record<LineItem>(&staged);
    if (record == nullptr) return 0;
    if (add_node(list, ITEM_LINE, record) == 0) {
        release(record);
        return 0;
    }
    return 1;
}

template <typename Record>
int add_plain(ItemList* list, ItemKind kind, const void* staged) {
    auto* record = copy_record<Record>(staged);
    if (record == nullptr) return 0;
    if (add_node(list, kind, record) == 0) {
        release(record);
        return 0;
    }
    return 1;
}

int add_text(ItemList* list, const TextItem& staged) {
    auto* record = copy_record<TextItem>(&staged);
    if (record == nullptr) return 0;
    // The copy follows the string up to its NUL; length is taken over as staged.
    bool ok = true;
    record->text = copy_optional(staged.text, ok);
    if (!ok || add_node(list, ITEM_TEXT, record) == 0) {
        release(record->text);
        release(record);
        return 0;
    }
    return 1;
}

int add_polygon(ItemList* list, const PolygonItem& staged) {
    auto* record = copy_record<PolygonItem>(&staged);
    if (record == nullptr) return 0;
    std::size_t bytes = std::size_t{staged.point_count} * sizeof(Point);
    // A polygon without points asks for 0 bytes, gets none and is not added.
    record->points = static_cast<Point*>(pool_alloc(bytes));
    if (record->points == nullptr) {
        release(record);
        return 0;
    }
    if (staged.points != nullptr) std::memcpy(record->points, staged.points, bytes);
    if (add_node(list, ITEM_POLYGON, record) == 0) {
        release(record->points);
        release(record);
        return 0;
    }
    return 1;
}

int add_instance(ItemList* list, const InstanceItem& staged) {
    auto* record = copy_record<InstanceItem>(&staged);
    if (record == nullptr) return 0;
    bool ok = true;
    record->name = copy_optional(staged.name, ok);
    record->note = copy_optional(staged.note, ok);
    if (!ok || add_node(list, ITEM_INSTANCE, record) == 0) {
        release(record->name);
        release(record->note);
        release(record);
        return 0;
    }
    // Counted once the instance is in the list, so a failed add leaves every count as it was.
    if (record->attr.style == INSTANCE_SYMBOL) {
        SymbolItem* symbol = instance_symbol(*record);
        if (symbol != nullptr) count_symbol_use(symbol);
    }
    return 1;
}

int add_symbol(ItemList* list, const SymbolItem& staged) {
    auto* record = copy_record<SymbolItem>(&staged);
    if (record == nullptr) return 0;
    bool ok = true;
    record->name = copy_optional(staged.name, ok);
    record->note = copy_optional(staged.note, ok);
    if (!ok || add_node(list, ITEM_SYMBOL, record) == 0) {
        release(record->name);
        release(record->note);
        release(record);
        return 0;
    }
    return 1;
}

}  // namespace

void link_node(ItemList* list, ItemNode* node) {
    node->node_flags = static_cast<std::uint8_t>(node->node_flags | NODE_LINKED);
    ItemNode* last = *list;
    if (last == nullptr) {
        node->prev = node;
        node->next = node;
    } else {
        ItemNode* first = last->next;
        node->prev = last;
        node->next = first;
        last->next = node;
        first->prev = node;
    }
    *list = node;
}

int add_node(ItemList* list, ItemKind kind, void* data) {
    auto* node = pool_new<ItemNode>();
    if (node == nullptr) return 0;
    node->kind = kind;
    node->node_flags = NODE_LINKED;
    node->data = data;
    link_node(list, node);
    return 1;
}

int add_item(ItemList* list, ItemKind kind, const void* record) {
    switch (kind) {
    case ITEM_LINE:
        return add_line(list, *static_cast<const LineItem*>(record));
    case ITEM_ARC:
        return add_plain<ArcItem>(list, kind, record);
    case ITEM_MARKER:
        return add_plain<MarkerItem>(list, kind, record);
    case ITEM_TEXT:
        return add_text(list, *static_cast<const TextItem*>(record));
    case ITEM_POLYGON:
        return add_polygon(list, *static_cast<const PolygonItem*>(record));
    case ITEM_INSTANCE:
        return add_instance(list, *static_cast<const InstanceItem*>(record));
    case ITEM_SYMBOL:
        return add_symbol(list, *static_cast<const SymbolItem*>(record));
    }
    return 0;
}

bool symbol_in_use(const SymbolItem* symbol) { return symbol->use_count > 0 || symbol->use_count2 > 0; }

namespace {

// For each symbol that has been entered: the symbols its items place, one entry per symbol
// instance, in list order, each with its own entry so that the walk needs no lookups. Counting
// walks these instead of all of a symbol's items, so a large symbol placed many times costs
// only its instances. A symbol's items are complete when the symbol is made; an entry is
// rebuilt should the list's handle ever differ from the one seen.
struct PlacedSymbols;
struct Placed {
    SymbolItem* symbol;
    PlacedSymbols* entry;
};
struct PlacedSymbols {
    bool built = false;
    ItemList items_seen = nullptr;
    std::vector<Placed> placed;
};
thread_local std::unordered_map<const SymbolItem*, PlacedSymbols> placed_index;  // references stay valid

const std::vector<Placed>& placed_symbols(const SymbolItem& symbol, PlacedSymbols& entry) {
    if (!entry.built || entry.items_seen != symbol.items) {
        entry.built = true;
        entry.items_seen = symbol.items;
        entry.placed.clear();
        for_each_node(symbol.items, [&entry](ItemNode* node) {
            if (node_kind(node) != ITEM_INSTANCE || node->data == nullptr) return;
            const auto& instance = *static_cast<const InstanceItem*>(node->data);
            if (instance.attr.style != INSTANCE_SYMBOL) return;
            SymbolItem* placed = instance_symbol(instance);
            if (placed != nullptr) entry.placed.push_back(Placed{placed, &placed_index[placed]});
        });
    }
    return entry.placed;
}

}  // namespace

// One more placed copy of the symbol. Its first use counts the symbol alone: the instances in
// its items counted their symbols when they were made. Every later use also counts, once per
// nesting path, each symbol placed inside it.
//
// Counted path by path, uses grow exponentially with the nesting depth and the 16-bit counts
// would wrap. Counts therefore stop at USE_COUNT_CAP, and a symbol at the cap is not entered.
// That loses nothing that matters: a symbol at the cap has at least that many placed copies,
// and every symbol placed inside it has at least as many. Those already stand at the cap,
// since each of the cap - 1 uses that came after the first entered the symbol and reached
// them once more, on top of the use their instance counted when it was made. So a count below
// the cap is always exact, a count never drops back, and zero means unused. Each entry raises
// a count that is below the cap, so one call does at most USE_COUNT_CAP entries per symbol,
// whatever the nesting; a symbol that (against the rules) places itself is bounded the same way.
//
// The walk keeps its own stack instead of recursing, so deep nesting cannot exhaust the call
// stack; the stack and the index are scratch kept between calls, not part of the drawing.
namespace {
thread_local std::uint64_t entries_made = 0;
}

std::uint64_t symbol_use_entries() { return entries_made; }

void count_symbol_use(SymbolItem* symbol) {
    struct Frame {
        const std::vector<Placed>* placed;  // the symbols the entered symbol places
        std::size_t next;                   // the next of them to count
    };
    static thread_local std::vector<Frame> stack;
    stack.clear();
    auto enter = [](SymbolItem& entered, PlacedSymbols& entry) {
        if (!add_one_use(entered)) return;
        ++entries_made;
        const std::vector<Placed>& placed = placed_symbols(entered, entry);
        if (!placed.empty()) stack.push_back(Frame{&placed, 0});
    };
    enter(*symbol, placed_index[symbol]);
    while (!stack.empty()) {
        Frame& top = stack.back();
        Placed placed = (*top.placed)[top.next];
        if (++top.next == top.placed->size()) stack.pop_back();
        enter(*placed.symbol, *placed.entry);
    }
}

ItemNode* find_symbol(ItemList symbol_list, const char* name) {
    if (symbol_list == nullptr || name == nullptr) return nullptr;
    ItemNode* node = symbol_list;
    do {
        // A damaged drawing file can put other kinds into the symbol list; they are no symbol.
        const auto* symbol = node_kind(node) == ITEM_SYMBOL ? static_cast<const SymbolItem*>(node->data) : nullptr;
        if (symbol != nullptr && symbol->name != nullptr && std::strcmp(symbol->name, name) == 0) return node;
        node = node->prev;
    } while (node != symbol_list);
    return nullptr;
}

ItemNode* SymbolIndex::find(const char* name) {
    if (list_ != nullptr && list_ != last_indexed_) {
        // The nodes after the last one indexed, up to the handle, came since; a later symbol of a
        // name replaces an earlier one, as find_symbol prefers the most recent.
        ItemNode* node = last_indexed_ != nullptr ? last_indexed_->next : list_->next;
        for (;;) {
            if (node_kind(node) == ITEM_SYMBOL && node->data != nullptr) {
                const char* symbol_name = static_cast<const SymbolItem*>(node->data)->name;
                if (symbol_name != nullptr) by_name_[symbol_name] = node;
            }
            if (node == list_) break;
            node = node->next;
        }
        last_indexed_ = list_;
    }
    if (name == nullptr) return nullptr;
    auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

void set_list_name(NameEntry** list, char* name, std::uint8_t index) {
    NameEntry* last = nullptr;
    for (NameEntry* entry = *list; entry != nullptr; entry = entry->next) {
        if (entry->index == index) {
            release(entry->name);
            entry->name = name;
            return;
        }
        last = entry;
    }
    auto* entry = pool_new<NameEntry>();
    if (entry == nullptr) {
        if (last == nullptr) error_hook("!!!! Out of memory");
        release(name);
        return;
    }
    entry->name = name;
    entry->index = index;
    entry->next = nullptr;
    if (last == nullptr) {
        *list = entry;
    } else {
        last->next = entry;
    }
}

void clear_written_marks(ItemList list) {
    for_each_node(list, [](ItemNode* node) {
        if (node_kind(node) == ITEM_SYMBOL && node->data != nullptr) static_cast<SymbolItem*>(node->data)->written = 0;
    });
}

void model_begin_conversion() {
    placed_index = {};  // its keys are records the pool is about to release
    drawing_reset_records();
    transform_stack_discard();
}
