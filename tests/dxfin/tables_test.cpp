/*
 * Runs DXF texts through the whole reader and checks the layer, line type, style and view tables
 * it leaves in the global dxf_parsed. The texts come from fixture files or are put together in the
 * tests as alternating group code and value lines. A read has to come before the lookups, because
 * those take only a name and answer from the tables filled last. The result, the aborted flag and
 * the console transcript tell whether a read finished, stopped or merely warned.
 */
#include "dxfin/tables.h"

#include <gtest/gtest.h>

#include <string>

#include "base/pool.h"
#include "dxfin/dxf_test_support.h"

namespace {

TEST(DxfTables, FixtureEntriesAndLookups) {
    DxfReadResult read = read_dxf_text(test_data_file("dxfin/tables.dxf"));
    ASSERT_EQ(read.result, 1);
    const DxfTables& tables = dxf_parsed.tables;

    // LAYER: three announced, a fourth kept beyond the count, a fifth from a second table.
    ASSERT_EQ(tables.layers.count, 5);
    EXPECT_STREQ(tables.layers[0].name, "0");
    EXPECT_STREQ(tables.layers[1].name, "walls");
    EXPECT_STREQ(tables.layers[1].line_type, "dashed");
    EXPECT_STREQ(tables.layers[2].name, "doors");
    EXPECT_EQ(tables.layers[2].colour, -5);
    EXPECT_STREQ(tables.layers[3].name, "a_layer_name_of_sixty_characters_is_kept_whole_in_the_table_");
    // The 62 before the second table's first entry is dropped, not given to the entry before.
    EXPECT_EQ(tables.layers[3].colour, 3);
    EXPECT_STREQ(tables.layers[4].name, "windows");
    EXPECT_EQ(layer_index("0"), 0);
    EXPECT_EQ(layer_index("walls"), 1);
    EXPECT_EQ(layer_index("doors"), 2);
    EXPECT_EQ(layer_index("windows"), 4);
    // Names are stored in lower case and the lookup compares case exactly, so a caller has to
    // lower a name before asking. An unlowered, unknown or null name gives -1.
    EXPECT_EQ(layer_index("WALLS"), -1);
    EXPECT_EQ(layer_index("stairs"), -1);
    EXPECT_EQ(layer_index(nullptr), -1);

    // LTYPE: 24 dash lengths keep the first 20; names are cut to 39 characters.
    ASSERT_EQ(tables.ltypes.count, 4);
    EXPECT_STREQ(tables.ltypes[0].description, "dashed__");
    EXPECT_EQ(tables.ltypes[0].alignment, 65);
    EXPECT_EQ(tables.ltypes[0].dash_count, 2);
    EXPECT_EQ(tables.ltypes[0].pattern_length, 0.75f);
    EXPECT_EQ(tables.ltypes[0].dashes[1], -0.25f);
    const DxfLtypeEntry& fence = tables.ltypes[1];
    // dash_count stays at 24 although dashes keeps only DXF_MAX_DASHES values, so a loop over
    // dashes must stop at the smaller of the two. Likewise 300 equals 1 + 2 + ... + 24, whereas
    // the 20 kept dashes add up to 210.
    EXPECT_EQ(fence.dash_count, 24);
    for (int k = 0; k < DXF_MAX_DASHES; ++k) EXPECT_EQ(fence.dashes[k], static_cast<float>(k + 1));
    EXPECT_EQ(fence.pattern_length, 300.0f);
    EXPECT_STREQ(tables.ltypes[3].name, std::string("a_line_type_name_longer_than_thirty_nine_characters").substr(0, 39).c_str());
    EXPECT_EQ(ltype_line_style("dashed"), 2);
    // -1 also comes back for a line type that is in the table, as fence is, so it means no line
    // style rather than no entry.
    EXPECT_EQ(ltype_line_style("fence"), -1);
    EXPECT_EQ(ltype_line_style("hidden"), -1);
    EXPECT_EQ(ltype_line_style("continuous"), 0);
    EXPECT_EQ(ltype_line_style(nullptr), -1);

    // STYLE: the font number follows the font file.
    ASSERT_EQ(tables.styles.count, 4);
    EXPECT_EQ(style_font_number("standard"), 12);
    EXPECT_EQ(style_font_number("fancy"), 15);
    EXPECT_EQ(style_font_number("plain"), 12);
    EXPECT_EQ(style_font_number("simple"), 13);
    // 12 doubles as the fallback for unknown and null names, so a caller cannot tell a missing
    // style from one whose font gives 12.
    EXPECT_EQ(style_font_number("nosuch"), 12);
    EXPECT_EQ(style_font_number(nullptr), 12);
    const DxfStyleEntry& fancy = tables.styles[1];
    EXPECT_STREQ(fancy.font_file, "complex");
    EXPECT_STREQ(fancy.big_font_file, "bigfont");
    EXPECT_EQ(fancy.width_factor, 0.8f);
    EXPECT_EQ(fancy.oblique, 15.0f);
    EXPECT_EQ(fancy.last_height, 0.2f);

    // VIEW: the name keeps its case.
    ASSERT_EQ(tables.views.count, 1);
    EXPECT_STREQ(tables.views[0].name, "Front");
    EXPECT_EQ(tables.views[0].height, 10.0f);
    EXPECT_EQ(tables.views[0].width, 20.0f);
    EXPECT_EQ(tables.views[0].centre_x, 5.0f);
    EXPECT_EQ(tables.views[0].direction_z, 1.0f);
}

TEST(DxfTables, NoTablesMeansNothingFound) {
    DxfReadResult read = read_dxf_text(test_data_file("dxfin/minimal.dxf"));
    ASSERT_EQ(read.result, 1);
    // When the tests run in one process, layers kept from an earlier read would turn up here, so
    // the -1 also shows that a read starts with empty tables. The style lookup still gives its
    // fallback.
    EXPECT_EQ(layer_index("0"), -1);
    EXPECT_EQ(ltype_line_style("continuous"), -1);
    EXPECT_EQ(style_font_number("standard"), 12);
}

// Builds a complete text with one LAYER table. count_groups goes in right after the table's name,
// so it must consist of whole code and value lines, each ended by a line feed, or the pairs after
// it shift. Entry k is named prefix plus k and has colour k: two layers with prefix L give L0 with
// colour 0 and L1 with colour 1.
std::string layer_table(const std::string& count_groups, int layers, const char* prefix) {
    std::string text = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n" + count_groups;
    for (int k = 0; k < layers; ++k) text += "0\nLAYER\n2\n" + std::string(prefix) + std::to_string(k) + "\n62\n" + std::to_string(k) + "\n";
    return text + "0\nENDTAB\n0\nENDSEC\n0\nEOF\n";
}

TEST(DxfTables, EntriesBeyondTheCountAreKept) {
    struct {
        const char* name;
        std::string count_groups;
    } rows[] = {
        {"count below the entries", "70\n1\n"},
        {"zero count", "70\n0\n"},
        {"negative count", "70\n-4\n"},
        {"no count (second header group unknown)", "5\n1A\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        DxfReadResult read = read_dxf_text(layer_table(row.count_groups, 50, "L"));
        ASSERT_EQ(read.result, 1);
        ASSERT_EQ(dxf_parsed.tables.layers.count, 50);
        for (int k = 0; k < 50; ++k) {
            // Name and colour both carry k, so together they show that entries keep their file
            // order and that none is overwritten when the table grows past its announced size.
            EXPECT_EQ(layer_index(("l" + std::to_string(k)).c_str()), k);
            EXPECT_EQ(dxf_parsed.tables.layers[k].colour, k);
        }
    }
}

TEST(DxfTables, AnnouncedCountTakesNoMemoryOfItsOwn) {
    // A header may claim 32767 entries in a few bytes; memory follows the entries that arrive.
    auto memory_left_after = [](const char* count_groups) {
        DxfReadResult read = read_dxf_text(layer_table(count_groups, 2, "L"));
        EXPECT_EQ(read.result, 1);
        EXPECT_EQ(dxf_parsed.tables.layers.count, 2);
        return pool_free_bytes();
    };
    // Both texts hold the same two layers, so only the announced count differs. The comparison
    // relies on each read starting from the same pool state, in whichever order the two calls are
    // made.
    EXPECT_EQ(memory_left_after("70\n32767\n"), memory_left_after("70\n2\n"));
}

TEST(DxfTables, FirstDefinitionOfANameWins) {
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "70", "2",
                                                   "0", "LAYER", "2", "Walls", "62", "1", "0", "LAYER", "2", "WALLS",
                                                   "62", "2", "0", "ENDTAB", "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    // Both names become walls in lower case, so the entries collide; index 0 is the one with
    // colour 1.
    EXPECT_EQ(layer_index("walls"), 0);
}

TEST(DxfTables, OtherWordsAtEntryLevelKeepFillingTheEntry) {
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "STYLE", "70", "1",
                                                   "0", "STYLE", "2", "A", "0", "FOO", "3", "ITALIC", "0", "ENDTAB",
                                                   "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(dxf_parsed.tables.styles.count, 1);
    // ITALIC comes after the 0 FOO pair, so 14 instead of the fallback 12 shows that its group 3
    // still reached style a. The count of 1 shows that FOO opened no entry.
    EXPECT_EQ(style_font_number("a"), 14);
}

TEST(DxfTables, GroupAfterTablesEndsTheSection) {
    // The 9 ends TABLES; the section driver then meets its value line where a code belongs.
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "TABLES", "9", "X", "0", "EOF"}));
    EXPECT_TRUE(read.aborted);
    EXPECT_EQ(read.transcript, "0006: illegal integer \"X\"\n");
}

TEST(DxfTables, UnknownGroupInATableHeader) {
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "TABLES", "0", "TABLE", "5", "1A", "2", "VIEW",
                                                   "0", "ENDTAB", "0", "ENDSEC", "0", "EOF"}));
    EXPECT_EQ(read.result, 1);
    EXPECT_EQ(read.transcript, "0007: warning - discarding unknown group 5\n");
}

TEST(DxfTables, NamesAreKeptWholeExceptLineTypeTexts) {
    // 132 characters: the longest word a line can hold.
    const std::string longest(132, 'N');
    const std::string lower(132, 'n');
    // Mixed case and 100 characters, so lowering the name or cutting it to 39 would both show.
    const std::string view_name = "View_" + std::string(95, 'V');
    DxfReadResult read = read_dxf_text(
        dxf_lines({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "70", "1", "0", "LAYER", "2",
                   longest.c_str(), "6", longest.c_str(), "0", "ENDTAB", "0", "TABLE", "2", "STYLE", "70", "1", "0",
                   "STYLE", "2", longest.c_str(), "3", longest.c_str(), "4", longest.c_str(), "0", "ENDTAB", "0",
                   "TABLE", "2", "VIEW", "70", "1", "0", "VIEW", "2", view_name.c_str(), "0", "ENDTAB", "0", "TABLE",
                   "2", "LTYPE", "70", "1", "0", "LTYPE", "2", longest.c_str(), "3", longest.c_str(), "0", "ENDTAB",
                   "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(read.transcript, "");
    const DxfTables& tables = dxf_parsed.tables;
    EXPECT_EQ(tables.layers[0].name, lower);
    EXPECT_EQ(tables.layers[0].line_type, lower);
    EXPECT_EQ(layer_index(lower.c_str()), 0);
    EXPECT_EQ(tables.styles[0].name, lower);
    EXPECT_EQ(tables.styles[0].font_file, lower);
    EXPECT_EQ(tables.styles[0].big_font_file, lower);
    EXPECT_EQ(tables.views[0].name, view_name);
    EXPECT_EQ(tables.ltypes[0].name, lower.substr(0, 39));
    EXPECT_EQ(tables.ltypes[0].description, lower.substr(0, 39));
}

TEST(DxfTables, Group70OfLineTypesAndViewsIsReadAsAnInteger) {
    struct {
        const char* name;
        const char* table;
        const char* value_lines;  // what follows the 70 of the table's only entry
        std::string transcript;
        bool aborted;
    } rows[] = {
        // A numeric value skips blank lines first; the entry's name then still arrives.
        {"line type, blank line before the value", "LTYPE", "\n  5\n", "", false},
        {"view, blank line before the value", "VIEW", "\n\n-3\n", "", false},
        {"line type, a word where the number belongs", "LTYPE", "ABC\n", "0014: illegal integer \"ABC\"\n", true},
        {"view, a word where the number belongs", "VIEW", "ABC\n", "0014: illegal integer \"ABC\"\n", true},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string table = row.table;
        DxfReadResult read = read_dxf_text("0\nSECTION\n2\nTABLES\n0\nTABLE\n2\n" + table + "\n70\n1\n0\n" + table +
                                           "\n70\n" + row.value_lines + "2\nName\n0\nENDTAB\n0\nENDSEC\n0\nEOF\n");
        EXPECT_EQ(read.transcript, row.transcript);
        EXPECT_EQ(read.aborted, row.aborted);
        if (row.aborted) continue;
        EXPECT_EQ(read.result, 1);
        if (table == "LTYPE") {
            ASSERT_EQ(dxf_parsed.tables.ltypes.count, 1);
            EXPECT_STREQ(dxf_parsed.tables.ltypes[0].name, "name");
        } else {
            ASSERT_EQ(dxf_parsed.tables.views.count, 1);
            EXPECT_STREQ(dxf_parsed.tables.views[0].name, "Name");
        }
    }
}

}  // namespace
