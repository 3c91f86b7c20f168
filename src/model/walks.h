// The walks every writer makes over the drawing database: a list from its handle, and the symbols
// in dependency order (each symbol after every symbol it places), looking into groups or not.
#pragma once

#include <cstdint>
#include <vector>

#include "model/records.h"

// Calls visit(node) for every node of the list in the writers' order: the handle (the last node
// in list order) first, then along next from the first node to the one before the last.
template <typename Visit>
void walk_list_from_handle(ItemList list, Visit visit) {
    if (list == nullptr) return;
    ItemNode* node = list;
    do {
        ItemNode* next = node->next;
        visit(node);
        node = next;
    } while (node != list);
}

// The symbol node a symbol instance places, or null for anything else (a group, an instance
// whose target is missing or is no symbol).
inline ItemNode* placed_symbol(const ItemNode* node) {
    if (node_kind(node) != ITEM_INSTANCE || node->data == nullptr) return nullptr;
    const auto* instance = static_cast<const InstanceItem*>(node->data);
    if (instance->attr.style != INSTANCE_SYMBOL || instance->target == nullptr) return nullptr;
    if (node_kind(instance->target) != ITEM_SYMBOL || instance->target->data == nullptr) return nullptr;
    return instance->target;
}

// The member list of a group instance, or null for anything else (or an empty group).
inline ItemList group_members(const ItemNode* node) {
    if (node_kind(node) != ITEM_INSTANCE || node->data == nullptr) return nullptr;
    const auto* instance = static_cast<const InstanceItem*>(node->data);
    if (instance->attr.style == INSTANCE_SYMBOL) return nullptr;
    return instance->target;
}

// Whether the dependency walk looks for placed symbols inside the groups of a symbol's items too.
enum class SymbolWalk { SkipGroups, IntoGroups };
// The order the items of one list are looked at: from the handle (walk_list_from_handle) or
// from the first node (for_each_node).
enum class ListOrder { FromHandle, FromFirst };

// Marks of SymbolItem::written during a dependency walk: 0 not reached, in progress while the
// symbols it places are walked, written once done was called for it.
constexpr std::int16_t SYMBOL_IN_PROGRESS = -1;
constexpr std::int16_t SYMBOL_WRITTEN = 1;

// A list being looked at by the dependency walk: a symbol's own items (symbol set) or a group's
// members (symbol null). The stack is the caller's, so that walk after walk reuses its memory.
struct SymbolWalkFrame {
    ItemNode* symbol;
    const ItemNode* stop;  // the walk of the list ends when it comes back here
    const ItemNode* next;  // next node to look at; null when the list is done
};
using SymbolWalkStack = std::vector<SymbolWalkFrame>;

// Calls done(symbol_node) for the start symbol and every symbol it places (directly, or through
// the symbols it places), each after every symbol it places and each once: depth first over an
// explicit stack, so that deep nesting cannot exhaust the call stack. A symbol already marked
// (written or in progress) is not entered again, so a symbol that places itself cannot loop.
// done returns false to stop the walk at once; the walk then returns false. The caller clears
// the marks (clear_written_marks) after its last walk over the list.
template <typename Done>
bool walk_symbol_dependencies(ItemNode* start, SymbolWalk into, ListOrder order, SymbolWalkStack& stack, Done done) {
    auto enter = [&stack, order](ItemNode* symbol_node, ItemList list) {
        if (symbol_node != nullptr) static_cast<SymbolItem*>(symbol_node->data)->written = SYMBOL_IN_PROGRESS;
        const ItemNode* first = list == nullptr ? nullptr : order == ListOrder::FromHandle ? list : list->next;
        stack.push_back(SymbolWalkFrame{symbol_node, first, first});
    };
    stack.clear();
    enter(start, static_cast<SymbolItem*>(start->data)->items);
    while (!stack.empty()) {
        SymbolWalkFrame& top = stack.back();
        if (top.next != nullptr) {
            const ItemNode* item = top.next;
            top.next = item->next == top.stop ? nullptr : item->next;
            if (ItemNode* placed = placed_symbol(item)) {
                if (static_cast<SymbolItem*>(placed->data)->written == 0) {
                    enter(placed, static_cast<SymbolItem*>(placed->data)->items);
                }
            } else if (into == SymbolWalk::IntoGroups) {
                if (ItemList members = group_members(item)) enter(nullptr, members);
            }
            continue;
        }
        ItemNode* finished = top.symbol;
        stack.pop_back();
        if (finished == nullptr) continue;
        bool go_on = done(finished);
        static_cast<SymbolItem*>(finished->data)->written = SYMBOL_WRITTEN;
        if (!go_on) {
            stack.clear();
            return false;
        }
    }
    return true;
}
