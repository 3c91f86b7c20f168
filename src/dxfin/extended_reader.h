// The reading mode for DXF of later releases (R12 to R2018, option -x): sections, HEADER,
// tables and blocks, into the same parsed records the early reader builds.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dxfin/extended_groups.h"
#include "dxfin/extended_text.h"
#include "dxfin/options.h"
#include "dxfin/sections.h"

// The state of one reading.
class DxfExtendedReader {
public:
    DxfExtendedReader(InputSource& source, const DxfInOptions& options);

    // Reads the whole file into dxf_parsed, orders the blocks and, under -d, prints what was passed
    // over. Broken input ends the run with a line-numbered error.
    void read();

    const DxfInOptions& options;
    DxfGroupReader groups;
    DxfPassedOverCounts passed_over;
    DxfTextEncoding encoding;
    std::string acadver;     // $ACADVER, "" when absent
    double point_size = 0.0; // $PDSIZE

    // A text value of the file in the drawing's character set.
    std::string decode_text(std::string_view raw) const { return dxf_text_to_cp437(raw, encoding); }

private:
    void read_header();
    void read_tables();
    void read_table(std::string_view type);
    void read_blocks();
    void read_block();
    void read_entities();
    // Skips groups up to the group 0 with this word (read), or up to the start of the next table
    // (ENDTAB) or section (left to read); the end of the file is an error.
    void skip_to_keyword(const char* keyword);
    // Block names as DXF compares them, INSERTs of skipped blocks dropped, blocks ordered.
    void finish_blocks();

    std::vector<DxfEntity*> blocks_read_;       // in file order
    std::vector<std::string> skipped_blocks_;   // external references and layouts, upper case
};

// Reads a DXF file in the mode for later releases; returns 1 (broken input ends the run).
int read_dxf_extended(InputSource& source, const DxfInOptions& options);
