// The item store of the drawing file: the store name and the symbol, visible, group and masked
// lists, with the records of every item kind in every format version.
#pragma once

#include "model/records.h"

class FileReader;
class FileWriter;

// Lists may nest (a symbol's items, a group's items) this deep; a deeper list is a read error.
constexpr int MAX_LIST_DEPTH = 1000;

// read_item results besides 1 (an item was read, whether or not it was added).
constexpr int ITEM_END_OF_LIST = -1;
constexpr int ITEM_BAD_KIND = -2;
constexpr int ITEM_AFTER_ERROR = -3;

// 1, or 0 after reporting the list that failed; the lists after it are not read.
int read_item_store(FileReader& in);
// Reads items into the list until its terminator, a failure or an earlier read error; returns the
// last result of read_item (0 when an earlier read error stopped it at once). depth is the number
// of records around the list (0 for the store's own lists).
int read_item_list(FileReader& in, ItemList* list, int depth);
int read_item(FileReader& in, ItemList* list, int depth);

// Writers: positive, or -1 at the first failed write.
int write_item_store(FileWriter& out);
int write_item_list(FileWriter& out, ItemList list);
// Writes every symbol in use, each once and after every symbol it places.
int write_symbol_list(FileWriter& out, ItemList list);
int write_item(FileWriter& out, ItemNode* node);
