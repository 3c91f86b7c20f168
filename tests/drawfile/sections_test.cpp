// Statistics, globals, view names and the range and layer name lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/pool.h"
#include "drawfile/binio.h"
#include "drawfile/drawfile_support.h"
#include "drawfile/fixture_drawings.h"
#include "drawfile/sections.h"

using namespace drawfile_test;

namespace {

// Gives the count, bytes and record size of one statistics row as a list, so that a single
// EXPECT_EQ checks all three. The row is used as an index without a check, so it must lie inside
// kinds.
std::vector<std::uint32_t> stats_row(int row) {
    const KindStats& k = drawing.stats.kinds[row];
    return {k.count, k.bytes, static_cast<std::uint32_t>(k.record_size)};
}

// A row's bytes are its fixed-size records plus the strings they own. The text "LMab\n" has five
// characters and a closing NUL, so row 3 expects 34 + 6 = 40 bytes while its record size stays 34.
// Row 6 shows that a kind without items still has its record size filled in.
TEST(FileStats, CountsRowsAndBytesPerKind) {
    reset_for_test();
    drawing_set_defaults();
    put_line(&drawing.store.visible_list, 0, 0, 1, 1);
    put_text(&drawing.store.visible_list, "LMab\n", {0, 0, 1, 1, 0, 0});
    compute_stats();
    EXPECT_EQ(stats_row(0), (std::vector<std::uint32_t>{1, 20, 20}));
    EXPECT_EQ(stats_row(3), (std::vector<std::uint32_t>{1, 40, 34}));
    EXPECT_EQ(stats_row(6), (std::vector<std::uint32_t>{0, 0, 34}));
    EXPECT_EQ(drawing.stats.total_count, 2u);
    EXPECT_EQ(drawing.stats.total_bytes, 60u);
}

// A symbol's own items count (used or not); a group's items do not; names and notes add their
// bytes.
TEST(FileStats, CountsSymbolItemsButNotGroupItems) {
    reset_for_test();
    drawing_set_defaults();
    ItemList symbol_items = nullptr;
    put_line(&symbol_items, 0, 0, 1, 1);
    put_text(&symbol_items, "LMx", {0, 0, 1, 1, 0, 0});
    ItemNode* s = put_symbol("S", symbol_items, {0, 0, 1, 1});
    put_symbol("U", nullptr, {0, 0, 0, 0});
    put_instance(&drawing.store.visible_list, s, {0, 0, 1, 1, 0, 0}, "ab");
    ItemList group_items = nullptr;
    put_line(&group_items, 0, 0, 2, 2);
    put_group(&drawing.store.group_list, "G", group_items);
    compute_stats();
    // This one line is the symbol's; counting the group's line as well would make it 2.
    EXPECT_EQ(stats_row(0), (std::vector<std::uint32_t>{1, 20, 20}));
    EXPECT_EQ(stats_row(3), (std::vector<std::uint32_t>{1, 38, 34}));
    // The instance and the group share row 5: 2 x 40 bytes of records, plus 2 for "S", 3 for "ab"
    // and 2 for "G", NULs included, make 87.
    EXPECT_EQ(stats_row(5), (std::vector<std::uint32_t>{2, 87, 40}));
    EXPECT_EQ(stats_row(6), (std::vector<std::uint32_t>{2, 72, 34}));
    EXPECT_EQ(drawing.stats.total_count, 6u);
    EXPECT_EQ(drawing.stats.total_bytes, 217u);
}

// The row is the lowest of bits 0 to 6 of the kind; bit 7 is no part of it, and a node with none
// of the seven bits is not counted.
TEST(FileStats, RowIsTheLowestKindBit) {
    reset_for_test();
    drawing_set_defaults();
    ItemList& visible = drawing.store.visible_list;
    // The first three nodes get the record that fits their lowest bit, because that bit decides
    // how the size is worked out: LINE with TEXT counts as a line of 20 bytes, MARKER with POLYGON
    // as a marker of 28, and 0x80 with TEXT and SYMBOL as a text of 34 + 4.
    LineItem line{};
    MarkerItem marker{};
    TextItem text{PLAIN, {}, 3, const_cast<char*>("LMa")};
    ASSERT_EQ(add_node(&visible, static_cast<ItemKind>(ITEM_LINE | ITEM_TEXT), &line), 1);
    ASSERT_EQ(add_node(&visible, static_cast<ItemKind>(ITEM_MARKER | ITEM_POLYGON), &marker), 1);
    ASSERT_EQ(add_node(&visible, static_cast<ItemKind>(0x80 | ITEM_TEXT | ITEM_SYMBOL), &text), 1);
    ASSERT_EQ(add_node(&visible, static_cast<ItemKind>(0x80), &line), 1);
    compute_stats();
    EXPECT_EQ(stats_row(0), (std::vector<std::uint32_t>{1, 20, 20}));
    EXPECT_EQ(stats_row(2), (std::vector<std::uint32_t>{1, 28, 28}));
    EXPECT_EQ(stats_row(3), (std::vector<std::uint32_t>{1, 38, 34}));
    EXPECT_EQ(stats_row(4), (std::vector<std::uint32_t>{0, 0, 16}));
    EXPECT_EQ(stats_row(6), (std::vector<std::uint32_t>{0, 0, 34}));
    EXPECT_EQ(drawing.stats.total_count, 3u);
    EXPECT_EQ(drawing.stats.total_bytes, 86u);
}

TEST(DrawingGlobalsSection, EachVersionsLayoutIsRead) {
    for (int version : {100, 200, 300}) {
        SCOPED_TRACE(version);
        ReadOutcome outcome = read_drawing_bytes(dwg("Drawing(version=" + std::to_string(version) + ", globals=" +
                                                     DISTINCT_GLOBALS + ", range_names=[(3, 'after')])"));
        EXPECT_EQ(outcome.console, ">>>> File version number is " + std::to_string(version) + ".\n");
        const DrawingGlobals& g = drawing.globals;
        EXPECT_EQ(g.current_color, 1);
        EXPECT_EQ(g.current_font, 5);
        EXPECT_EQ(g.byte_settings[0], 6);
        EXPECT_EQ(g.byte_settings[7], 13);
        EXPECT_STREQ(reinterpret_cast<const char*>(g.text_setting1), "first");
        EXPECT_STREQ(reinterpret_cast<const char*>(g.text_setting2), "second");
        EXPECT_EQ(g.table16[0], 20);
        EXPECT_EQ(g.table16[15], 35);
        EXPECT_EQ(g.short_settings[0], -10);
        EXPECT_EQ(g.short_settings[20], 10);
        EXPECT_EQ(g.text_top_offset(), 18.5f);
        EXPECT_EQ(g.float_settings[25], 25.5f);
        EXPECT_EQ(g.double_settings[10], 10.25);
        EXPECT_EQ(g.double_settings[11], 11.25);  // after the extra byte of versions 100 and 200
        EXPECT_EQ(g.double_settings[12], 12.25);
        EXPECT_EQ(g.more_float_settings[3], 103.0f);
        EXPECT_EQ(g.views[7].values[1], 7.5f);
        // Version 100 stores views 0 to 7, so view 15 is zero there, while view 7 above has its
        // file value in all three versions.
        EXPECT_EQ(g.views[15].values[2], version == 100 ? 0.0f : -15.0f);
        // What follows the globals is read from wherever they end, so a section length wrong by
        // even one byte would garble this entry.
        EXPECT_EQ(dump_names(drawing.range_names), "3=\"after\" ");
    }
}

TEST(DrawingGlobalsSection, Version100ClearsTheEightWindowsItDoesNotStore) {
    reset_for_test();
    // The 42 marks the view beforehand, so the 0 expected after the read shows that read_globals
    // cleared it.
    drawing.globals.views[12].values[0] = 42.0f;
    // Globals of version 100 start after the 42 + 52 + 216 bytes of preamble and header.
    const std::string bytes = dwg("Drawing(version=100, globals=" + std::string(DISTINCT_GLOBALS) + ").to_bytes()[310:]");
    with_reader_over(bytes, [](int fd) {
        HandleSource source(fd);
        FileReader in(source);
        // read_globals picks its layout by this state. No header is read in this test, so the
        // version has to be set by hand before the call.
        drawfile_state.format_version = 100;
        EXPECT_EQ(read_globals(in), 1);
        EXPECT_EQ(drawing.globals.views[12].values[0], 0.0f);
        EXPECT_EQ(drawing.globals.views[7].values[0], 7.0f);
        std::uint16_t after = 0;
        EXPECT_TRUE(in.u16(after));  // 552 bytes later: the empty range-name list
        EXPECT_EQ(after, 0);
    });
}

// A field the section ends in keeps the value it had; the fields before it take the file's.
TEST(DrawingGlobalsSection, FieldCutShortKeepsItsValue) {
    reset_for_test();
    drawing_set_defaults();
    // Seven bytes copy the word with its NUL. The cut below leaves 10 bytes of this field, enough
    // for all of "second" and its NUL, yet "before" must stay: a field is taken whole or not at
    // all.
    std::memcpy(drawing.globals.text_setting2, "before", 7);
    // 310 bytes of preamble and header, 84 of statistics; the second text setting starts at 77.
    const std::string bytes = dwg("Drawing(globals=" + std::string(DISTINCT_GLOBALS) + ").to_bytes()[394:394 + 77 + 10]");
    with_reader_over(bytes, [](int fd) {
        HandleSource source(fd);
        FileReader in(source);
        drawfile_state.format_version = 300;
        ConsoleCapture console;
        EXPECT_EQ(read_globals(in), 0);
        EXPECT_EQ(console.text(), "!!!! Fatal error reading file globals.\n");
    });
    const DrawingGlobals& g = drawing.globals;
    EXPECT_EQ(g.byte_settings[7], 13);
    EXPECT_STREQ(reinterpret_cast<const char*>(g.text_setting1), "first");
    EXPECT_STREQ(reinterpret_cast<const char*>(g.text_setting2), "before");
    // Fields behind the cut keep their defaults, 1 and 0.125, where the full section would have
    // given 20 and 18.5.
    EXPECT_EQ(g.table16[0], 1);
    EXPECT_EQ(g.text_top_offset(), 0.125f);
}

// Both files are built with the same sixteen names, three literal ones and v3 to v15. Version 300
// gives them back, the empty one as an empty string. Version 100 makes its own from the view
// number, padded to two columns, as in " View # 0" and " View #15".
TEST(ViewNamesSection, ReadFromTheFileOrMadeForVersion100) {
    const std::string names = "view_names=['Plan', '', 'Section A'] + ['v%d' % i for i in range(3, 16)]";
    ReadOutcome v300 = read_drawing_bytes(dwg("Drawing(version=300, " + names + ")"));
    EXPECT_EQ(v300.console, ">>>> File version number is 300.\n");
    EXPECT_STREQ(drawing.view_names[0], "Plan");
    EXPECT_STREQ(drawing.view_names[1], "");
    EXPECT_STREQ(drawing.view_names[15], "v15");

    ReadOutcome v100 = read_drawing_bytes(dwg("Drawing(version=100, " + names + ")"));
    EXPECT_EQ(v100.console, ">>>> File version number is 100.\n");
    EXPECT_STREQ(drawing.view_names[0], " View # 0");
    EXPECT_STREQ(drawing.view_names[15], " View #15");
}

TEST(ViewNamesSection, NamesTheFileLacksAreLeftOutAndWrittenEmpty) {
    // The file ends after two of the sixteen names: the others stay without a name, silently.
    const std::string bytes = dwg("b''.join(n.encode() + b'\\0' for n in ['A', 'B'])");
    reset_for_test();
    drawing_set_defaults();
    with_reader_over(bytes, [](int fd) {
        HandleSource source(fd);
        FileReader in(source);
        drawfile_state.format_version = 300;
        ConsoleCapture console;
        EXPECT_EQ(read_view_names(in), 1);
        EXPECT_EQ(console.text(), "");
    });
    EXPECT_STREQ(drawing.view_names[1], "B");
    // Null marks a name that was not in the file; a name that is there but empty is a string of
    // length 0.
    EXPECT_EQ(drawing.view_names[2], nullptr);

    const std::string path = scratch_path("views.bin");
    int fd = platform_file_open(path.c_str(), FILE_WRITE_BINARY_CREATE);
    {
        // The inner scope destroys the writer and the sink before the handle they write to is
        // closed and the file is read back.
        HandleSink sink(fd);
        FileWriter out(sink);
        EXPECT_EQ(write_view_names(out), 1);
    }
    platform_file_close(fd);
    // The two names take 4 bytes and the fourteen missing ones a lone NUL each, 18 in all, so the
    // file holds sixteen names again. The length 4 is passed because a std::string made from the
    // bare literal would stop at the first NUL.
    EXPECT_EQ(read_whole_file(path), std::string("A\0B\0", 4) + std::string(14, '\0'));
    std::remove(path.c_str());
}

// Version 100 makes its view names; without memory for one, that view is left without a name,
// the later ones keep theirs, and the section fails.
TEST(ViewNamesSection, Version100NameWithoutMemoryFailsTheSection) {
    reset_for_test();
    drawing_set_defaults();
    // The names are pool blocks that the drawing owns, so the default is freed before another
    // block takes its place. "former" then shows whether the read got as far as view 15.
    pool_free(drawing.view_names[15]);
    drawing.view_names[15] = pool_strdup("former");
    with_reader_over("", [](int fd) {
        HandleSource source(fd);
        FileReader in(source);
        drawfile_state.format_version = 100;
        memory_recovery_hook = [](std::uint16_t) { return 1; };
        // The names for views 0 to 2 still get their memory and the one for view 3 does not. The
        // section stops there: had it gone on with memory available, view 15 would read " View
        // #15".
        pool_fail_next_allocations(2, 3);
        ConsoleCapture console;
        EXPECT_EQ(read_view_names(in), 0);
        EXPECT_EQ(console.text(), "!!!! Out of memory.\n!!!! Fatal error reading views.\n");
    });
    EXPECT_STREQ(drawing.view_names[2], " View # 2");
    EXPECT_EQ(drawing.view_names[3], nullptr);
    EXPECT_STREQ(drawing.view_names[15], "former");
}

TEST(NameListSection, EntriesAndTheirFailures) {
    // The arguments of an entry run index, name, tag, byte count and raw name bytes, the last
    // three optional. In the failing cases the entries read before the failure stay in the list.
    const struct {
        const char* name;
        const char* entries;  // dwgfile NameEntry arguments; the list bytes follow from them
        // Adds the two zero bytes that end a list: a tag of 0 with no index, count or name after
        // it.
        bool terminated;
        const char* kept;
        // An empty string also means that the read must return 1; where messages are expected it
        // must return 0.
        const char* console;
    } cases[] = {
        {"an index given twice keeps its first place and the later name", "(5, 'a'), (2, 'b'), (5, 'c')", true,
         "5=\"c\" 2=\"b\" ", ""},
        {"any tag but 0 is an entry", "(4, 'x', 7), (1, 'y', -1)", true, "4=\"x\" 1=\"y\" ", ""},
        {"a name without NUL ends after its n bytes", "(6, '', 1, None, b'abc'), (7, 'd')", true,
         "6=\"abc\" 7=\"d\" ", ""},
        {"an entry of 0 bytes ends the list", "(1, 'a'), (2, '', 1, 0, b''), (3, 'c')", true, "1=\"a\" ",
         ">>>> Allocating 0 bytes of memory.\n!!!! Fatal error reading layers/ranges.\n"},
        {"a name longer than the rest of the file", "(1, 'a'), (2, '', 1, 60000, b'short')", false, "1=\"a\" ",
         "!!!! Fatal error reading layers/ranges.\n"},
        {"a list the file ends in", "(1, 'a'), (2, 'bb')", false, "1=\"a\" 2=\"bb\" ",
         "!!!! Fatal error reading layers/ranges.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = dwg("b''.join(NameEntry(*e).to_bytes() for e in [" + std::string(c.entries) +
                                      "]) + (b'\\0\\0' if " + (c.terminated ? "True" : "False") + " else b'')");
        reset_for_test();
        with_reader_over(bytes, [&](int fd) {
            HandleSource source(fd);
            FileReader in(source);
            ConsoleCapture console;
            // The reader gets the address of this head, so it can hand back the entries it has
            // even when it returns 0.
            NameEntry* list = nullptr;
            EXPECT_EQ(read_name_list(in, &list), c.console[0] == '\0' ? 1 : 0);
            EXPECT_EQ(console.text(), c.console);
            EXPECT_EQ(dump_names(list), c.kept);
        });
    }
}

TEST(NameListSection, WrittenWithTagIndexCountAndName) {
    reset_for_test();
    // Declared before the first entry, which points to it. Index 200 does not fit a signed byte,
    // so it shows that the index is written as an unsigned one.
    NameEntry second{pool_strdup("walls"), 200, nullptr};
    NameEntry first{pool_strdup("a"), 3, &second};
    const std::string path = scratch_path("names.bin");
    int fd = platform_file_open(path.c_str(), FILE_WRITE_BINARY_CREATE);
    {
        HandleSink sink(fd);
        FileWriter out(sink);
        EXPECT_EQ(write_name_list(out, &first), 1);
        EXPECT_EQ(write_name_list(out, nullptr), 1);
    }
    platform_file_close(fd);
    // An entry is a two-byte tag of 1, a one-byte index, a two-byte count that includes the NUL,
    // and the name: 7 bytes for index 3 and 11 for index 200 (0xc8). Two zero bytes end the list,
    // and the null list consists of just such a pair, so 7 + 11 + 2 + 2 = 22.
    EXPECT_EQ(read_whole_file(path), std::string("\1\0\3\2\0a\0\1\0\xc8\6\0walls\0\0\0\0\0", 22));
    std::remove(path.c_str());
}

}  // namespace
