/*
 * Pins down the values a freshly reset drawing holds, the font lookup tables and the date stamp.
 * The fixture resets the global drawing, and the tests then compare its sheet bytes, header texts
 * and settings with literal values; one test first runs drawing_set_defaults to fill in the names.
 * The date test works on a local record and the system clock, so it needs no fixture.
 */
#include "model/records.h"

#include <gtest/gtest.h>

#include <ctime>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
};

// Builds the value from the highest byte down, so the result depends on neither host byte order
// nor alignment: 00 00 88 41 becomes 0x41880000, which is 17.0.
float f32_at(const std::uint8_t* bytes, int offset) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = bits << 8 | bytes[offset + i];
    return std::bit_cast<float>(bits);
}

TEST_F(RecordsTest, SheetSetupDefaultBytes) {
    const std::uint8_t* b = drawing.sheet.bytes;
    const float head[] = {17.0f, 11.0f, 0.75f, 0.5f, 0.5f, 0.5f, 1.0f};
    // Seven floats fill bytes 0 to 27, a double takes 28 to 35, and four more floats start at 36.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f32_at(b, 4 * i), head[i]) << i;
    // Compared as raw bytes because offset 28 is not a multiple of 8. 1.0 is 0x3FF0000000000000,
    // stored low byte first.
    const std::uint8_t one_as_double[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(b + 28, one_as_double, 8), 0);
    const float tail[] = {-7.75f, -5.0f, 8.0f, 5.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f32_at(b, 36 + 4 * i), tail[i]) << i;
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[3], 0x41);  // 17.0 little-endian: 00 00 88 41
}

TEST_F(RecordsTest, HeaderAndGlobalsDefaults) {
    struct Text {
        const char* field;
        std::size_t size;
        const char* expected;
    };
    const Text texts[] = {
        {drawing.header.product_name, sizeof drawing.header.product_name, "KorvidCAD Zenta"},
        {drawing.header.program_name, sizeof drawing.header.program_name, "DUXO Conversion"},
        {drawing.header.company_name, sizeof drawing.header.company_name, "Quenlor Tessalworks"},
        {drawing.header.version_text, sizeof drawing.header.version_text, "3.01"},
    };
    for (const Text& t : texts) {
        EXPECT_STREQ(t.field, t.expected);
        // Starts at the terminator, so leftover characters behind a shorter text would be caught
        // too.
        for (std::size_t i = std::strlen(t.expected); i < t.size; ++i) EXPECT_EQ(t.field[i], 0);
    }
    const DrawingGlobals& g = drawing.globals;
    EXPECT_EQ(g.current_color, 1);
    EXPECT_EQ(g.current_font, 0);
    EXPECT_EQ(g.byte_settings[0], 76);
    EXPECT_EQ(g.byte_settings[1], 12);
    EXPECT_EQ(g.byte_settings[4], 1);
    EXPECT_EQ(g.table16[7], 1);
    EXPECT_EQ(g.table16[15], 1);
    EXPECT_EQ(g.short_settings[13], 12);
    EXPECT_EQ(g.short_settings[20], 1);
    EXPECT_EQ(g.text_top_offset(), 0.125f);
    EXPECT_EQ(g.line_style_scale(), 1.0f);
    // The f suffix matters: the double 0.3 differs from the stored float and an exact comparison
    // would fail.
    EXPECT_EQ(g.float_settings[6], 0.3f);
    EXPECT_EQ(g.double_settings[5], 0.7853981633974483);
    EXPECT_EQ(g.double_settings[8], 3.141592653589793);
    EXPECT_EQ(g.more_float_settings[2], 1.0f);
    EXPECT_EQ(drawing.store.visible_list, nullptr);
    EXPECT_EQ(drawing.range_names, nullptr);
}

TEST_F(RecordsTest, StartUpDefaultsNameViewsAndStore) {
    drawing_set_defaults();
    // The number is padded to two places, so 0 gives "# 0" and 15 gives "#15".
    EXPECT_STREQ(drawing.view_names[0], " View # 0");
    EXPECT_STREQ(drawing.view_names[9], " View # 9");
    EXPECT_STREQ(drawing.view_names[15], " View #15");
    EXPECT_STREQ(drawing.store.store_name, "First");
}

TEST_F(RecordsTest, FontTables) {
    struct Case {
        int font;
        float spacing, ratio;
    };
    // Fonts 12 to 15 are the wide ones. The rows for 11 and 16 fix both edges of that range, and
    // -1 and 255 show that out-of-range numbers get the ordinary values.
    const Case fonts[] = {{0, 1.5f, 0.6f},    {11, 1.5f, 0.6f},  {12, 1.5f, 0.875f}, {15, 1.5f, 0.875f},
                          {16, 1.5f, 0.6f},   {18, 1.5f, 0.6f},  {19, 1.5f, 0.6f},   {255, 1.5f, 0.6f},
                          {-1, 1.5f, 0.6f}};
    for (const Case& c : fonts) {
        EXPECT_EQ(text_font(c.font).line_spacing, c.spacing) << c.font;
        EXPECT_EQ(text_font(c.font).width_ratio, c.ratio) << c.font;
    }
    struct Name {
        const char* file;
        int font;
    };
    // File names match by exact case; "Simplex" falls back to 12, as an unknown name does.
    const Name names[] = {{"txt", 12}, {"italic", 14}, {"simplex", 13}, {"complex", 15}, {"Simplex", 12}, {"", 12}};
    for (const Name& n : names) EXPECT_EQ(font_number_of_file(n.file), n.font) << n.file;
    struct Row {
        int font, row;
    };
    // The row is not the font number minus 12: 14 has row 1 and 13 has row 2. Fonts without a row
    // of their own use row 0.
    const Row rows[] = {{12, 0}, {14, 1}, {13, 2}, {15, 3}, {5, 0}, {0, 0}};
    for (const Row& r : rows) EXPECT_EQ(font_row_of_number(r.font), r.row) << r.font;
}

TEST(DrawingDateTest, DateStampHasTheClocksDateAndTimeAndZeroSeconds) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::time_t before = std::time(nullptr);
        DrawingDate date{};
        // A value no clock gives, so a stamp that left the seconds alone would show.
        date.second = 77;
        stamp_date_time(date);
        std::time_t after = std::time(nullptr);
        std::tm local{};
        localtime_r(&before, &local);
        // Compares whole minutes since the epoch. If they differ, the stamp may belong to either
        // minute, so the attempt is thrown away and repeated.
        if (before / 60 != after / 60) continue;  // the minute turned over while stamping
        EXPECT_EQ(date.year, local.tm_year + 1900);
        EXPECT_EQ(date.month, local.tm_mon + 1);
        EXPECT_EQ(date.day, local.tm_mday);
        EXPECT_EQ(date.hour, local.tm_hour);
        EXPECT_EQ(date.minute, local.tm_min);
        EXPECT_EQ(date.second, 0);
        return;
    }
    FAIL() << "the clock kept turning over a minute";
}

}  // namespace
