// The drawing file's frame: the preamble with its logo and version, the header record, strings,
// and what the writer puts first.
#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "drawfile/binio.h"
#include "drawfile/drawfile_support.h"

using namespace drawfile_test;

namespace {

// The logo must match in all 32 bytes, its NUL included, or reading fails. After that the version
// field outranks the logo: 200 under the version-300 logo is read as 200 with a warning. An
// unknown number falls back to 100, and the logo is then compared with that, so 250 under the
// version-300 logo gives two warnings and under the version-100 logo one.
TEST(DrawingPreamble, LogoAndVersionDecideTheFormat) {
    const struct {
        const char* name;
        const char* preamble;  // dwgfile expression for the bytes
        int result;
        int version;
        const char* console;
    } cases[] = {
        {"version 100", "Drawing(version=100).to_bytes()[:42]", 1, 100, ">>>> File version number is 100.\n"},
        {"version 200", "Drawing(version=200).to_bytes()[:42]", 1, 200, ">>>> File version number is 200.\n"},
        {"version 300", "Drawing(version=300).to_bytes()[:42]", 1, 300, ">>>> File version number is 300.\n"},
        {"invalid version with the version-100 logo", "Drawing(version=100, version_field=250).to_bytes()[:42]", 1,
         100, "!!!! Invalid file version number (250).\n>>>> File version number is 100.\n"},
        {"invalid version with the version-300 logo", "Drawing(version=300, version_field=250).to_bytes()[:42]", 1,
         100,
         "!!!! Invalid file version number (250).\n!!!! Logo does not match file version number.\n"
         ">>>> File version number is 100.\n"},
        {"the version field is signed", "Drawing(version=100, version_field=-1).to_bytes()[:42]", 1, 100,
         "!!!! Invalid file version number (-1).\n>>>> File version number is 100.\n"},
        {"version-300 logo, version 200", "Drawing(version=300, version_field=200).to_bytes()[:42]", 1, 200,
         "!!!! Logo does not match file version number.\n>>>> File version number is 200.\n"},
        {"unknown logo", "Drawing(logo=b'Korvid 1 Vana-3 (555) 730-2265\\n').to_bytes()[:42]", 0, 0,
         "!!!! Invalid KorvidCAD drawing file.\n"},
        {"logo without its NUL", "Drawing(logo=LOGOS[300] + b'X').to_bytes()[:42]", 0, 0,
         "!!!! Invalid KorvidCAD drawing file.\n"},
        {"file shorter than 32 bytes", "Drawing(version=300).to_bytes()[:31]", 0, 0,
         "!!!! Invalid KorvidCAD drawing file.\n"},
        {"file ending in the spare bytes", "Drawing(version=200).to_bytes()[:40]", 0, 200,
         ">>>> File version number is 200.\n!!!! Fatal error reading file header.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the format version left by the row before, which could otherwise satisfy the
        // check below.
        reset_for_test();
        with_reader_over(dwg(c.preamble), [&](int fd) {
            HandleSource source(fd);
            FileReader in(source);
            ConsoleCapture console;
            EXPECT_EQ(read_preamble(in), c.result);
            EXPECT_EQ(console.text(), c.console);
            // A version of 0 marks the rows refused at the logo, where no format is chosen. The
            // file that ends in the spare bytes fails as well but still expects 200, because the
            // version is settled before those bytes are read.
            if (c.version != 0) {
                EXPECT_EQ(drawfile_state.format_version, c.version);
            }
        });
    }
}

TEST(DrawingHeader, Version200StoresTheModifiedDayBeforeTheMonth) {
    for (int version : {100, 200, 300}) {
        SCOPED_TRACE(version);
        // Both dates have a day that would also pass as a month. Were the version-200 order
        // ignored, 12 March would come back as month 12, day 3, with nothing else to reveal it.
        // The creation date is checked beside it because its order does not change with the
        // version.
        ReadOutcome outcome = read_drawing_bytes(
            dwg("Drawing(version=" + std::to_string(version) +
                ", created=(1987, 4, 9, 8, 7, 6), modified=(1989, 3, 12, 17, 5, 1), product_name='Prod',"
                " program_name='Prog', company_name='Co', version_text='2.0')"));
        EXPECT_EQ(outcome.console, ">>>> File version number is " + std::to_string(version) + ".\n");
        const HeaderRecord& h = drawing.header;
        EXPECT_STREQ(h.product_name, "Prod");
        EXPECT_STREQ(h.program_name, "Prog");
        EXPECT_STREQ(h.company_name, "Co");
        EXPECT_STREQ(h.version_text, "2.0");
        const DrawingDate c = h.created;
        const DrawingDate m = h.modified;
        // Comparing whole vectors makes a failure print all six fields together, so swapped ones
        // are easy to spot.
        EXPECT_EQ(std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}),
                  std::vector<int>({1987, 4, 9, 8, 7, 6}));
        EXPECT_EQ(std::vector<int>({m.year, m.month, m.day, m.hour, m.minute, m.second}),
                  std::vector<int>({1989, 3, 12, 17, 5, 1}));
    }
}

TEST(DrawingHeader, SheetSetupIsCarriedByteForByte) {
    ReadOutcome outcome = read_drawing_bytes(dwg("Drawing(sheet=bytes(range(52)))"));
    EXPECT_EQ(outcome.console, ">>>> File version number is 300.\n");
    // Each byte equals its own index, so a shift by even one position fails.
    for (int i = 0; i < 52; ++i) EXPECT_EQ(drawing.sheet.bytes[i], i);
}

TEST(DrawingStrings, LongStringsKeep4096CharactersAndAreReadToTheirEnd) {
    // The name has 5004 characters, of which 4096 are kept and 908 dropped. The line after it
    // proves that the dropped ones were still consumed: left unread, they would be taken for the
    // records that follow.
    ReadOutcome outcome = read_drawing_bytes(dwg("Drawing(store_name='n' * 5000 + 'TAIL', visible=[Line(0, 0, 1, 1)])"));
    EXPECT_EQ(outcome.console, ">>>> File version number is 300.\n");
    EXPECT_EQ(std::string(drawing.store.store_name), std::string(4096, 'n'));
    ASSERT_NE(drawing.store.visible_list, nullptr);
    EXPECT_EQ(node_kind(drawing.store.visible_list), ITEM_LINE);
}

TEST(DrawingWriter, WritesTheVersion300PreambleAndTheModifiedDate) {
    reset_for_test();
    drawing_set_defaults();
    DrawingDate before{};
    // The clock may pass into a new minute during the write, so the time is taken on both sides of
    // it and the file's date has to match one of the two down to the minute.
    stamp_date_time(before);
    const std::string bytes = write_drawing_bytes();
    DrawingDate after{};
    stamp_date_time(after);
    ASSERT_GE(bytes.size(), CLOCK_END);
    // The literal has 31 characters, and the explicit length of 32 brings in its closing NUL,
    // which is part of the logo.
    EXPECT_EQ(bytes.substr(0, 32), std::string("Korvid 1 Vana-3 (555) 730-2264\n", 32));
    // Version 300 is 0x012C, stored low byte first as 2c 01. The length of 10 is needed because
    // the literal contains NULs.
    EXPECT_EQ(bytes.substr(32, 10), std::string("\x2c\x01\xd7\xa3\x40\x40\0\0\0\0", 10));
    const DrawingDate& m = drawing.header.modified;
    const bool same_as_before = m.year == before.year && m.month == before.month && m.day == before.day &&
                                m.hour == before.hour && m.minute == before.minute;
    const bool same_as_after = m.year == after.year && m.month == after.month && m.day == after.day &&
                               m.hour == after.hour && m.minute == after.minute;
    EXPECT_TRUE(same_as_before || same_as_after);
    // The modified date is written without seconds, which is why the comparisons above stop at the
    // minute.
    EXPECT_EQ(m.second, 0);
    const auto at = [&bytes](std::size_t offset) {
        return static_cast<int>(get_i16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset));
    };
    EXPECT_EQ(at(MODIFIED_START), m.year);
    // Version 300 puts the month before the day, so the month is the second 16-bit value and the
    // day the third.
    EXPECT_EQ(at(MODIFIED_START + 2), m.month);
    EXPECT_EQ(at(MODIFIED_START + 4), m.day);
}

// A drawing with nothing but the defaults, as the DXF side leaves it, is written exactly as the
// builder writes its default drawing: default records, globals of 679 bytes, sixteen view names,
// empty name lists and four empty item lists (each the 16-bit 0 alone).
TEST(DrawingWriter, DefaultDrawingMatchesTheBuilder) {
    reset_for_test();
    drawing_set_defaults();
    std::string written = write_drawing_bytes();
    std::string built = dwg("Drawing()");
    ASSERT_EQ(written.size(), built.size());
    // Both dates are blanked, 24 bytes in all, since the written file carries the time of this
    // run.
    written.replace(CLOCK_START, 24, 24, '\0');
    built.replace(CLOCK_START, 24, 24, '\0');
    EXPECT_EQ(written, built);
    // Pins the tail by itself, so that the writer and the builder cannot both be wrong in the same
    // way: four zero bytes, "First" with its NUL, and four empty lists of two bytes each, 4 + 6 +
    // 8 = 18.
    EXPECT_EQ(written.substr(written.size() - 18), std::string("\0\0\0\0First\0\0\0\0\0\0\0\0\0", 18));
}

}  // namespace
