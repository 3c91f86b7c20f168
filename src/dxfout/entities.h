// DXF output: symbols as BLOCKs and items as entities.
#pragma once

#include <cstddef>

#include "dxfout/groups.h"

// Longest block name written; longer names are cut.
constexpr std::size_t BLOCK_NAME_LENGTH = 39;
constexpr int MARKER_SHAPE_COUNT = 23;
extern const char* const marker_shape_names[MARKER_SHAPE_COUNT];

void write_blocks_and_entities(DxfOutput& out, const ItemStore& store);
// Every symbol in use as a BLOCK, each once and after the symbols it places.
void write_symbol_blocks(DxfOutput& out, ItemList symbol_list);
// The items of the list in the writer's order; group members are written in place.
void write_entity_list(DxfOutput& out, ItemList list);
void write_entity(DxfOutput& out, const ItemNode* node);

void write_line(DxfOutput& out, const LineItem& line);
void write_arc(DxfOutput& out, const ArcItem& arc);
void write_marker(DxfOutput& out, const MarkerItem& marker);
void write_text(DxfOutput& out, const TextItem& text);
void write_polygon(DxfOutput& out, const PolygonItem& polygon);
void write_instance(DxfOutput& out, const InstanceItem& instance);
void write_block(DxfOutput& out, const ItemNode* symbol_node);

// The symbol name up to its first '.', cut to BLOCK_NAME_LENGTH characters, with each line feed
// or carriage return made a '_', into buffer (which holds BLOCK_NAME_LENGTH + 1 bytes).
void block_name_of(const char* name, char* buffer);
// The block name the symbol is written under: block_name_of its name, made unique among the
// names given so far (compared without regard to case) with a suffix _2, _3, ...; given once.
const char* block_name_for(const ItemNode* symbol_node);
// The number of line feeds in the text (carriage returns are not counted).
int count_line_feeds(const char* text);
// The angle moved into 0 to 2 pi by at most one turn each way.
double wrap_angle(double a);

// Forgets the block names and walk stacks of the conversion before.
void entities_begin_conversion();
