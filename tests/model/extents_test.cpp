/*
 * Checks bounding boxes of single items, text blocks and item lists against numbers worked out by
 * hand. A box starts inverted, from 1.0e38 down to -1.0e38, and adding points widens it, so a box
 * that is still inverted shows that an item contributed nothing. Tests of single items wrap a
 * record on the stack in a node, while the list tests build their lists with add_item around a
 * symbol prepared in SetUp. The tests change global state such as the drawing settings and the
 * memory recovery hook, so the fixture calls reset_for_test both before and after each test.
 */
#include "model/extents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "base/messages.h"
#include "base/pool.h"
#include "model/geometry.h"
#include "model/items.h"
#include "model/transform.h"
#include "support/test_support.h"

namespace {

class ExtentsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
};

Extents empty() {
    Extents e;
    extents_reset(e);
    return e;
}

// Wraps the record in a temporary node, so no list has to be built. The record is passed as void*,
// so the caller must make its type match the kind.
Extents of_item(ItemKind kind, void* record) {
    ItemNode node{};
    node.kind = kind;
    node.data = record;
    Extents e = empty();
    extents_add_item(&node, e);
    return e;
}

// For values that pass through sine and cosine: the exact result differs by rounding only.
constexpr float TRIG = 1e-6f;

// Compares exactly, with no tolerance. Results that carry rounding from sine and cosine need
// EXPECT_NEAR or EXPECT_FLOAT_EQ instead.
void expect_extents(const Extents& e, float min_x, float min_y, float max_x, float max_y) {
    EXPECT_EQ(e.min_x, min_x);
    EXPECT_EQ(e.min_y, min_y);
    EXPECT_EQ(e.max_x, max_x);
    EXPECT_EQ(e.max_y, max_y);
}

TEST_F(ExtentsTest, EmptyNullListAndSinglePoint) {
    Extents e = empty();
    expect_extents(e, 1.0e38f, 1.0e38f, -1.0e38f, -1.0e38f);
    // 1.0e38 has no exact float. This literal rounds to the same float as 1.0e38f, which pins the
    // stored start value.
    EXPECT_EQ(e.min_x, 9.9999997e37f);
    extents_add_list(nullptr, e);
    expect_extents(e, 1.0e38f, 1.0e38f, -1.0e38f, -1.0e38f);
    // The first point replaces both inverted limits at once, so minimum and maximum coincide.
    extents_add_point(Point{-1.5f, 2}, e);
    expect_extents(e, -1.5f, 2, -1.5f, 2);
    extents_add_point(Point{3, -4}, e);
    expect_extents(e, -1.5f, -4, 3, 2);
}

TEST_F(ExtentsTest, ArcsAddEndPointsAndAxisPointsInsideTheSweep) {
    const float TWO_PI_F = static_cast<float>(TWO_PI);
    struct Case {
        const char* what;
        float start, sweep;
    };
    // Centre (1, 2), radius 3.
    const Case only_ends[] = {{"short", 0.1f, 0.1f}, {"from axis", 0, 0.5f}, {"backwards", 0.6f, -0.5f}};
    // No axis direction lies strictly inside these sweeps. An arc that starts on an axis reaches
    // that point through its end point anyway. The expected box is built from arc_endpoints, so
    // the exact comparison holds in spite of the trigonometry.
    for (const Case& c : only_ends) {
        SCOPED_TRACE(c.what);
        ArcItem arc{{}, 1, 2, 3, c.start, c.sweep};
        Point s;
        Point t;
        arc_endpoints(arc, s, t);
        expect_extents(of_item(ITEM_ARC, &arc), std::fmin(s.x, t.x), std::fmin(s.y, t.y), std::fmax(s.x, t.x),
                       std::fmax(s.y, t.y));
    }
    const Case full[] = {{"full turn", 0, TWO_PI_F}, {"more than a turn", 0, TWO_PI_F + 0.5f},
                         {"full turn from pi/4", 0.785f, TWO_PI_F}, {"full turn backwards", 2, -TWO_PI_F}};
    for (const Case& c : full) {
        SCOPED_TRACE(c.what);
        ArcItem arc{{}, 1, 2, 3, c.start, c.sweep};
        // A full turn gives centre plus and minus radius, 1 - 3 = -2 to 1 + 3 = 4 and 2 - 3 = -1
        // to 2 + 3 = 5, wherever it starts and whichever way it runs.
        expect_extents(of_item(ITEM_ARC, &arc), -2, -1, 4, 5);
    }
    // A quarter from pi/4 to 3 pi/4 reaches up to the top axis point only.
    ArcItem quarter{{}, 1, 2, 3, 0.785398f, 1.570796f};
    Extents e = of_item(ITEM_ARC, &quarter);
    EXPECT_EQ(e.max_y, 5);
    // Both ends lie at y = 2 + 3 * 0.707, about 4.12. A lower minimum would mean that another axis
    // point or the centre had been added.
    EXPECT_GT(e.min_y, 4);
    // The same arc given with a negative sweep from its other end.
    ArcItem reversed{{}, 1, 2, 3, 0.785398f + 1.570796f, -1.570796f};
    Extents r = of_item(ITEM_ARC, &reversed);
    EXPECT_EQ(r.max_y, 5);
    EXPECT_FLOAT_EQ(r.min_x, e.min_x);
    EXPECT_FLOAT_EQ(r.max_x, e.max_x);
}

TEST_F(ExtentsTest, MarkersPolygonsAndLines) {
    MarkerItem marker{{}, {4, 5, 10, 10, 0, 0}};
    expect_extents(of_item(ITEM_MARKER, &marker), 4, 5, 4, 5);  // the size is not considered

    // With no points the polygon must leave the box inverted.
    PolygonItem none{};
    expect_extents(of_item(ITEM_POLYGON, &none), 1.0e38f, 1.0e38f, -1.0e38f, -1.0e38f);
    Point points[] = {{0, 1}, {-2, 3}, {5, -1}};
    PolygonItem polygon{};
    polygon.point_count = 3;
    polygon.points = points;
    expect_extents(of_item(ITEM_POLYGON, &polygon), -2, -1, 5, 3);

    LineItem line{{}, 3, -1, -2, 7};
    expect_extents(of_item(ITEM_LINE, &line), -2, -1, 3, 7);

    // A symbol definition adds nothing by itself; its box counts only through an instance that
    // places it.
    SymbolItem symbol{};
    expect_extents(of_item(ITEM_SYMBOL, &symbol), 1.0e38f, 1.0e38f, -1.0e38f, -1.0e38f);
}

TEST_F(ExtentsTest, TextLinesAndMeasures) {
    struct Case {
        const char* text;
        int lengths[4];  // then 0
    };
    // A length of 0 marks the end of the text, so an empty line has to be reported as one space of
    // length 1. A newline at the very end starts no further line: "ab\n" gives 2 and then 0.
    const Case cases[] = {
        {"ab\ncdef", {2, 4, 0, 0}},
        {"ab\r\ncd", {2, 1, 2, 0}},  // CR LF gives an extra one-space line
        {"\n\nx", {1, 1, 1, 0}},
        {"ab\n", {2, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        char line[TEXT_LINE_BUFFER_SIZE];
        for (int expected : c.lengths) {
            int got = text_next_line(cursor, line);
            EXPECT_EQ(got, expected);
            if (got == 0) break;
            EXPECT_EQ(std::string(line).size(), static_cast<std::size_t>(got));
        }
    }
    const char* cursor = "\r";
    char line[TEXT_LINE_BUFFER_SIZE];
    EXPECT_EQ(text_next_line(cursor, line), 1);
    EXPECT_STREQ(line, " ");

    // The first two characters are the justification prefix and are not measured, so the first
    // line is "ab", 2 * 0.1 wide.
    TextMeasure m = text_measure("LMab\r\ncd", 0.1, 0.2);
    EXPECT_EQ(m.first_width, 2 * 0.1);
    EXPECT_EQ(m.widest_width, 2 * 0.1);
    EXPECT_DOUBLE_EQ(m.height, 0.8);  // three lines: 0.2 + 1.5 * 2 * 0.2

    m = text_measure("LMabc", 0, 0.2);  // no width, no height
    EXPECT_EQ(m.widest_width, 0);
    EXPECT_EQ(m.height, 0);
    // Text with nothing after the prefix, or shorter than the prefix, measures zero even with
    // character sizes of 1.
    for (const char* blank : {"LM", "L", ""}) {
        m = text_measure(blank, 1, 1);
        EXPECT_EQ(m.first_width, 0);
        EXPECT_EQ(m.height, 0);
    }
}

TEST_F(ExtentsTest, LongLinesAreMeasuredByTheirCount) {
    std::string text = "LM" + std::string(300, 'x') + "\n" + std::string(140, 'y');
    const char* cursor = text.c_str() + 2;
    char line[TEXT_LINE_BUFFER_SIZE];
    // The returned count is the true line length, while the buffer keeps only what fits before its
    // terminator. The next call must start at the 140 characters after the newline, not in the
    // unread rest of the long line.
    EXPECT_EQ(text_next_line(cursor, line), 300);
    EXPECT_EQ(std::string(line), std::string(TEXT_LINE_BUFFER_SIZE - 1, 'x'));
    EXPECT_EQ(text_next_line(cursor, line), 140);
    EXPECT_EQ(text_next_line(cursor, line), 0);
    TextMeasure m = text_measure(text.c_str(), 0.5, 1);
    // 300 characters * 0.5 = 150, so the width comes from the full count and not from the cut copy
    // in the buffer.
    EXPECT_EQ(m.first_width, 150);
    EXPECT_EQ(m.widest_width, 150);
}

Extents of_text(const char* text, Placement place) {
    TextItem item{};
    item.place = place;
    item.text = const_cast<char*>(text);
    return of_item(ITEM_TEXT, &item);
}

TEST_F(ExtentsTest, TextBoxesByJustification) {
    struct Case {
        const char* text;
        Placement place;
        float min_x, min_y, max_x, max_y;
    };
    // The top edge is y + 0.125 whatever the character height: 2 + 0.125 = 2.125, less 0.2 gives
    // 1.925. Justification shifts by the width of the first line, not the widest. For "ab" over
    // "cdef" at x = 10, centring starts at 10 - 2 / 2 = 9 and right alignment at 10 - 2 = 8, and
    // both boxes then run 4 to the right for "cdef".
    const Case cases[] = {
        {"LMabc", {1, 2, 0.1f, 0.2f, 0, 0}, 1, 1.925f, 1.3f, 2.125f},
        {"CMab\ncdef", {10, 0, 1, 1, 0, 0}, 9, -2.375f, 13, 0.125f},
        {"RMab\ncdef", {10, 0, 1, 1, 0, 0}, 8, -2.375f, 12, 0.125f},
        {"XMab\ncdef", {10, 0, 1, 1, 0, 0}, 10, -2.375f, 14, 0.125f},  // any other letter is left
        // CR LF: lines of 2, 1 and 4 characters, so three lines high (1 + 1.5 * 2 * 1).
        {"CMab\r\ncdef", {10, 0, 1, 1, 0, 0}, 9, -3.875f, 13, 0.125f},
        {"LMab\r\ncd", {0, 0, 1, 1, 0, 0}, 0, -3.875f, 2, 0.125f},
        {"LM", {3, 4, 1, 1, 0, 0}, 3, 4.125f, 3, 4.125f},
        {"CM", {3, 4, 1, 1, 0, 0}, 3, 4.125f, 3, 4.125f},
        {"RM", {3, 4, 1, 1, 0.5f, 0}, 3, 4.125f, 3, 4.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expect_extents(of_text(c.text, c.place), c.min_x, c.min_y, c.max_x, c.max_y);
    }
}

TEST_F(ExtentsTest, RotatedTextBoxTurnsAboutItsLowerLeftCorner) {
    // L = 1, T = 2.125, R = 3, B = 1.125: w = 2, v = 1.
    TextItem item{};
    item.place = Placement{1, 2, 1, 1, static_cast<float>(HALF_PI), 0};
    item.text = const_cast<char*>("LMab");
    Point top_left;
    Point bottom_right;
    // A quarter turn about (1, 1.125) sends the width 2 upwards and the height 1 to the left,
    // giving x from 0 to 1 and y from 1.125 to 3.125. The outputs are the corners of the upright
    // rectangle around the turned box, not the turned corners themselves.
    text_box(item, top_left, bottom_right);
    EXPECT_NEAR(top_left.x, 0, TRIG);  // L - v
    EXPECT_NEAR(bottom_right.x, 1, TRIG);
    EXPECT_NEAR(top_left.y, 3.125f, TRIG);  // B + w
    EXPECT_NEAR(bottom_right.y, 1.125f, TRIG);

    item.place.rotation = static_cast<float>(PI);
    text_box(item, top_left, bottom_right);
    EXPECT_NEAR(top_left.x, -1, TRIG);
    EXPECT_NEAR(bottom_right.x, 1, TRIG);
    EXPECT_NEAR(top_left.y, 1.125f, TRIG);
    EXPECT_NEAR(bottom_right.y, 0.125f, TRIG);
}

TEST_F(ExtentsTest, TextBoxesFollowTheDrawingGlobals) {
    // The offset replaces the 0.125 of the other tests, so the top is 0.5 and the bottom 0.5 - 1.
    // It stays in force for the second check, where three lines are 1 + 1.5 * 2 = 4 high and end
    // at 0.5 - 4 = -3.5.
    drawing.globals.float_settings[GLOBAL_TEXT_TOP_OFFSET] = 0.5f;
    expect_extents(of_text("LMab", {0, 0, 1, 1, 0, 0}), 0, -0.5f, 2, 0.5f);
    drawing.globals.current_font = 200;  // no row: lines spaced by 1.5 all the same
    expect_extents(of_text("LMa\nb\nc", {0, 0, 1, 1, 0, 0}), 0, -3.5f, 1, 0.5f);
}

// Provides one symbol, "box", whose items span (0, 0) to (2, 1). The expected boxes of its
// instances follow from that rectangle.
class ExtentsListTest : public ExtentsTest {
protected:
    ItemList symbols = nullptr;
    ItemNode* symbol_node = nullptr;

    void SetUp() override {
        // The base reset has to come first, before any item is added.
        ExtentsTest::SetUp();
        ItemList items = nullptr;
        LineItem diagonal{{}, 0, 0, 2, 1};
        ASSERT_EQ(add_item(&items, ITEM_LINE, &diagonal), 1);
        SymbolItem staged{};
        staged.items = items;
        staged.name = const_cast<char*>("box");
        // The symbol carries its own box, which must be filled from its items before the record is
        // added, because instances are bounded by that box.
        extents_reset(staged.box);
        extents_add_list(items, staged.box);
        ASSERT_EQ(add_item(&symbols, ITEM_SYMBOL, &staged), 1);
        symbol_node = symbols;
    }

    // Adds an instance of the symbol to the list. For an instance the third and fourth placement
    // values are scale factors, whereas for text they are the character width and height. A failed
    // ASSERT_EQ leaves only this helper, not the calling test.
    void place(ItemList& list, Placement at) {
        InstanceItem staged{};
        staged.attr.style = INSTANCE_SYMBOL;
        staged.place = at;
        staged.target = symbol_node;
        staged.name = const_cast<char*>("box");
        ASSERT_EQ(add_item(&list, ITEM_INSTANCE, &staged), 1);
    }
};

// Frees nothing and returns 1 whatever is asked of it.
int recover_nothing(std::uint16_t) { return 1; }

TEST_F(ExtentsListTest, SymbolInstancesAreBoundedByTheirMappedBox) {
    struct Case {
        const char* what;
        Placement at;
        float min_x, min_y, max_x, max_y;
    };
    const Case cases[] = {
        {"translated", {10, 20, 1, 1, 0, 0}, 10, 20, 12, 21},
        {"scaled", {1, 1, 2, 2, 0, 0}, 1, 1, 5, 3},
        {"mirrored", {0, 0, 1, -1, 0, 0}, 0, -1, 2, 0},
        {"negative x scale", {0, 0, -1, 1, 0, 0}, -2, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemList list = nullptr;
        place(list, c.at);
        Extents e = empty();
        extents_add_list(list, e);
        EXPECT_NEAR(e.min_x, c.min_x, TRIG);
        EXPECT_NEAR(e.min_y, c.min_y, TRIG);
        EXPECT_NEAR(e.max_x, c.max_x, TRIG);
        EXPECT_NEAR(e.max_y, c.max_y, TRIG);
        EXPECT_EQ(transform_pop(), 0);  // the stack is left as it was found
    }

    // Rotated: the rectangle around the rotated box, not around the items.
    ItemList list = nullptr;
    // The quarter turn maps the box corner (2, 1) to (10 - 1, 10 + 2) = (9, 12), hence x from 9 to
    // 10 and y from 10 to 12.
    place(list, Placement{10, 10, 1, 1, static_cast<float>(HALF_PI), 0});
    Extents e = empty();
    extents_add_list(list, e);
    EXPECT_NEAR(e.min_x, 9, TRIG);
    EXPECT_NEAR(e.max_x, 10, TRIG);
    EXPECT_NEAR(e.min_y, 10, TRIG);
    EXPECT_NEAR(e.max_y, 12, TRIG);
}

TEST_F(ExtentsListTest, FailedPushSkipsOnlyThatInstance) {
    ItemList list = nullptr;
    place(list, Placement{100, 100, 1, 1, 0, 0});
    LineItem line{{}, 0, 0, 1, 1};
    ASSERT_EQ(add_item(&list, ITEM_LINE, &line), 1);
    memory_recovery_hook = recover_nothing;
    // Armed only after the list is complete, so that the failures fall on extents_add_list. Had
    // the instance been counted, the box would reach (102, 101); the line alone gives 0 to 1.
    pool_fail_next_allocations(2);
    ConsoleCapture console;
    Extents e = empty();
    extents_add_list(list, e);
    expect_extents(e, 0, 0, 1, 1);
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n!!!! Out of memory\n");
}

TEST_F(ExtentsListTest, GroupsAddTheirOwnItemsUnmoved) {
    ItemList members = nullptr;
    LineItem line{{}, -5, -5, -4, -3};
    ASSERT_EQ(add_item(&members, ITEM_LINE, &line), 1);
    place(members, Placement{10, 20, 1, 1, 0, 0});
    InstanceItem group{};
    group.attr.style = 0;
    group.place = Placement{1000, 1000, 5, 5, 1, 0};  // not applied to group items
    group.target = members;
    ItemList list = nullptr;
    ASSERT_EQ(add_item(&list, ITEM_INSTANCE, &group), 1);
    Extents e = empty();
    extents_add_list(list, e);
    // The minimum comes from the group's line and the maximum from the symbol instance inside it,
    // at (10 + 2, 20 + 1). The instance's own placement still applies although the group's does
    // not.
    expect_extents(e, -5, -5, 12, 21);
}

TEST_F(ExtentsListTest, DeeplyNestedGroupsAreAllAdded) {
    ItemList list = nullptr;
    LineItem line{{}, -1, -2, 3, 4};
    ASSERT_EQ(add_item(&list, ITEM_LINE, &line), 1);
    for (int depth = 0; depth < 200000; ++depth) {
        InstanceItem group{};
        group.target = list;
        ItemList outer = nullptr;
        ASSERT_EQ(add_item(&outer, ITEM_INSTANCE, &group), 1);
        list = outer;
    }
    Extents e = empty();
    extents_add_list(list, e);
    expect_extents(e, -1, -2, 3, 4);
}

}  // namespace
