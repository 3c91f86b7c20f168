/*
 * Finds a code page's table by linear search, giving null when no number matches.
 */
#include "model/code_pages.h"

const CodePageTable* find_code_page(int number) {
    for (std::size_t i = 0; i < code_page_table_count; ++i) {
        if (code_page_tables[i].number == number) return &code_page_tables[i];
    }
    return nullptr;
}

const CodePageTable& cp437_table() {
    // Searched once, on the first call; a table numbered 437 must exist.
    static const CodePageTable& table = *find_code_page(437);
    return table;
}
