/*
 * Runs whole DXF texts through the section reader and checks its transcript, its result and the
 * records it leaves behind. Most tests call read_dxf_text and then look into the global dxf_parsed
 * or ask header_value, so those checks refer to the latest read. The fixture table covers complete
 * files with exact transcripts, while the short tests build their input with dxf_lines to pin down
 * single rules. The header tests also look at the table of variables itself, without reading a
 * file.
 */
#include "dxfin/sections.h"

#include <gtest/gtest.h>

#include "dxfin/dxf_test_support.h"

namespace {

// Each fixture tests/data/dxfin/<name>.dxf is read whole; <name>.out is its exact transcript.
struct FixtureCase {
    const char* name;
    bool aborted;
    // Is -1 in the rows that abort, where there is no return value.
    int result;  // of read_dxf_sections when it returns
};

// Three outcomes occur: 1 for a file read to its end, 0 when the reader gives up but returns, and
// an abort with -1.
const FixtureCase fixture_cases[] = {
    {"minimal", false, 1},
    {"objects_section", false, 0},
    {"group8_after_section", false, 0},
    {"code_between_sections", false, 0},
    {"missing_eof", true, -1},
    {"header_vars", false, 1},
    {"header_extmin_30", true, -1},
    {"tables", false, 1},
    {"tables_bad_keyword", true, -1},
    {"tables_bad_type", true, -1},
    {"entity_order", false, 1},
    {"entity_discards", false, 1},
    {"entity_text_insert", false, 1},
    {"entity_polyline", false, 1},
    {"blocks_order", false, 1},
    {"blocks_yx", false, 1},
    {"blocks_unorderable", false, 1},
    {"blocks_group5", true, -1},
    {"blocks_bad_keyword", false, 0},
};

TEST(DxfSections, FixtureTranscripts) {
    for (const FixtureCase& row : fixture_cases) {
        SCOPED_TRACE(row.name);
        std::string input = test_data_file(std::string("dxfin/") + row.name + ".dxf");
        // Empty input would be read as an empty file and give a misleading mismatch further down,
        // so it stops the test here.
        ASSERT_FALSE(input.empty());
        DxfReadResult read = read_dxf_text(input);
        EXPECT_EQ(read.transcript, test_data_file(std::string("dxfin/") + row.name + ".out"));
        EXPECT_EQ(read.aborted, row.aborted);
        EXPECT_EQ(read.result, row.result);
    }
}

TEST(DxfSections, EmptyFileEndsAtLineOne) {
    DxfReadResult read = read_dxf_text("");
    EXPECT_TRUE(read.aborted);
    EXPECT_EQ(read.transcript, "0001: unexpected End of File\n");
}

TEST(DxfSections, SectionsInAnyOrderAndTwice) {
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "1", "0", "ENDSEC",
                                                   "0", "SECTION", "2", "HEADER", "0", "ENDSEC",          //
                                                   "0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "2", "0",
                                                   "ENDSEC", "0", "EOF"}));
    EXPECT_EQ(read.result, 1);
    ASSERT_NE(dxf_parsed.entities, nullptr);
    // New entities go to the head of the one list that both ENTITIES sections share, so the line
    // of the second section (x = 2) comes before that of the first.
    EXPECT_EQ(dxf_parsed.entities->line()->start_x, 2.0f);
    ASSERT_NE(dxf_parsed.entities->next, nullptr);
    EXPECT_EQ(dxf_parsed.entities->next->line()->start_x, 1.0f);
}

TEST(DxfSections, FirstGroupNotZeroQuotesEmptyWord) {
    DxfReadResult read = read_dxf_text(dxf_lines({"9", "$ACADVER"}));
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.transcript, "0001: error - found \"\" while expecting SECTION or EOF\n");
    read = read_dxf_text(dxf_lines({"0", "TABLE"}));
    EXPECT_EQ(read.transcript, "0002: error - found \"table\" while expecting SECTION or EOF\n");
}

TEST(DxfHeader, StoredValuesAndSkipping) {
    DxfReadResult read = read_dxf_text(test_data_file("dxfin/header_vars.dxf"));
    ASSERT_EQ(read.result, 1);
    // The lookup takes the name in lower case and returns the first of the variable's values, so a
    // point has x at index 0 and y at index 1.
    const DxfHeaderValue* acadver = header_value("$acadver");
    ASSERT_NE(acadver, nullptr);
    EXPECT_STREQ(acadver[0].text, "AC1009");
    // A two-word string keeps its first word, in its case.
    const DxfHeaderValue* menu = header_value("$menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu[0].text, "ACAD");
    // A group 62 where a string belongs: the value is not read and the pointer stays empty.
    const DxfHeaderValue* clayer = header_value("$clayer");
    ASSERT_NE(clayer, nullptr);
    EXPECT_EQ(clayer[0].text, nullptr);
    const DxfHeaderValue* insbase = header_value("$insbase");
    ASSERT_NE(insbase, nullptr);
    EXPECT_EQ(insbase[0].real, 1.5f);
    EXPECT_EQ(insbase[1].real, -2.25f);
    // x read; the 62 in place of y is skipped with the rest of the variable.
    const DxfHeaderValue* limmax = header_value("$limmax");
    ASSERT_NE(limmax, nullptr);
    EXPECT_EQ(limmax[0].real, 12.0f);
    EXPECT_EQ(limmax[1].real, 0.0f);
    const DxfHeaderValue* cecolor = header_value("$cecolor");
    ASSERT_NE(cecolor, nullptr);
    EXPECT_EQ(cecolor[0].integer, 256);
    // A variable without a stored value gives a null pointer here, whereas $clayer above has an
    // entry whose text is null. Callers have to check for both.
    EXPECT_EQ(header_value("$extmin"), nullptr);
}

TEST(DxfHeader, VariableTableAndLookup) {
    int counts[3] = {};
    int entries = 0;
    // An entry with an empty name ends the table and is not counted.
    for (int index = 0; dxf_header_vars[index].name[0] != '\0'; ++index, ++entries) {
        // The types string has one letter per value, f for a real and i for an integer, and any
        // other letter is counted as a string. A point of two reals therefore adds 2 to counts[0].
        for (const char* type = dxf_header_vars[index].types; *type != '\0'; ++type) {
            counts[*type == 'f' ? 0 : *type == 'i' ? 1 : 2]++;
        }
    }
    EXPECT_EQ(entries, DXF_HEADER_VAR_COUNT);
    // 32 reals + 10 points of two + one vector of three; 45 integers; 8 strings.
    EXPECT_EQ(counts[0], 32 + 20 + 3);
    EXPECT_EQ(counts[1], 45);
    EXPECT_EQ(counts[2], 8);
    // find_header_var changes the name to lower case in place, so it needs a writable buffer and
    // not a literal.
    char name[DXF_LINE_SIZE];
    std::snprintf(name, sizeof name, "$ACADVER");
    EXPECT_EQ(find_header_var(name), 0);
    EXPECT_STREQ(name, "$acadver");
    std::snprintf(name, sizeof name, "$ATTREQ");
    EXPECT_EQ(find_header_var(name), DXF_HEADER_VAR_COUNT - 1);
    std::snprintf(name, sizeof name, "$USERR5");
    // There are two kinds of failure, -2 and -1, so a caller must test for a negative index and
    // not just for -1. $USE is the beginning of $USERR5 and still does not match it.
    EXPECT_EQ(find_header_var(name), -2);
    std::snprintf(name, sizeof name, "$USE");
    EXPECT_EQ(find_header_var(name), -1);
}

TEST(DxfHeader, VariableMetTwiceKeepsTheLaterValue) {
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "HEADER", "9", "$LTSCALE", "40", "2.0", "9",
                                                   "$LTSCALE", "40", "3.0", "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    ASSERT_NE(header_value("$ltscale"), nullptr);
    EXPECT_EQ(header_value("$ltscale")[0].real, 3.0f);
}

TEST(DxfHeader, StringValuesAreKeptWhole) {
    const std::string longest(132, 'S');
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "HEADER", "9", "$MENU", "1", longest.c_str(), "0",
                                                   "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    ASSERT_NE(header_value("$menu"), nullptr);
    EXPECT_EQ(header_value("$menu")[0].text, longest);
}

TEST(DxfSections, ResetForgetsEverything) {
    read_dxf_text(test_data_file("dxfin/tables.dxf"));
    // Without layers from the first read, the checks after the second would prove nothing.
    ASSERT_GT(dxf_parsed.tables.layers.count, 0);
    read_dxf_text(test_data_file("dxfin/minimal.dxf"));
    // The empty state differs between tables: -1 for the layers but 0 for the views.
    EXPECT_EQ(dxf_parsed.tables.layers.count, -1);
    EXPECT_EQ(dxf_parsed.tables.views.count, 0);
    EXPECT_EQ(layer_index("walls"), -1);
    EXPECT_EQ(dxf_parsed.entities, nullptr);
    EXPECT_EQ(dxf_parsed.blocks.ordered, nullptr);
    EXPECT_FALSE(dxf_parsed.three_d);
}

}  // namespace
