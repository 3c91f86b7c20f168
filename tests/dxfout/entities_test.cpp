/*
 * Checks the ENTITIES and BLOCKS sections by filling the global drawing through the builders,
 * running the whole writer and comparing one string per entity. The drawing is shared state, so
 * the fixture empties it around a test and table-driven tests empty it again per case. Expected
 * orders look rotated because a list's handle is the item added last: writing starts there and
 * goes on with the first one added. A few tests call wrap_angle, block_name_of or
 * write_entity_list directly.
 */
#include "dxfout/entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dxf_builders.h"
#include "model/geometry.h"

using namespace dxf_test;

namespace {

using Lines = std::vector<std::string>;

// The default flavour here is 2.5, unlike write_file's 2.1, so a LINE carries its own layer, style
// and color (8, 6, 62) instead of a number from the layer registry.
class DxfEntitiesTest : public ::testing::Test {
protected:
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
    ItemList& visible() { return drawing.store.visible_list; }
    // Runs a complete write per call, so a test that asks for both sections writes the same
    // drawing twice.
    Lines entities(float version = 2.5f) { return section_entities(write_file(version), "ENTITIES"); }
    Lines blocks(float version = 2.5f) { return section_entities(write_file(version), "BLOCKS"); }
};

// The block names of a BLOCKS section, in order.
Lines block_names(const Lines& blocks) {
    Lines names;
    for (const std::string& entity : blocks) {
        // rfind at position 0 is a starts-with test; it drops the block's contents and ENDBLK.
        if (entity.rfind("BLOCK ", 0) != 0) continue;
        // The leading space keeps the match off the end of a longer code such as 62. For an empty
        // name " 10=" follows at once and the substring has length 0.
        std::size_t at = entity.find(" 2=") + 3;
        names.push_back(entity.substr(at, entity.find(" 10=") - at));
    }
    return names;
}

// C is the handle, so the end points come out as 3, 1, 2. The visible list is written first, then
// the masked and the group list.
TEST_F(DxfEntitiesTest, ListsAreWrittenFromTheirHandle) {
    line(&visible(), 0, 0, 1, 0);  // A
    line(&visible(), 0, 0, 2, 0);  // B
    line(&visible(), 0, 0, 3, 0);  // C
    line(&drawing.store.masked_list, 0, 0, 4, 0);
    line(&drawing.store.group_list, 0, 0, 5, 0);
    Lines out = entities();
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], "LINE 8=0 6=0 62=1 10=0 20=0 11=3 21=0");
    EXPECT_EQ(out[1], "LINE 8=0 6=0 62=1 10=0 20=0 11=1 21=0");
    EXPECT_EQ(out[2], "LINE 8=0 6=0 62=1 10=0 20=0 11=2 21=0");
    EXPECT_EQ(out[3], "LINE 8=0 6=0 62=1 10=0 20=0 11=4 21=0");
    EXPECT_EQ(out[4], "LINE 8=0 6=0 62=1 10=0 20=0 11=5 21=0");
}

// A negative sweep is turned round, so 0 with -90 degrees is written as 270 to 0. A sweep reaching
// a full turn gives a CIRCLE, which has no angles; 7.0 radians counts, as a turn is about 6.28.
TEST_F(DxfEntitiesTest, ArcsRunCounterClockwiseAndFullTurnsAreCircles) {
    struct Case {
        float start;
        float sweep;
        const char* written;
    };
    const float quarter = static_cast<float>(HALF_PI);
    const float turn = static_cast<float>(TWO_PI);
    const Case cases[] = {
        {0, quarter, "ARC 8=0 6=0 62=1 10=1 20=2 40=3 50=0 51=90"},
        {0, -quarter, "ARC 8=0 6=0 62=1 10=1 20=2 40=3 50=270 51=0"},
        {0, turn, "CIRCLE 8=0 6=0 62=1 10=1 20=2 40=3"},
        {0, -turn, "CIRCLE 8=0 6=0 62=1 10=1 20=2 40=3"},
        {1.0f, 7.0f, "CIRCLE 8=0 6=0 62=1 10=1 20=2 40=3"},
        // End past a full turn: moved back by one turn.
        {static_cast<float>(1.5 * PI), static_cast<float>(PI), "ARC 8=0 6=0 62=1 10=1 20=2 40=3 50=270 51=90"},
        // Start below zero after the reversal, moved up by one turn.
        {quarter, -static_cast<float>(PI), "ARC 8=0 6=0 62=1 10=1 20=2 40=3 50=270 51=90"},
    };
    for (const Case& c : cases) {
        // Without this the arcs of earlier cases would still be in the visible list and be written
        // too.
        reset_for_test();
        arc(&visible(), 1, 2, 3, c.start, c.sweep);
        EXPECT_EQ(entities(), Lines{c.written}) << c.start << " " << c.sweep;
    }
}

// One turn is added below zero or taken off above a full turn, once only: 20.0 becomes about
// 13.72, still more than a turn. Exactly one turn is not folded to 0.
TEST_F(DxfEntitiesTest, WrapAngleMovesByOneTurnAtMost) {
    EXPECT_DOUBLE_EQ(wrap_angle(-1.0), TWO_PI - 1.0);
    EXPECT_DOUBLE_EQ(wrap_angle(7.0), 7.0 - TWO_PI);
    EXPECT_DOUBLE_EQ(wrap_angle(3.0), 3.0);
    EXPECT_DOUBLE_EQ(wrap_angle(TWO_PI), TWO_PI);
    EXPECT_DOUBLE_EQ(wrap_angle(20.0), 20.0 - TWO_PI);
}

// The written order is 255, 13, 22, 23. Shape 13 is ARROW and 22 is ROUND, while 23 and 255 both
// come out as CROSS. The shape number does not show up as a line style: group 6 stays 0.
TEST_F(DxfEntitiesTest, MarkersNameTheirShape) {
    marker(&visible(), 1, 2, 13, 0.5f, static_cast<float>(HALF_PI), 4);
    marker(&visible(), 1, 2, 22);
    marker(&visible(), 1, 2, 23);
    marker(&visible(), 1, 2, 255);
    Lines out = entities();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "SHAPE 8=0 6=0 62=1 2=CROSS 10=1 20=2 40=0.25 50=0");
    EXPECT_EQ(out[1], "SHAPE 8=0 6=0 62=4 2=ARROW 10=1 20=2 40=0.5 50=90");
    EXPECT_EQ(out[2], "SHAPE 8=0 6=0 62=1 2=ROUND 10=1 20=2 40=0.25 50=0");
    EXPECT_EQ(out[3], "SHAPE 8=0 6=0 62=1 2=CROSS 10=1 20=2 40=0.25 50=0");
    // In the 2.1 flavour a marker's layer is its (color, 0) pair.
    dxfout_begin_conversion();
    // The marker at the handle takes layer 1 for (1, 0), so the arrow's (4, 0) becomes layer 2.
    EXPECT_EQ(entities(2.1f)[1], "SHAPE 8=2 2=ARROW 10=1 20=2 40=0.5 50=90");
}

// The two justification letters are not written, and a text with nothing after them gives no
// entity. A further line lies 1.5 heights lower, 0.3 for height 0.2, so the third is at -0.6. A
// closing line feed ends its line without opening another: one after "ab" gives one entity, two
// give two.
TEST_F(DxfEntitiesTest, TextIsOneEntityPerLine) {
    struct Case {
        const char* text;
        float rotation;
        Lines written;
    };
    const Case cases[] = {
        {"LMab\ncd", 0.0f,
         {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.3 50=0 40=0.2 1=cd 41=0.6 7=txt"}},
        {"LMab\n", 0.0f, {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt"}},
        {"LMab\n\ncd", 0.0f,
         {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.3 50=0 40=0.2 1= 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.6 50=0 40=0.2 1=cd 41=0.6 7=txt"}},
        {"LMab\n\n", 0.0f,
         {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.3 50=0 40=0.2 1= 41=0.6 7=txt"}},
        {"LM", 0.0f, {}},
        {"L", 0.0f, {}},
        // A carriage return ends a line too, though only line feeds are counted: the lines past
        // the count are written while characters other than line ends are left.
        {"LMab\rcd", 0.0f,
         {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.3 50=0 40=0.2 1=cd 41=0.6 7=txt"}},
        {"LMab\r\ncd", 0.0f,
         {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.3 50=0 40=0.2 1= 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.6 50=0 40=0.2 1=cd 41=0.6 7=txt"}},
        {"LMab\r\n", 0.0f, {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt"}},
        {"LMab\r\r", 0.0f, {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt"}},
        // Counted lines are all written, empty ones after a carriage return included.
        {"LMab\n\r", 0.0f,
         {"TEXT 8=0 6=0 62=1 10=0 20=0 50=0 40=0.2 1=ab 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0 20=-0.3 50=0 40=0.2 1= 41=0.6 7=txt"}},
        // Turned a quarter: the second line steps along +x (cos of the float quarter turn is not 0).
        {"LMab\ncd", static_cast<float>(HALF_PI),
         {"TEXT 8=0 6=0 62=1 10=0 20=0 50=90 40=0.2 1=ab 41=0.6 7=txt",
          "TEXT 8=0 6=0 62=1 10=0.3 20=1.31134e-08 50=90 40=0.2 1=cd 41=0.6 7=txt"}},
    };
    for (const Case& c : cases) {
        reset_for_test();
        text(&visible(), c.text, 0, 0, 0.2f, c.rotation);
        EXPECT_EQ(entities(), c.written) << c.text;
    }
}

// Three bytes have short codes: 0xED gives %%c, 0xF1 %%p and 0xF8 %%d. The others above 0x7F
// become %% and their decimal value, such as 0x82 as %%130, while 0x7F and the tab pass unchanged.
TEST_F(DxfEntitiesTest, TextBytesAboveAsciiAreSpelledOut) {
    text(&visible(), "LM\xED\xF1\xF8 \x82\xFF\x80 100\x7F\t", 0, 0);
    std::string dxf = write_file();
    // The code line of the next group is part of the search, so extra characters at the end of the
    // value would be noticed.
    EXPECT_NE(dxf.find("  1\n%%c%%p%%d %%130%%255%%128 100\x7F\t\n 41\n"), std::string::npos);
}

// Numbers 13, 14 and 15 have fonts of their own; 12 is txt, and so are the numbers outside that
// range, here 5 and 200.
TEST_F(DxfEntitiesTest, TextFontsByNumber) {
    const std::pair<int, const char*> cases[] = {{12, "txt"}, {14, "italic"}, {13, "simplex"},
                                                 {15, "complex"}, {5, "txt"}, {200, "txt"}};
    for (auto [font, name] : cases) {
        reset_for_test();
        text(&visible(), "LMx", 0, 0, 0.2f, 0.0f, font);
        Lines out = entities();
        ASSERT_EQ(out.size(), 1u);
        // Group 7 comes last in a TEXT, so the rest of the string is the font name alone.
        EXPECT_EQ(out[0].substr(out[0].rfind(" 7=") + 3), name) << font;
    }
}

// The closed polygon was added last and is written first, with 70=1 and a fourth VERTEX equal to
// its first point. The open one has 70=0 and just its three points.
TEST_F(DxfEntitiesTest, PolygonsRepeatTheFirstPointWhenClosed) {
    polygon(&visible(), {{0, 0}, {1, 0}, {1, 1}}, false, 2, 4);
    polygon(&visible(), {{0, 0}, {1, 0}, {1, 1}}, true, 2, 4);
    EXPECT_EQ(entities(),
              (Lines{"POLYLINE 8=0 6=4 62=2 70=1 66=1", "VERTEX 8=0 6=4 62=2 10=0 20=0",
                     "VERTEX 8=0 6=4 62=2 10=1 20=0", "VERTEX 8=0 6=4 62=2 10=1 20=1",
                     "VERTEX 8=0 6=4 62=2 10=0 20=0", "SEQEND 8=0 6=4 62=2",
                     "POLYLINE 8=0 6=4 62=2 70=0 66=1", "VERTEX 8=0 6=4 62=2 10=0 20=0",
                     "VERTEX 8=0 6=4 62=2 10=1 20=0", "VERTEX 8=0 6=4 62=2 10=1 20=1", "SEQEND 8=0 6=4 62=2"}));
}

TEST_F(DxfEntitiesTest, NestedSymbolsAreWrittenOnceEachAfterWhatTheyPlace) {
    // A (used) places B; B is later in the symbol list. U is never placed.
    ItemList b_items = nullptr;
    line(&b_items, 0, 0, 1, 0);
    ItemList a_items = nullptr;
    ItemNode* unused = symbol("U");
    (void)unused;
    ItemNode* b = symbol("B.SYM", b_items);
    // Fill the list before giving it to symbol(): the handle is passed by value, and a later
    // placement would move only the local one.
    place(&a_items, b, 2, 0);
    place(&a_items, b, 4, 0);
    ItemNode* a = symbol("A", a_items);
    place(&visible(), a, 1, 1, 2.0f, static_cast<float>(PI));
    place(&visible(), b);

    Lines out = blocks();
    EXPECT_EQ(out, (Lines{"BLOCK 8=0 70=0 2=B 10=0 20=0", "LINE 8=0 6=0 62=1 10=0 20=0 11=1 21=0", "ENDBLK 8=0",
                          "BLOCK 8=0 70=0 2=A 10=0 20=0", "INSERT 8=0 2=B 10=4 20=0 41=1 42=1 50=0",
                          "INSERT 8=0 2=B 10=2 20=0 41=1 42=1 50=0", "ENDBLK 8=0"}));
    EXPECT_EQ(entities(), (Lines{"INSERT 8=0 2=B 10=0 20=0 41=1 42=1 50=0", "INSERT 8=0 2=A 10=1 20=1 41=2 42=2 50=180"}));
    // The marks live in the drawing's symbols and must be back at 0 after a run, because the next
    // run starts from the same symbols.
    for (ItemNode* node : {a, b}) EXPECT_EQ(static_cast<SymbolItem*>(node->data)->written, 0);
}

// INNER is placed one level down, in a group among OUTER's items, so the search for used symbols
// has to look into groups as well.
TEST_F(DxfEntitiesTest, SymbolsInsideGroupsOfSymbolsComeFirst) {
    ItemList inner_items = nullptr;
    line(&inner_items, 0, 0, 1, 0);
    ItemNode* inner = symbol("INNER", inner_items);
    ItemList members = nullptr;
    place(&members, inner);
    ItemList outer_items = nullptr;
    group(&outer_items, members);
    // OUTER is the list handle, so the walk reaches it before INNER.
    ItemNode* outer = symbol("OUTER", outer_items);
    place(&visible(), outer);
    EXPECT_EQ(block_names(blocks()), (Lines{"INNER", "OUTER"}));
}

TEST_F(DxfEntitiesTest, GroupMembersAreWrittenInPlace) {
    ItemList deeper = nullptr;
    line(&deeper, 0, 0, 9, 9);
    ItemList members = nullptr;
    line(&members, 0, 0, 1, 1);
    group(&members, deeper, 7);
    line(&members, 0, 0, 2, 2);
    line(&visible(), 0, 0, 5, 5);
    group(&visible(), members);
    group(&visible(), nullptr);
    EXPECT_EQ(entities(), (Lines{"LINE 8=0 6=0 62=1 10=0 20=0 11=5 21=5", "LINE 8=0 6=0 62=1 10=0 20=0 11=2 21=2",
                                 "LINE 8=0 6=0 62=1 10=0 20=0 11=1 21=1", "LINE 8=0 6=0 62=1 10=0 20=0 11=9 21=9"}));
}

TEST_F(DxfEntitiesTest, DeeplyNestedGroupsDoNotExhaustTheStack) {
    ItemList list = nullptr;
    line(&list, 0, 0, 1, 1);
    // At 300000 levels, a stack frame per level would be likely to overflow the stack.
    for (int depth = 0; depth < 300000; ++depth) {
        ItemList outer = nullptr;
        group(&outer, list);
        list = outer;
    }
    std::string text;
    StringSink sink(text);
    DxfOutput out(sink);
    // No registration has run before this direct call, so the line's pair gets its number, 1, when
    // it is met here.
    write_entity_list(out, list);
    out.flush();
    EXPECT_EQ(text.size(), (std::strlen("  0\nLINE\n  8\n1\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n")));
}

TEST_F(DxfEntitiesTest, SymbolsPlacingThemselvesEndTheWalk) {
    // LOOP places itself; P and Q place each other. Each BLOCK is written once.
    ItemList loop_items = nullptr;
    ItemNode* loop = symbol("LOOP");
    place(&loop_items, loop);
    // A symbol must exist before it can be placed, so the cycle is closed by setting its items
    // afterwards.
    static_cast<SymbolItem*>(loop->data)->items = loop_items;
    ItemNode* p = symbol("P");
    ItemNode* q = symbol("Q");
    ItemList p_items = nullptr;
    ItemList q_items = nullptr;
    place(&p_items, q);
    place(&q_items, p);
    static_cast<SymbolItem*>(p->data)->items = p_items;
    static_cast<SymbolItem*>(q->data)->items = q_items;
    place(&visible(), loop);
    place(&visible(), p);
    Lines names = block_names(blocks(2.1f));
    // In a cycle no order puts each block after what it places, so the order is left open and the
    // names are sorted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Lines{"LOOP", "P", "Q"}));
}

TEST_F(DxfEntitiesTest, LongChainsOfSymbolsAreWalkedWithoutRecursion) {
    ItemList items = nullptr;
    line(&items, 0, 0, 1, 1);
    ItemNode* previous = symbol("S0", items);
    // Symbol i places symbol i - 1 and the top of the chain is the handle, so the walk goes 200000
    // deep before S0 can be written.
    for (int i = 1; i < 200000; ++i) {
        ItemList placing = nullptr;
        place(&placing, previous);
        previous = symbol(("S" + std::to_string(i)).c_str(), placing);
    }
    place(&visible(), previous);
    Lines out = blocks();
    // A symbol gives three entries: BLOCK, one LINE or INSERT, and ENDBLK. The last BLOCK is
    // therefore third from the end.
    ASSERT_EQ(out.size(), 3u * 200000);
    EXPECT_EQ(out[0], "BLOCK 8=0 70=0 2=S0 10=0 20=0");
    EXPECT_EQ(out[out.size() - 3], "BLOCK 8=0 70=0 2=S199999 10=0 20=0");
}

// Names end at the first dot or at 39 characters and are compared without regard to case. A clash
// gets the lowest free suffix: after door, DOOR.OLD becomes DOOR_2 and Door becomes Door_3. The
// symbol really named DOOR_2 then clashes and turns into DOOR_2_2. A long name is shortened to 37
// characters so that _2 still fits.
TEST_F(DxfEntitiesTest, BlockNamesAreCutAndMadeUnique) {
    std::string long_name(45, 'N');
    std::string long_other = std::string(39, 'N') + ".SYM";
    const char* names[] = {"CHAIR.SYM", "door.sym", "DOOR.OLD", "Door", "DOOR_2", "DOOR", long_name.c_str(),
                           long_other.c_str(), "", ".X"};
    for (const char* name : names) place(&visible(), symbol(name));
    std::string n39(39, 'N');
    // Names are given in the order the BLOCKs are written, which starts at the list handle (.X).
    Lines expected = {"", "CHAIR", "door", "DOOR_2", "Door_3", "DOOR_2_2", "DOOR_4", n39, n39.substr(0, 37) + "_2",
                      "_2"};
    EXPECT_EQ(block_names(blocks()), expected);
    // Every INSERT uses its symbol's block name.
    Lines out = entities();
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0], "INSERT 8=0 2= 10=0 20=0 41=1 42=1 50=0");
    EXPECT_EQ(out[9], "INSERT 8=0 2=_2 10=0 20=0 41=1 42=1 50=0");
    EXPECT_EQ(out[1], "INSERT 8=0 2=CHAIR 10=0 20=0 41=1 42=1 50=0");
    EXPECT_EQ(out[3], "INSERT 8=0 2=DOOR_2 10=0 20=0 41=1 42=1 50=0");
    EXPECT_EQ(out[8], "INSERT 8=0 2=" + n39.substr(0, 37) + "_2 10=0 20=0 41=1 42=1 50=0");
}

// The buffer needs room for BLOCK_NAME_LENGTH characters and the closing zero. A null name gives
// an empty string, and a line end becomes one underscore per character, so a CR LF pair yields
// two.
TEST_F(DxfEntitiesTest, BlockNameOfStopsAtTheFirstDot) {
    char buffer[BLOCK_NAME_LENGTH + 1];
    block_name_of("A.B.C", buffer);
    EXPECT_STREQ(buffer, "A");
    block_name_of(std::string(60, 'x').c_str(), buffer);
    EXPECT_EQ(std::strlen(buffer), BLOCK_NAME_LENGTH);
    block_name_of(nullptr, buffer);
    EXPECT_STREQ(buffer, "");
    // A drawing file's names may hold line ends, which a DXF value line cannot.
    block_name_of("A\nB\rC\r\n.D", buffer);
    EXPECT_STREQ(buffer, "A_B_C__");
}

// Being in the symbol list is not enough to get a BLOCK; a placement has to lead to the symbol.
TEST_F(DxfEntitiesTest, UnusedSymbolsWriteNoBlockAndMarksAreCleared) {
    ItemNode* unused = symbol("LONELY");
    EXPECT_EQ(blocks(), Lines{});
    EXPECT_EQ(static_cast<SymbolItem*>(unused->data)->written, 0);
}

}  // namespace
