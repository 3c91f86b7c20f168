/*
 * Tests how code and value lines are laid out, how reals are printed, what the header's extents
 * cover and how (color, style) pairs become layer numbers. The small tests send calls through a
 * DxfOutput into a string; the larger ones fill the global drawing, write a whole file and read
 * its groups back. Layer numbers are given in order of first meeting, so the expected ones depend
 * on the walk from a list's handle. The last test makes allocations fail and follows the run out
 * through the abort routine.
 */
#include "dxfout/groups.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/messages.h"
#include "base/pool.h"
#include "dxf_builders.h"

using namespace dxf_test;

namespace {

// Everything the writer callback puts out through a DxfOutput, as text.
template <typename Write>
std::string output_of(Write write) {
    std::string text;
    StringSink sink(text);
    DxfOutput out(sink);
    write(out);
    // The DxfOutput holds text back, so without the flush the string could lack its end.
    out.flush();
    return text;
}

// Reference for write_group_real with code 10: the C library's own %g, which keeps six significant
// digits.
std::string printf_real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%3d\n%g\n", 10, value);
    return text;
}

class DxfGroupsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
};

// A code above 999 is written in full, as 1071 shows. A null string leaves an empty value line,
// while write_group_code writes the code line alone, so the expected text ends without a value.
TEST_F(DxfGroupsTest, GroupCodesAreRightAlignedInThreePlaces) {
    std::string text = output_of([](DxfOutput& out) {
        write_group_string(out, 0, "SECTION");
        write_group_int(out, 70, -12);
        write_group_string(out, 999, "x");
        write_group_int(out, 1071, 7);
        write_group_string(out, 1, nullptr);
        write_group_code(out, 1);
    });
    EXPECT_EQ(text, "  0\nSECTION\n 70\n-12\n999\nx\n1071\n7\n  1\n\n  1\n");
}

// Six digits hide a float's error: 0.2f is about 0.200000003 as a double and still prints as 0.2.
// 123456 fits, but 1234567 and 0.00001 change to an exponent, while 0.0001 stays plain. Negative
// zero keeps its sign.
TEST_F(DxfGroupsTest, RealsAreWrittenAsPercentGWrites) {
    struct Case {
        double value;
        const char* written;
    };
    const Case cases[] = {
        {10.0, "10"},        {0.5, "0.5"},           {0.0, "0"},          {-0.0, "-0"},
        {1e38f, "1e+38"},    {-1e38f, "-1e+38"},     {0.2f, "0.2"},       {-0.3f, "-0.3"},
        {123456.0, "123456"}, {1234567.0, "1.23457e+06"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
        {90.0000025, "90"},  {359.99997, "360"},
    };
    for (const Case& c : cases) {
        std::string text = output_of([&](DxfOutput& out) { write_group_real(out, 10, c.value); });
        EXPECT_EQ(text, std::string(" 10\n") + c.written + "\n") << c.value;
    }
}

TEST_F(DxfGroupsTest, RealsMatchPrintfForAnyFloat) {
    // Random bit patterns cover every exponent, subnormals, infinities and NaNs.
    std::mt19937 random(20240501);
    for (int i = 0; i < 200000; ++i) {
        float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        std::string text = output_of([&](DxfOutput& out) { write_group_real(out, 10, value); });
        // ASSERT stops at the first mismatch instead of reporting up to 200000, and the hex form
        // names the exact value. The fixed seed makes a failure repeatable.
        ASSERT_EQ(text, printf_real(value)) << std::hexfloat << value;
    }
    // These include doubles that round across a change of form: 9.9999995e-5 becomes 0.0001 and
    // 999999.5 becomes 1e+06.
    for (double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(), 9.9999995e-5, 999999.5, 0.6}) {
        std::string text = output_of([&](DxfOutput& out) { write_group_real(out, 10, value); });
        EXPECT_EQ(text, printf_real(value)) << value;
    }
}

// The points come to 150000 characters and the single string to 200000. Its first and last letters
// differ from the rest, so a lost or shifted end shows. A point's y value uses the x code plus 10,
// here 21 for 11.
TEST_F(DxfGroupsTest, PointsAndLongValuesPassTheBufferIntact) {
    std::string long_value(200000, 'x');
    long_value[0] = 'a';
    long_value.back() = 'z';
    std::string text = output_of([&](DxfOutput& out) {
        for (int i = 0; i < 10000; ++i) write_group_point(out, 11, Point{1.5f, -2.0f});
        write_group_string(out, 1, long_value.c_str());
    });
    std::string point = " 11\n1.5\n 21\n-2\n";
    std::string expected;
    for (int i = 0; i < 10000; ++i) expected += point;
    expected += "  1\n" + long_value + "\n";
    EXPECT_EQ(text, expected);
}

TEST_F(DxfGroupsTest, HeaderHoldsExtmaxBeforeExtmin) {
    line(&drawing.store.visible_list, 0, 0, 10, 5);
    std::string dxf = write_file();
    EXPECT_EQ(dxf.substr(0, dxf.find("  0\nSECTION\n  2\nTABLES\n")),
              "  0\nSECTION\n  2\nHEADER\n  9\n$EXTMAX\n 10\n10\n 20\n5\n  9\n$EXTMIN\n 10\n0\n 20\n0\n  0\nENDSEC\n");
    EXPECT_EQ(dxf.substr(dxf.size() - 8), "  0\nEOF\n");
}

// Groups 3 and 4 hold $EXTMAX, 6 and 7 $EXTMIN; the others up to there are the section start and
// the variable names. An empty drawing gives a reversed box, maximum below minimum. The masked
// line would push the box to 100, but it stays at the group member's 2,3 to 4,6.
TEST_F(DxfGroupsTest, HeaderExtentsCountVisibleAndGroupListsOnly) {
    // Nothing: the empty extents. Masked items do not count, group items do.
    std::vector<Group> groups = groups_of(write_file());
    ASSERT_GE(groups.size(), 8u);
    EXPECT_EQ(groups[3], Group(10, "-1e+38"));
    EXPECT_EQ(groups[4], Group(20, "-1e+38"));
    EXPECT_EQ(groups[6], Group(10, "1e+38"));
    EXPECT_EQ(groups[7], Group(20, "1e+38"));

    line(&drawing.store.masked_list, -100, -100, 100, 100);
    ItemList members = nullptr;
    line(&members, 2, 3, 4, 6);
    group(&drawing.store.group_list, members);
    groups = groups_of(write_file());
    EXPECT_EQ(groups[3], Group(10, "4"));
    EXPECT_EQ(groups[4], Group(20, "6"));
    EXPECT_EQ(groups[6], Group(10, "2"));
    EXPECT_EQ(groups[7], Group(20, "3"));
}

// At 2.5 the entity carries its own layer 17 and the registry stays empty. Just below, the pair
// (5, 3) becomes layer 1 and the 17 is not written.
TEST_F(DxfGroupsTest, FlavourChosenBySettingAgainstTwoPointFive) {
    line(&drawing.store.visible_list, 0, 0, 1, 1, /*color=*/5, /*style=*/3, /*layer=*/17);
    EXPECT_EQ(section_entities(write_file(2.5f), "ENTITIES"),
              (std::vector<std::string>{"LINE 8=17 6=3 62=5 10=0 20=0 11=1 21=1"}));
    EXPECT_EQ(count_layers(), 0);
    dxfout_begin_conversion();
    EXPECT_EQ(section_entities(write_file(2.4999f), "ENTITIES"),
              (std::vector<std::string>{"LINE 8=1 10=0 20=0 11=1 21=1"}));
    EXPECT_EQ(count_layers(), 1);
}

// A text counts as (color, 0), since its font 12 is not a line style. It therefore shares layer 2
// with the first line, while (3, 2) at the handle becomes layer 1.
TEST_F(DxfGroupsTest, RegistrationWalksEachListFromItsHandle) {
    // In list order: line (3, 0), text of color 3, line (3, 2). The walk starts at the last.
    line(&drawing.store.visible_list, 0, 0, 1, 0, 3, 0);
    text(&drawing.store.visible_list, "LMa", 0, 0, 0.2f, 0.0f, 12, 3);
    line(&drawing.store.visible_list, 0, 0, 2, 0, 3, 2);
    std::string dxf = write_file();
    EXPECT_EQ(section_entities(dxf, "TABLES")[10], "TABLE 2=LAYER 70=2");
    EXPECT_EQ(section_entities(dxf, "TABLES")[11], "LAYER 2=1 62=3 6=2 70=0");
    EXPECT_EQ(section_entities(dxf, "TABLES")[12], "LAYER 2=2 62=3 6=0 70=0");
    EXPECT_EQ(section_entities(dxf, "ENTITIES"),
              (std::vector<std::string>{"LINE 8=1 10=0 20=0 11=2 21=0", "LINE 8=2 10=0 20=0 11=1 21=0",
                                        "TEXT 8=2 10=0 20=0 50=0 40=0.2 1=a 41=0.6 7=txt"}));
}

TEST_F(DxfGroupsTest, LayerPairsFirstMetInsideSymbolsAndGroupsGetTableEntries) {
    // A used symbol registers (0, 0) first; then the visible list (group instance: (0, 0) again,
    // line (4, 1)) and the masked list (4, 0). Inside the symbol (7, 2) and inside the group
    // (9, 5) are met only while blocks and entities are written: they come next, in that order.
    ItemList symbol_items = nullptr;
    line(&symbol_items, 0, 0, 1, 1, 7, 2);
    ItemNode* chair = symbol("CHAIR", symbol_items);
    ItemList members = nullptr;
    arc(&members, 0, 0, 1, 0, 1, 9, 5);
    group(&drawing.store.visible_list, members);
    line(&drawing.store.visible_list, 0, 0, 3, 3, 4, 1);
    place(&drawing.store.visible_list, chair);
    marker(&drawing.store.masked_list, 1, 1, 0, 0.25f, 0.0f, 4);
    std::string dxf = write_file();
    std::vector<std::string> tables = section_entities(dxf, "TABLES");
    // Five entries mean that the pairs inside the symbol and the group are in the table too, so
    // layers 4 and 5 used further down are defined.
    EXPECT_EQ(tables[10], "TABLE 2=LAYER 70=5");
    EXPECT_EQ(tables[11], "LAYER 2=1 62=0 6=0 70=0");
    EXPECT_EQ(tables[12], "LAYER 2=2 62=4 6=1 70=0");
    EXPECT_EQ(tables[13], "LAYER 2=3 62=4 6=0 70=0");
    EXPECT_EQ(tables[14], "LAYER 2=4 62=7 6=2 70=0");
    EXPECT_EQ(tables[15], "LAYER 2=5 62=9 6=5 70=0");
    EXPECT_EQ(tables[16], "ENDTAB");
    EXPECT_EQ(section_entities(dxf, "BLOCKS"),
              (std::vector<std::string>{"BLOCK 8=0 70=0 2=CHAIR 10=0 20=0", "LINE 8=4 10=0 20=0 11=1 21=1",
                                        "ENDBLK 8=0"}));
    std::vector<std::string> entities = section_entities(dxf, "ENTITIES");
    ASSERT_EQ(entities.size(), 4u);
    // Index 0 is the INSERT at the handle. The arc stands in for its group, and its sweep of 1
    // radian is written as 57.2958 degrees.
    EXPECT_EQ(entities[1], "ARC 8=5 10=0 20=0 40=1 50=0 51=57.2958");
    EXPECT_EQ(entities[2], "LINE 8=2 10=0 20=0 11=3 21=3");
    EXPECT_EQ(entities[3], "SHAPE 8=3 2=CROSS 10=1 20=1 40=0.25 50=0");
}

// Six styles, 0 to 255 in steps of 51, are tried per color, so (2, 102) must get 2 * 6 + 2 + 1 =
// 15. Asking again for a known pair returns its number and adds nothing. The chain runs in number
// order from 1.
TEST_F(DxfGroupsTest, RegistryIndexKeepsEveryPairOnce) {
    for (int color = 0; color < 256; ++color)
        for (int style = 0; style < 256; style += 51) EXPECT_EQ(layer_for(color, style), color * 6 + style / 51 + 1);
    EXPECT_EQ(layer_for(255, 255), 256 * 6);
    EXPECT_EQ(layer_for(0, 0), 1);
    EXPECT_EQ(count_layers(), 256 * 6);
    int walked = 0;
    for (const LayerPair* pair = layer_registry(); pair != nullptr; pair = pair->next) EXPECT_EQ(pair->number, ++walked);
    EXPECT_EQ(walked, 256 * 6);
}

}  // namespace

namespace {

TEST(DxfWriterMemoryTest, OutOfMemoryForALayerPairEndsTheRunWithTheFileClosed) {
    // The registration of the 2.1 flavour runs before any output: the run ends through the
    // abort routine (which closes the stream) without touching the stream again.
    reset_for_test();
    for (int i = 0; i < 50; ++i) line(&drawing.store.visible_list, 0, 0, 1, static_cast<float>(i + 1), i % 7, i % 3);
    std::string path = testing::TempDir() + "dxfout_memory_test.dxf";
    std::FILE* stream = std::fopen(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    // The callback captures nothing, so the stream reaches it through the context pointer. Setting
    // it to null lets the test see that the close took place.
    set_abort_action(
        [](void* context) {
            auto* open = static_cast<std::FILE**>(context);
            std::fclose(*open);
            *open = nullptr;
        },
        &stream);
    ConsoleCapture console;
    // Set only after the lines are added, so that the failures fall into the write and not into
    // building the drawing.
    pool_fail_next_allocations(2, 5);
    // Stays -1 if write_dxf returns without throwing RunExit.
    int status = -1;
    try {
        StreamSink sink(stream);
        write_dxf(sink, DxfOutOptions{2.1f});
    } catch (const RunExit& exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_NE(console.text().find("!!!! Out of memory."), std::string::npos);
    std::remove(path.c_str());
    reset_for_test();
}

}  // namespace
