/*
 * Compares the TABLES section of written files entry by entry. The indexes rely on a fixed layout:
 * ten line type entries, then the layer table, whose length depends on the flavour and the pairs
 * in use, then seven style entries. Tests fill the global drawing, write it and pick entries by
 * position.
 */
#include "dxfout/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxf_builders.h"

using namespace dxf_test;

namespace {

class DxfTablesTest : public ::testing::Test {
protected:
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
};

// Group 73 is the number of lengths and 40 their sum without signs: line type 3 has 0.48 + 0.04 +
// 0.08 + 0.04 = 0.64. Positive lengths are dashes and negative ones gaps. The names 0 to 7 are the
// style numbers used in group 6.
const std::vector<std::string> LTYPE_AT_SCALE_1 = {
    "TABLE 2=LTYPE 70=8",
    "LTYPE 2=0 3=Solid 70=64 72=65 73=0 40=0",
    "LTYPE 2=1 3=Short dash 70=64 72=65 73=2 49=0.08 49=-0.08 40=0.16",
    "LTYPE 2=2 3=Long dash 70=64 72=65 73=2 49=0.16 49=-0.04 40=0.2",
    "LTYPE 2=3 3=Centerline 70=64 72=65 73=4 49=0.48 49=-0.04 49=0.08 49=-0.04 40=0.64",
    "LTYPE 2=4 3=Phantom 70=64 72=65 73=6 49=0.32 49=-0.04 49=0.08 49=-0.04 49=0.08 49=-0.04 40=0.6",
    "LTYPE 2=5 3=Dotted 70=64 72=65 73=2 49=0.02 49=-0.08 40=0.1",
    "LTYPE 2=6 3=Divided 70=64 72=65 73=6 49=0.24 49=-0.04 49=0.02 49=-0.04 49=0.02 49=-0.04 40=0.4",
    "LTYPE 2=7 3=Border 70=64 72=65 73=6 49=0.24 49=-0.04 49=0.24 49=-0.04 49=0.02 49=-0.04 40=0.62",
    "ENDTAB",
};

// The last four names are the ones a TEXT gives in group 7; ptmarker stands apart with flag 1 and
// a differing file name.
const std::vector<std::string> STYLE_TABLE = {
    "TABLE 2=STYLE 70=5",
    "STYLE 2=ptmarker 70=1 40=0 50=0 71=0 41=0 42=0 3=ptmarks",
    "STYLE 2=txt 70=0 40=0 50=0 71=0 41=0 42=0 3=txt",
    "STYLE 2=italic 70=0 40=0 50=0 71=0 41=0 42=0 3=italic",
    "STYLE 2=simplex 70=0 40=0 50=0 71=0 41=0 42=0 3=simplex",
    "STYLE 2=complex 70=0 40=0 50=0 71=0 41=0 42=0 3=complex",
    "ENDTAB",
};

// from + count must not pass the end of the vector, so callers assert the size first.
std::vector<std::string> slice(const std::vector<std::string>& all, std::size_t from, std::size_t count) {
    return std::vector<std::string>(all.begin() + static_cast<long>(from),
                                    all.begin() + static_cast<long>(from + count));
}

TEST_F(DxfTablesTest, FlavoursDifferOnlyInTheLayerEntries) {
    // The loop value goes in as y2, not as the color: both lines have color 1 and style 0, share
    // one pair and give a single layer.
    for (int color : {1, 2}) line(&drawing.store.visible_list, 0, 0, 1, static_cast<float>(color), 1, 0);
    std::vector<std::string> v21 = section_entities(write_file(2.1f), "TABLES");
    dxfout_begin_conversion();
    std::vector<std::string> v25 = section_entities(write_file(2.5f), "TABLES");

    ASSERT_EQ(v21.size(), 10u + 3u + 7u);
    EXPECT_EQ(slice(v21, 0, 10), LTYPE_AT_SCALE_1);
    EXPECT_EQ(slice(v21, 10, 3),
              (std::vector<std::string>{"TABLE 2=LAYER 70=1", "LAYER 2=1 62=1 6=0 70=0", "ENDTAB"}));
    EXPECT_EQ(slice(v21, 13, 7), STYLE_TABLE);

    ASSERT_EQ(v25.size(), 10u + 2u + 7u);
    EXPECT_EQ(slice(v25, 0, 10), LTYPE_AT_SCALE_1);
    // The 2.5 flavour still writes the layer table, with a count of 0 and no entries.
    EXPECT_EQ(slice(v25, 10, 2), (std::vector<std::string>{"TABLE 2=LAYER 70=0", "ENDTAB"}));
    EXPECT_EQ(slice(v25, 12, 7), STYLE_TABLE);
}

// Lengths are divided by the scale: at 2 the 0.08 dash shrinks to 0.04, and at 0.5 the 0.24 dash
// of line type 6 grows to 0.48. Type n is at index n + 1, after the TABLE entry.
TEST_F(DxfTablesTest, PatternLengthsFollowTheLineStyleScale) {
    drawing.globals.float_settings[GLOBAL_LINE_STYLE_SCALE] = 2.0f;
    std::vector<std::string> tables = section_entities(write_file(), "TABLES");
    EXPECT_EQ(tables[2], "LTYPE 2=1 3=Short dash 70=64 72=65 73=2 49=0.04 49=-0.04 40=0.08");
    EXPECT_EQ(tables[4], "LTYPE 2=3 3=Centerline 70=64 72=65 73=4 49=0.24 49=-0.02 49=0.04 49=-0.02 40=0.32");
    drawing.globals.float_settings[GLOBAL_LINE_STYLE_SCALE] = 0.5f;
    dxfout_begin_conversion();
    tables = section_entities(write_file(), "TABLES");
    EXPECT_EQ(tables[7], "LTYPE 2=6 3=Divided 70=64 72=65 73=6 49=0.48 49=-0.08 49=0.04 49=-0.08 49=0.04 49=-0.08 40=0.8");
}

// The LTYPE table ends at 7, but a higher style is neither clamped nor replaced in group 6.
TEST_F(DxfTablesTest, LayerStyleAboveSevenIsWrittenUnchanged) {
    arc(&drawing.store.visible_list, 0, 0, 1, 0, 1, 200, 42);
    std::vector<std::string> tables = section_entities(write_file(), "TABLES");
    EXPECT_EQ(tables[11], "LAYER 2=1 62=200 6=42 70=0");
}

TEST_F(DxfTablesTest, LayerNumbersAndTheirCountGoPastSixteenBits) {
    // Every (color, style) pair in use: 65536 layers, named 1 to 65536, none wrapped to a
    // negative name or to 0, and the table's count says 65536.
    for (int color = 0; color < 256; ++color)
        for (int style = 0; style < 256; ++style)
            line(&drawing.store.visible_list, 0, 0, 1, static_cast<float>(color * 256 + style + 1), color, style);
    std::string dxf = write_file(2.1f);
    std::vector<std::string> tables = section_entities(dxf, "TABLES");
    // Must hold before the loop below, which indexes up to entry 65546.
    ASSERT_EQ(tables.size(), 10u + 65536u + 2u + 7u);
    EXPECT_EQ(tables[10], "TABLE 2=LAYER 70=65536");
    for (int number = 1; number <= 65536; ++number) {
        const std::string& entry = tables[10 + static_cast<std::size_t>(number)];
        ASSERT_EQ(entry.substr(0, entry.find(" 62=")), "LAYER 2=" + std::to_string(number));
    }
    // The walk starts at the last line, (255, 255); the first line, (0, 0), comes next.
    EXPECT_EQ(tables[11], "LAYER 2=1 62=255 6=255 70=0");
    EXPECT_EQ(tables[12], "LAYER 2=2 62=0 6=0 70=0");
    EXPECT_EQ(tables[10 + 65536], "LAYER 2=65536 62=255 6=254 70=0");
    std::vector<std::string> entities = section_entities(dxf, "ENTITIES");
    ASSERT_EQ(entities.size(), 65536u);
    // The last entity written is the line before the handle, (255, 254), with y2 = 255 * 256 + 254
    // + 1 = 65535. Its layer is one higher because the handle took number 1.
    EXPECT_EQ(entities.back(), "LINE 8=65536 10=0 20=0 11=1 21=65535");
}

}  // namespace
