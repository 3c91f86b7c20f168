#include "dxfin/mtext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Lines = std::vector<std::string>;

TEST(MtextTest, PlainLinesDropTheFormatting) {
    struct Case {
        const char* formatted;
        Lines lines;
    };
    const Case cases[] = {
        {"one\\Ptwo", {"one", "two"}},
        {"one\\P", {"one"}},
        {"\\Pafter", {"", "after"}},
        {"{\\fArial|b1|i0|c0|p34;bold} and {\\H2.5x;big}", {"bold and big"}},
        {"\\C1;red\\c16711680;true \\W0.8;narrow \\Q15;slant \\T2;wide \\A1;mid", {"redtrue narrow slant wide mid"}},
        {"\\pxi-3,l3,t4;item", {"item"}},
        {"\\Lunder\\l \\Oover\\o \\Kstrike\\k", {"under over strike"}},
        {"1\\~000 \\\\ \\{x\\}", {"1 000 \\ {x}"}},
        {"\\S1/2; \\S+0.1^-0.2; \\S3#4;", {"1/2 +0.1^-0.2 3#4"}},
        {"\\S1\\/2/3;", {"1/2/3"}},
        {"a^Ib^Jc^ d^Me", {"a    b", "c^de"}},
        {"\\U+00B0 \\M+1A2B2 %%d", {"\\U+00B0 \\M+1A2B2 %%d"}},
        {"col\\Nnext\\Xalt", {"col", "next", "alt"}},
        {"\\Hunterminated", {}},
        {"trailing\\", {"trailing\\"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(mtext_plain_lines(c.formatted), c.lines) << c.formatted;
}

TEST(MtextTest, WidthsAreThoseOfTheUsualSansSerifFont) {
    // At a height of one cap height (718 thousandths of an em): a digit is 556, a space 278, an
    // i 222, a W 944, a character beyond ASCII an average 556.
    struct Case {
        const char* line;
        double width;
    };
    const Case cases[] = {{"0", 556}, {" ", 278}, {"i", 222}, {"W", 944}, {"\x82", 556}, {"10 W", 556 * 2 + 278 + 944}, {"", 0}};
    for (const Case& c : cases) EXPECT_NEAR(mtext_line_width(c.line, 718), c.width, 1e-9) << c.line;
    EXPECT_NEAR(mtext_line_width("0", 1.436), 1.112, 1e-12);
}

TEST(MtextTest, WrapBreaksAtSpacesWithinTheWidth) {
    // At this height a digit is 1 wide and a space 0.5.
    const double height = 718.0 / 556.0;
    struct Case {
        const char* line;
        double width;
        Lines lines;
    };
    const Case cases[] = {
        {"111 222 333 444", 6.5, {"111 222", "333 444"}},   // 6.5 fits two words exactly
        {"111 222 333 444", 6.4, {"111", "222", "333", "444"}},
        {"111111111 22", 4, {"111111111", "22"}},           // a longer word stands alone
        {"  11 22", 4.5, {"  11", "22"}},                   // leading spaces stay
        {"1  2", 2.9, {"1", "2"}},
        {"1  2", 3, {"1  2"}},
        {"unwrapped line", 0, {"unwrapped line"}},
        {"", 4, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_line(c.line, c.width, height), c.lines) << c.line << " / " << c.width;
}

TEST(MtextTest, AttachmentPlacesTheBlockOfLines) {
    // Two lines of 4 and 2 characters, height 1, character width 0.5, base lines 2 apart.
    struct Case {
        int attachment;
        char justification;
        double x0, y0, x1, y1;
    };
    const Case cases[] = {
        {1, 'L', 10, 19, 10, 17}, {2, 'C', 9, 19, 9.5, 17}, {3, 'R', 8, 19, 9, 17},
        {4, 'L', 10, 20.5, 10, 18.5}, {5, 'C', 9, 20.5, 9.5, 18.5}, {9, 'R', 8, 22, 9, 20},
        {0, 'L', 10, 19, 10, 17},  // outside 1 to 9: top left
    };
    for (const Case& c : cases) {
        MtextLayout layout{10, 20, 1, 0.5, 0, 2, c.attachment};
        auto places = mtext_line_places(layout, {4, 2});
        ASSERT_EQ(places.size(), 2u);
        EXPECT_EQ(mtext_justification(c.attachment), c.justification);
        EXPECT_NEAR(places[0].x, c.x0, 1e-12) << c.attachment;
        EXPECT_NEAR(places[0].y, c.y0, 1e-12) << c.attachment;
        EXPECT_NEAR(places[1].x, c.x1, 1e-12) << c.attachment;
        EXPECT_NEAR(places[1].y, c.y1, 1e-12) << c.attachment;
    }
    // Rotated a quarter turn, the lines run upwards and follow one another to the right.
    MtextLayout turned{0, 0, 1, 0.5, 3.141592653589793 / 2, 2, 1};
    auto places = mtext_line_places(turned, {4, 2});
    EXPECT_NEAR(places[0].x, 1, 1e-12);
    EXPECT_NEAR(places[0].y, 0, 1e-12);
    EXPECT_NEAR(places[1].x, 3, 1e-12);
    EXPECT_NEAR(places[1].y, 0, 1e-12);
}

}  // namespace
