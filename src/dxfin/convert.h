// Turning parsed DXF records into drawing items and symbols.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dxfin/blocks.h"
#include "dxfin/entities.h"
#include "dxfin/options.h"
#include "model/records.h"

// Converts the parsed blocks into symbols, then the parsed entities into items, then reports
// whether the file held 3-D data.
void convert_dxf(const DxfInOptions& options = {});
// Forgets the options of the conversion before (a new conversion starts with the defaults).
void convert_reset_state();

// Converts every entity of the list (head first) into items appended to target; reports the
// failures.
void convert_entity_list(DxfEntityList list, ItemList* target);
// 1 when the entity was converted (a zero-length line that is dropped counts), 0 when not.
int convert_entity(DxfEntity* entity, ItemList* target);

// One converter per entity kind; each returns 1 or 0 like convert_entity.
int convert_line(DxfEntity* entity, ItemList* target);
int convert_point(DxfEntity* entity, ItemList* target);  // a marker (POINT records come from the mode for later releases)
int convert_arc(DxfEntity* entity, ItemList* target);  // CIRCLE and ARC
int convert_trace(DxfEntity* entity, ItemList* target);
int convert_solid(DxfEntity* entity, ItemList* target);
int convert_text(DxfEntity* entity, ItemList* target);
int convert_insert(DxfEntity* entity, ItemList* target);
int convert_polyline(DxfEntity* entity, ItemList* target);

// Replaces the %% control codes of a TEXT string. dest has room for strlen(source) + 1 bytes;
// returns the number of characters written (dest is NUL-terminated).
std::size_t convert_text_codes(const char* source, char* dest);
// Adds the arc of a bulged polyline segment from the vertex to the point.
void bulge_arc(DxfEntity* polyline, const DxfVertex& from, Point to, ItemList* target);

// Item attributes of an entity, resolved through the LAYER and LTYPE tables.
std::uint8_t entity_layer(const DxfEntity& entity);
std::uint8_t entity_colour(const DxfEntity& entity);
// Lower-cases the entity's own line-type name in place.
std::uint8_t entity_line_style(DxfEntity& entity);

// Defines one symbol per block of the ordered list, head first.
void convert_blocks(DxfEntityList ordered, ItemList* symbol_list);
// Defines the symbol of one block (a DxfEntity of kind DXF_BLOCK); a name already defined ends
// the run. Returns 1.
int convert_block(DxfEntity* block, ItemList* symbol_list);
// Moves every item of the list by the negated base point, in place.
void move_items_to_origin(ItemList items, Point base);
