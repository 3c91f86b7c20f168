#include "dxfin/blocks.h"

#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "dxfin/sections.h"

namespace {

// A reference that no ordered block satisfies yet, and the block that holds it.
struct WaitingRef {
    DxfEntity* holder;
    DxfBlockRef* ref;
};

// Bookkeeping that lets order_blocks move every block once instead of walking the unordered
// list once per block moved. It reproduces that walk's order exactly: each pass moves the
// first block, from the head, whose reference list was already empty when the pass reached
// it, after pruning the references of the blocks before it.
struct OrderState {
    std::uint32_t blocks_read = 0;        // sequence number of the last block read
    std::uint32_t unprocessed = 0;        // records put on the unordered list since the last ordering
    std::vector<DxfEntity*> previous;     // by sequence: the record before it on the unordered list
    std::vector<std::uint32_t> unmet;     // by sequence: references no ordered block satisfies
    std::unordered_set<std::string_view> ordered_names;
    std::unordered_map<std::string_view, std::vector<WaitingRef>> waiting;  // by referenced name
    std::unordered_set<std::string_view> seen_refs;  // scratch of collect_block_refs
};

thread_local OrderState order_state;

std::uint32_t sequence_of(const DxfEntity* record) { return record->block()->sequence; }

void unlink_ref(DxfBlock* block, DxfBlockRef* ref) {
    if (ref->prev != nullptr) {
        ref->prev->next = ref->next;
    } else {
        block->references = ref->next;
    }
    if (ref->next != nullptr) ref->next->prev = ref->prev;
    // The name goes with its node: nothing else points to it.
    pool_free(ref->name);
    pool_free(ref);
}

void unlink_unordered(DxfEntity* record) {
    DxfBlockLists& lists = dxf_parsed.blocks;
    DxfEntity* before = order_state.previous[sequence_of(record)];
    DxfEntity* after = record->next;
    if (before != nullptr) {
        before->next = after;
    } else {
        lists.unordered = after;
    }
    if (after != nullptr) order_state.previous[sequence_of(after)] = before;
    record->next = nullptr;
}

void append_ordered(DxfEntity* record) {
    DxfBlockLists& lists = dxf_parsed.blocks;
    if (lists.ordered_tail != nullptr) {
        lists.ordered_tail->next = record;
    } else {
        lists.ordered = record;
    }
    lists.ordered_tail = record;
}

char* read_word_copy() {
    char word[DXF_LINE_SIZE];
    dxf_tokenizer.read_word(word);
    return pool_strdup(word);
}

void replace_string(char*& field, char* value) {
    if (field != nullptr) pool_free(field);
    field = value;
}

}  // namespace

void add_unordered_block(DxfEntity* record) {
    DxfBlockLists& lists = dxf_parsed.blocks;
    if (record->kind == DXF_BLOCK) {
        std::uint32_t sequence = ++order_state.blocks_read;
        record->block()->sequence = sequence;
        if (order_state.previous.size() <= sequence) {
            order_state.previous.resize(sequence + 1);
            order_state.unmet.resize(sequence + 1);
        }
        order_state.previous[sequence] = nullptr;
        if (lists.unordered != nullptr && lists.unordered->kind == DXF_BLOCK) {
            order_state.previous[sequence_of(lists.unordered)] = record;
        }
    }
    record->next = lists.unordered;
    lists.unordered = record;
    ++order_state.unprocessed;
}

void collect_block_refs(DxfBlock* block) {
    std::unordered_set<std::string_view>& seen = order_state.seen_refs;
    seen.clear();
    for (DxfEntity* entity = block->entities; entity != nullptr; entity = entity->next) {
        if (entity->kind != DXF_INSERT) continue;
        const char* name = entity->insert()->block_name;
        if (name == nullptr || !seen.insert(name).second) continue;
        auto* ref = pool_new<DxfBlockRef>();
        if (ref == nullptr) continue;
        ref->name = pool_strdup(name);
        ref->next = block->references;
        if (block->references != nullptr) block->references->prev = ref;
        block->references = ref;
    }
    seen.clear();
}

bool find_ordered_block(const char* name) { return order_state.ordered_names.count(name) != 0; }

int order_blocks() {
    OrderState& state = order_state;
    using Ready = std::pair<std::uint32_t, DxfEntity*>;  // the highest sequence is nearest the head
    std::priority_queue<Ready> empty_lists;   // blocks whose reference list is empty
    std::priority_queue<Ready> satisfied;     // blocks whose references are all met but not yet pruned

    // The records added since the last ordering stand at the head of the unordered list.
    DxfEntity* record = dxf_parsed.blocks.unordered;
    for (; state.unprocessed > 0; --state.unprocessed, record = record->next) {
        if (record->kind != DXF_BLOCK) {
            console_printf("bad error - not a block %d\n", record->kind);
            abort_conversion();
        }
        DxfBlock* block = record->block();
        bool was_empty = block->references == nullptr;
        std::uint32_t unmet = 0;
        for (DxfBlockRef* ref = block->references; ref != nullptr;) {
            DxfBlockRef* next = ref->next;
            if (state.ordered_names.count(ref->name) != 0) {
                unlink_ref(block, ref);
            } else {
                state.waiting[ref->name].push_back({record, ref});
                ++unmet;
            }
            ref = next;
        }
        state.unmet[block->sequence] = unmet;
        if (was_empty) {
            empty_lists.push({block->sequence, record});
        } else if (unmet == 0) {
            satisfied.push({block->sequence, record});
        }
    }

    for (;;) {
        if (empty_lists.empty()) {
            // A pass that finds no empty list prunes every block it passes.
            if (satisfied.empty()) break;
            while (!satisfied.empty()) {
                empty_lists.push(satisfied.top());
                satisfied.pop();
            }
            continue;
        }
        auto [sequence, moved] = empty_lists.top();
        empty_lists.pop();
        // The blocks before the moved one were pruned on the way to it.
        while (!satisfied.empty() && satisfied.top().first > sequence) {
            empty_lists.push(satisfied.top());
            satisfied.pop();
        }
        unlink_unordered(moved);
        append_ordered(moved);
        if (!state.ordered_names.insert(moved->block()->name).second) continue;
        auto waiting = state.waiting.find(moved->block()->name);
        if (waiting == state.waiting.end()) continue;
        // The key points into one of these references' names: take the entry out first.
        std::vector<WaitingRef> met = std::move(waiting->second);
        state.waiting.erase(waiting);
        for (const WaitingRef& entry : met) {
            DxfBlock* holder = entry.holder->block();
            unlink_ref(holder, entry.ref);
            if (--state.unmet[holder->sequence] == 0) satisfied.push({holder->sequence, entry.holder});
        }
    }
    return dxf_parsed.blocks.unordered == nullptr ? 1 : 0;
}

int read_block() {
    auto* block = pool_new<DxfBlock>();
    auto* record = pool_new<DxfEntity>();
    if (block == nullptr || record == nullptr) abort_conversion();
    record->colour = 1;
    char word[DXF_LINE_SIZE];
    for (;;) {
        std::int16_t code = dxf_tokenizer.read_code();
        bool ended = false;
        switch (code) {
        case 0:
            dxf_tokenizer.read_word(word);
            if (keyword_of(word) == DXF_ENDBLK) {
                ended = true;
            } else {
                // Entities that cannot be loaded inside a block are dropped silently.
                read_entity(&block->entities, keyword_of(word));
            }
            break;
        case 2: replace_string(block->name, read_word_copy()); break;
        case 6:
            replace_string(record->line_type, read_word_copy());
            record->flags |= DXF_OWN_LINE_TYPE;
            break;
        case 8: replace_string(record->layer, read_name()); break;
        case 62:
            record->colour = dxf_tokenizer.read_int();
            record->flags |= DXF_OWN_COLOUR;
            break;
        case 10: block->base_x = static_cast<float>(dxf_tokenizer.read_real()); break;
        case 20: block->base_y = static_cast<float>(dxf_tokenizer.read_real()); break;
        case 38:
        case 39: dxf_tokenizer.read_real(); break;
        case 70: block->flags = dxf_tokenizer.read_int(); break;
        default: {
            std::string number = std::to_string(code);
            dxf_tokenizer.fail_at_line("block: illegal code %s\n", number.c_str());
        }
        }
        if (ended) break;
    }
    // ENDBLK's own groups are read and dropped.
    while (dxf_tokenizer.read_code() != 0) dxf_tokenizer.read_word(word);
    dxf_tokenizer.push_back_code(0);
    if (block->name == nullptr) block->name = pool_strdup("");
    collect_block_refs(block);
    record->kind = DXF_BLOCK;
    record->data = block;
    add_unordered_block(record);
    return 1;
}

int read_blocks_section() {
    char word[DXF_LINE_SIZE];
    for (;;) {
        if (dxf_tokenizer.read_code() != 0) {
            order_blocks();
            return 1;
        }
        dxf_tokenizer.read_word(word);
        int keyword = keyword_of(word);
        if (keyword == DXF_ENDSEC) {
            order_blocks();
            return 1;
        }
        if (keyword != DXF_BLOCK) return 0;
        read_block();
    }
}

void blocks_reset_state() { order_state = OrderState{}; }
