// Extents of items, item lists and text boxes.
#pragma once

#include "model/records.h"

constexpr int TEXT_LINE_BUFFER_SIZE = 132;

void extents_reset(Extents& extents);
void extents_add_point(Point p, Extents& extents);
void extents_add_item(const ItemNode* item, Extents& extents);
void extents_add_list(ItemList list, Extents& extents);

// The (left, top) and (right, lower) corners of a text's box.
void text_box(const TextItem& text, Point& top_left, Point& bottom_right);
struct TextMeasure {
    double first_width;
    double widest_width;
    double height;
};
TextMeasure text_measure(const char* text, double char_width, double line_height);
// Copies the next line at cursor into line (TEXT_LINE_BUFFER_SIZE bytes) and advances the cursor;
// returns the line's length (its full character count even when longer than the buffer), 0 at the end.
int text_next_line(const char*& cursor, char* line);
