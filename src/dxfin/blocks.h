// Parsed DXF blocks, the BLOCKS reader and the definition order of blocks.
#pragma once

#include <cstdint>

#include "dxfin/entities.h"

// A name of a block that a block's INSERT entities refer to.
struct DxfBlockRef {
    char* name;
    DxfBlockRef* next;
    DxfBlockRef* prev;  // lets a satisfied reference be unlinked in constant time
};

// One BLOCK, carried on the block lists by a DxfEntity of kind DXF_BLOCK whose data it is; that
// entity also holds the BLOCK's layer (8), line type (6, case kept) and colour (62).
struct DxfBlock {
    char* name;                  // 2, case as in the file; "" when absent
    std::int16_t flags;          // 70
    float base_x, base_y;        // 10, 20
    DxfEntityList entities;      // the entities between BLOCK and ENDBLK, the last read first
    DxfBlockRef* references;     // names of the blocks its INSERTs refer to, each once
    std::uint32_t sequence;      // 1 for the first block read, 2 for the next, ...
};

// The run's two block lists, linked through DxfEntity::next.
struct DxfBlockLists {
    DxfEntityList unordered;  // blocks as read, the last read first, until they are ordered
    DxfEntityList ordered;    // blocks in definition order: each after the blocks it inserts
    DxfEntity* ordered_tail;  // last record of ordered
};

// Puts a record at the head of the unordered list (every block goes there this way).
void add_unordered_block(DxfEntity* record);
// Reads the BLOCKS section, from after its group 2: 1, or 0 when a block-level group 0 holds
// a keyword other than BLOCK or ENDSEC.
int read_blocks_section();
// Reads one block from after its BLOCK keyword through ENDBLK and ENDBLK's groups; returns 1.
int read_block();
// Builds a block's reference list from its INSERT entities.
void collect_block_refs(DxfBlock* block);
// Moves blocks from the unordered list to the tail of the ordered list in definition order;
// returns whether the unordered list became empty.
int order_blocks();
// Whether a block of exactly this name is on the ordered list.
bool find_ordered_block(const char* name);

// Forgets the ordering bookkeeping (the records themselves belong to the pool).
void blocks_reset_state();
