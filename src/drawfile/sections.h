// Drawing-file sections between the header record and the item store: the file statistics, the
// drawing globals, the view names and the range-name and layer-name lists.
#pragma once

#include "model/records.h"

class FileReader;
class FileWriter;

// Row sizes of the statistics, in kind order.
constexpr std::int16_t STATS_RECORD_SIZES[7] = {20, 24, 28, 34, 16, 40, 34};

// Fills the file statistics from the item store (before anything is written).
void compute_stats();

// Readers return 1, or 0 after reporting their section's failure; writers a positive value, or
// -1 at the first failed write.
int read_stats(FileReader& in);
int read_globals(FileReader& in);
int read_view_names(FileReader& in);
// Reads entries into the list until the terminator; stops at the first failed read.
int read_name_list(FileReader& in, NameEntry** list);

int write_stats(FileWriter& out);
int write_globals(FileWriter& out);
int write_view_names(FileWriter& out);
int write_name_list(FileWriter& out, const NameEntry* list);
