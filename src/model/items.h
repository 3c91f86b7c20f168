// Item construction and the item lists of the drawing database.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "model/records.h"

// Copies the staged record (and what it points to) into the pool and links it at the end of
// the list. 1 when added (or a zero-length line dropped), 0 when memory ran out.
int add_item(ItemList* list, ItemKind kind, const void* record);
int add_node(ItemList* list, ItemKind kind, void* data);
void link_node(ItemList* list, ItemNode* node);
// One more placed copy of the symbol, counted into the symbols placed inside it as well once it
// was in use before. Counts stop at USE_COUNT_CAP: only whether a count is zero matters to the
// writers, and the cap bounds the work of any nesting to USE_COUNT_CAP entries per placed symbol.
constexpr std::int16_t USE_COUNT_CAP = 255;
void count_symbol_use(SymbolItem* symbol);
// Symbols entered by count_symbol_use on this thread so far: every entry raises a count below
// the cap, so a drawing of n symbols costs at most USE_COUNT_CAP * n entries in all.
std::uint64_t symbol_use_entries();
// True when the symbol is placed somewhere (either use counter above 0).
bool symbol_in_use(const SymbolItem* symbol);
// The most recently added symbol of that exact name, or null.
ItemNode* find_symbol(ItemList symbol_list, const char* name);

// The symbols of one symbol list by name, for readers that look up many names: find gives the
// node find_symbol would give, in constant time. Symbols linked into the list after a lookup are
// taken in at the next one; the list must only grow at its end while the index lives.
class SymbolIndex {
public:
    explicit SymbolIndex(const ItemList& symbol_list) : list_(symbol_list) {}
    ItemNode* find(const char* name);

private:
    const ItemList& list_;
    const ItemNode* last_indexed_ = nullptr;
    std::unordered_map<std::string_view, ItemNode*> by_name_;
};
// Gives a range-name or layer-name list a name (already a pool string, taken over) for an index.
void set_list_name(NameEntry** list, char* name, std::uint8_t index);
void clear_written_marks(ItemList list);

// Calls visit(node) for every node of the list in list order (first to last).
template <typename Visit>
void for_each_node(ItemList list, Visit visit) {
    if (list == nullptr) return;
    ItemNode* first = list->next;
    ItemNode* node = first;
    do {
        ItemNode* next = node->next;
        visit(node);
        node = next;
    } while (node != first);
}

// Gives a new conversion a drawing database with its defaults and an empty transform stack,
// without releasing memory (the pool of the conversion owns it).
void model_begin_conversion();
