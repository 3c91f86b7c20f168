// The item store: every item kind in every version, the round trip through version 300, and the
// cases where reading or writing has to decide something.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "drawfile/binio.h"
#include "drawfile/drawfile_support.h"
#include "drawfile/fixture_drawings.h"
#include "drawfile/itemstore.h"

using namespace drawfile_test;

namespace {

// Dump expected after reading the version-300 file. Symbol boxes come back as stored here: DOOR
// keeps box(9,9,9,9) although its items span (0,0)-(1,1), so a reader that recomputed the box
// would fail the comparison. The first number after "uses" counts the instances placing the
// symbol. It is 1 for DOOR through the instance inside FRAME, and 1 for FRAME and EMPTY through
// the visible list.
const char* const EVERY_KIND_300 = R"(store "Sheet 1"
symbols:
  symbol "DOOR" note "leaf" box(9,9,9,9) uses 1/0 written 0 {
    line L0 C2 S0 (0,0)-(0,1)
    arc L0 C1 S1 c(0,0) r 1 start 0 sweep 1.5
  }
  symbol "FRAME" note - box(7,7,8,8) uses 1/0 written 0 {
    instance L0 C1 S2 @(2,0.5) scale(1,1) rot 0 slant 0 name "DOOR" note - -> "DOOR"
    line L0 C1 S0 (0,0)-(4,0)
  }
  symbol "EMPTY" note - box(1,2,3,4) uses 1/0 written 0 {
  }
visible:
  line L7 C3 S5 A9 (1,2)-(3,4)
  line L0 C1 S0 (1,0)-(1,5)
  line L0 C1 S63 (0,2)-(6,2)
  arc L2 C1 S0 c(5,5) r 2 start 1 sweep -3
  marker L0 C1 S2 @(5,6) scale(0.25,0.5) rot 0.75 slant 0.125
  text L0 C4 S14 @(1,1) scale(0.1,0.2) rot 0.5 slant 0.25 len 10 "LMHi\nthere"
  polygon L4 C1 S0 spare 1,2,3,4 flags 0x003b n 3 (0,0) (1,0) (1,1)
  instance L0 C1 S2 @(3,4) scale(2,3) rot 0.5 slant 0.25 name "FRAME" note "placed" -> "FRAME"
  instance L9 C1 S2 @(0,0) scale(1,1) rot 0 slant 0 name "EMPTY" note - -> "EMPTY"
groups:
  group L0 C1 S1 @(1,2) scale(1,1) rot 0 slant 0 name "G1" note "g" {
    line L0 C1 S0 (0,0)-(1,1)
    group L0 C1 S3 @(0,0) scale(1,1) rot 0 slant 0 name "inner" note - {
      text L0 C1 S0 @(0,0) scale(0.1,0.2) rot 0 slant 0 len 3 "RBx"
    }
  }
masked:
  marker L0 C1 S0 @(9,9) scale(1,1) rot 0 slant 0
)";

// Version 200: no instance notes, symbol boxes recomputed from their items (the empty symbol
// gets 0, 0, 0, 0).
const char* const EVERY_KIND_200 = R"(store "Sheet 1"
symbols:
  symbol "DOOR" note "leaf" box(0,0,1,1) uses 1/0 written 0 {
    line L0 C2 S0 (0,0)-(0,1)
    arc L0 C1 S1 c(0,0) r 1 start 0 sweep 1.5
  }
  symbol "FRAME" note - box(0,0,4,1.5) uses 1/0 written 0 {
    instance L0 C1 S2 @(2,0.5) scale(1,1) rot 0 slant 0 name "DOOR" note - -> "DOOR"
    line L0 C1 S0 (0,0)-(4,0)
  }
  symbol "EMPTY" note - box(0,0,0,0) uses 1/0 written 0 {
  }
visible:
  line L7 C3 S5 A9 (1,2)-(3,4)
  line L0 C1 S0 (1,0)-(1,5)
  line L0 C1 S63 (0,2)-(6,2)
  arc L2 C1 S0 c(5,5) r 2 start 1 sweep -3
  marker L0 C1 S2 @(5,6) scale(0.25,0.5) rot 0.75 slant 0.125
  text L0 C4 S14 @(1,1) scale(0.1,0.2) rot 0.5 slant 0.25 len 10 "LMHi\nthere"
  polygon L4 C1 S0 spare 1,2,3,4 flags 0x003b n 3 (0,0) (1,0) (1,1)
  instance L0 C1 S2 @(3,4) scale(2,3) rot 0.5 slant 0.25 name "FRAME" note - -> "FRAME"
  instance L9 C1 S2 @(0,0) scale(1,1) rot 0 slant 0 name "EMPTY" note - -> "EMPTY"
groups:
  group L0 C1 S1 @(1,2) scale(1,1) rot 0 slant 0 name "G1" note - {
    line L0 C1 S0 (0,0)-(1,1)
    group L0 C1 S3 @(0,0) scale(1,1) rot 0 slant 0 name "inner" note - {
      text L0 C1 S0 @(0,0) scale(0.1,0.2) rot 0 slant 0 len 3 "RBx"
    }
  }
masked:
  marker L0 C1 S0 @(9,9) scale(1,1) rot 0 slant 0
)";

// Version 100 besides: 16-byte placements (one size for both scales, no slant), text widths
// 0.6 times the stored size, no symbol notes.
const char* const EVERY_KIND_100 = R"(store "Sheet 1"
symbols:
  symbol "DOOR" note - box(0,0,1,1) uses 1/0 written 0 {
    line L0 C2 S0 (0,0)-(0,1)
    arc L0 C1 S1 c(0,0) r 1 start 0 sweep 1.5
  }
  symbol "FRAME" note - box(0,0,4,1.5) uses 1/0 written 0 {
    instance L0 C1 S2 @(2,0.5) scale(1,1) rot 0 slant 0 name "DOOR" note - -> "DOOR"
    line L0 C1 S0 (0,0)-(4,0)
  }
  symbol "EMPTY" note - box(0,0,0,0) uses 1/0 written 0 {
  }
visible:
  line L7 C3 S5 A9 (1,2)-(3,4)
  line L0 C1 S0 (1,0)-(1,5)
  line L0 C1 S63 (0,2)-(6,2)
  arc L2 C1 S0 c(5,5) r 2 start 1 sweep -3
  marker L0 C1 S2 @(5,6) scale(0.5,0.5) rot 0.75 slant 0
  text L0 C4 S14 @(1,1) scale(0.120000005,0.2) rot 0.5 slant 0 len 10 "LMHi\nthere"
  polygon L4 C1 S0 spare 1,2,3,4 flags 0x003b n 3 (0,0) (1,0) (1,1)
  instance L0 C1 S2 @(3,4) scale(3,3) rot 0.5 slant 0 name "FRAME" note - -> "FRAME"
  instance L9 C1 S2 @(0,0) scale(1,1) rot 0 slant 0 name "EMPTY" note - -> "EMPTY"
groups:
  group L0 C1 S1 @(1,2) scale(1,1) rot 0 slant 0 name "G1" note - {
    line L0 C1 S0 (0,0)-(1,1)
    group L0 C1 S3 @(0,0) scale(1,1) rot 0 slant 0 name "inner" note - {
      text L0 C1 S0 @(0,0) scale(0.120000005,0.2) rot 0 slant 0 len 3 "RBx"
    }
  }
masked:
  marker L0 C1 S0 @(9,9) scale(1,1) rot 0 slant 0
)";

// Reads the same drawing built in three versions and compares the whole store with that version's
// dump. The recomputed FRAME box of versions 100 and 200 shows that placed symbols count: its line
// spans (0,0)-(4,0), DOOR's box (0,0)-(1,1) placed at (2,0.5) covers (2,0.5)-(3,1.5), and together
// they give (0,0,4,1.5).
TEST(ItemStoreVersions, EveryKindIsReadItemByItem) {
    // In version 100 the single stored size comes back as both scales: the marker's (0.25,0.5)
    // becomes (0.5,0.5) and the FRAME instance's (2,3) becomes (3,3).
    const struct {
        int version;
        const char* expected;
    } cases[] = {{100, EVERY_KIND_100}, {200, EVERY_KIND_200}, {300, EVERY_KIND_300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The result lands in the global drawing, which the dumps below print. From the second
        // round on, the exact comparison also shows that nothing of the previous drawing stays
        // behind.
        ReadOutcome outcome = read_drawing_bytes(dwg("every_kind(" + std::to_string(c.version) + ")", EVERY_KIND_SETUP));
        EXPECT_EQ(outcome.result, 1);
        // The whole console text is compared, so an extra warning about any record fails the test
        // too.
        EXPECT_EQ(outcome.console, ">>>> File version number is " + std::to_string(c.version) + ".\n");
        EXPECT_EQ(dump_store(), c.expected);
        // Name tables are dumped as index and name with a space after each entry. They are
        // expected to be the same in the three versions, unlike the notes and placements.
        EXPECT_EQ(dump_names(drawing.range_names), "1=\"north\" ");
        EXPECT_EQ(dump_names(drawing.layer_names), "0=\"base\" 7=\"walls\" ");
    }
}

// Our writer stores a version-300 drawing byte for byte as the builder does (statistics, globals,
// names and every record), apart from the modified date it takes from the clock: every item kind,
// and drawing-level records whose fields all differ, so that none is written in another's place.
TEST(ItemStoreRoundTrip, WriterReproducesAVersion300File) {
    // The file is held as bytes because it is needed twice: as the input to read and as the output
    // the writer has to match.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"every item kind", dwg("every_kind(300)", EVERY_KIND_SETUP)},
        {"distinct drawing-level records", dwg(distinct_records_drawing())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutcome outcome = read_drawing_bytes(c.file);
        // Writing takes whatever the global drawing holds, so a failed read has to stop the test
        // here. Otherwise the comparison below would be about some other content.
        ASSERT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.console, ">>>> File version number is 300.\n");
        const std::string written = write_drawing_bytes();
        EXPECT_EQ(without_modified_date(written), without_modified_date(c.file));
    }
}

// A drawing made in memory the way the DXF conversion makes one: every kind, a symbol placing a
// symbol, a group, the masked list.
void build_every_kind_in_memory() {
    // Symbols are built from the inside out: an instance takes the node of the symbol it places,
    // so INNER must exist before OUTER's item list can refer to it.
    ItemList inner_items = nullptr;
    put_line(&inner_items, 0, 0, 0, 1);
    put_arc(&inner_items, 0, 0, 1, 0.5f, 3.0f, {2, 3, 1, 0});
    // The box is handed over by the caller and not derived from the items. Version 300 stores it,
    // so the value given here is the one expected back.
    ItemNode* inner = put_symbol("INNER", inner_items, {0, 0, 1, 1}, "inner note");
    ItemList outer_items = nullptr;
    put_instance(&outer_items, inner, {1, 2, 2, 2, 0.5f, 0}, "nested");
    put_polygon(&outer_items, {{0, 0}, {3, 0}, {3, 3}}, POLY_CLOSED);
    ItemNode* outer = put_symbol("OUTER", outer_items, {0, 0, 3, 3});

    // A reference to the store's own list handle. The put_ helpers update the handle they are
    // given, so a copy would leave the drawing without the new items.
    ItemList& visible = drawing.store.visible_list;
    // The three lines take the three forms the writer knows: diagonal, vertical (x is 5 at both
    // ends) and horizontal (y is 7 at both ends).
    put_line(&visible, 1, 2, 3, 4, {1, 2, 3, 0});
    put_line(&visible, 5, 0, 5, 9);
    put_line(&visible, 0, 7, 2.5f, 7);
    // A sweep of 6.2831855 is a full turn in radians, so the arc is a closed circle.
    put_arc(&visible, 1, 1, 0.5f, 0, 6.2831855f);
    put_marker(&visible, {4, 4, 0.5f, 0.5f, 0.25f, 0});
    // The first two characters, "CM", are the justification and belong to the stored text. The
    // line break inside has to survive the round trip as well.
    put_text(&visible, "CMTwo\nlines", {1, 1, 0.1f, 0.2f, 0.3f, 0.1f}, {0, 5, 13, 0});
    // The bits 0x00F0 are set besides the two named flags, so the round trip also shows that the
    // flag word is stored whole in version 300.
    put_polygon(&visible, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, POLY_FILLED | POLY_CLOSED | 0x00F0);
    put_instance(&visible, outer, {10, 10, 1, 1, 0, 0}, "top");
    // INNER is placed a second time, directly and not through OUTER. It still has to be written
    // once, and its use count has to come back as 2.
    put_instance(&visible, inner, {-1, -1, 0.5f, 0.5f, 0, 0});

    // A group holds its own item list, where an instance of a symbol points to a shared symbol
    // node. These items are therefore reached through the group alone.
    ItemList group_items = nullptr;
    put_line(&group_items, 0, 0, 1, 1);
    put_text(&group_items, "LBg", {0, 0, 0.1f, 0.2f, 0, 0});
    put_group(&drawing.store.group_list, "G", group_items, 1, {2, 3, 1, 1, 0, 0}, "group note");
    put_marker(&drawing.store.masked_list, {7, 7, 1, 2, 0, 0});
}

// Goes from memory to bytes, back to memory and to bytes again. The dump includes use counts, so
// those kept while building must equal those the reader works out from the instances. The second
// write then catches differences the dump does not print.
TEST(ItemStoreRoundTrip, DrawingReadsBackEqualAndWritesTheSameBytes) {
    reset_for_test();
    drawing_set_defaults();
    build_every_kind_in_memory();
    // Taken before writing, because the writer marks symbols while it works and the dump prints
    // those marks after "written".
    const std::string before = dump_store();
    const std::string first = write_drawing_bytes();
    // Written marks are scratch: none is left set.
    EXPECT_EQ(dump_store(), before);

    // Reading replaces the drawing built above. From here on the dump and the second write
    // describe what came out of the file.
    ReadOutcome outcome = read_drawing_bytes(first);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.console, ">>>> File version number is 300.\n");
    EXPECT_EQ(dump_store(), before);
    EXPECT_EQ(without_modified_date(write_drawing_bytes()), without_modified_date(first));
}

// Bytes of one item as write_item stores it.
std::string item_bytes(ItemNode* node) {
    // The item goes through a real file because the writer works on a platform file handle. Only
    // the item itself is written, with its kind word in front and no list terminator behind it.
    const std::string path = scratch_path("item.bin");
    int fd = platform_file_open(path.c_str(), FILE_WRITE_BINARY_CREATE);
    {
        // The sink and the writer live in an inner block so that they are destroyed while the
        // handle is still open. Closing the file first would leave a writer that still had
        // something to do at its end without a file.
        HandleSink sink(fd);
        FileWriter out(sink);
        write_item(out, node);
    }
    platform_file_close(fd);
    std::string bytes = read_whole_file(path);
    // Each call uses the same scratch name, so the file is removed once its bytes are in memory.
    std::remove(path.c_str());
    return bytes;
}

// Gives two lower-case digits per byte in file order. Little-endian values therefore appear
// reversed: the float 1, 0x3f800000, reads "0000803f".
std::string hex(const std::string& bytes) {
    std::string out;
    // Two digits and the terminating NUL need three characters, so snprintf never has to cut a
    // byte's digits short.
    char pair[4];
    // The bytes are taken as unsigned char on purpose. Where char is signed, 0x80 would be widened
    // to a negative int and print as ffffff80, which the small buffer would cut to "fff".
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

// A line along an axis stores three coordinates instead of four and says so in the top bits of its
// style byte. Style 5 becomes 0x45 for vertical (x, y1, y2) and 0x85 for horizontal (x1, y, x2),
// while a diagonal line keeps 0x05. The vertical line from (1,0) to (1,5) thus stores 1, 0, 5 and
// takes 18 bytes instead of 22. The marker bits must not leak into the record in memory, nor come
// back as part of the style when the line is read.
TEST(ItemStoreWriting, LinesAreCompressedWhenVerticalOrHorizontal) {
    const struct {
        const char* name;
        float x1, y1, x2, y2;
        const char* bytes;  // kind word, attributes, coordinates
    } cases[] = {
        {"vertical", 1, 0, 1, 5, "0100" "00014500" "0000803f" "00000000" "0000a040"},
        {"horizontal", 0, 2, 6, 2, "0100" "00018500" "00000000" "00000040" "0000c040"},
        {"diagonal", 1, 2, 3, 4, "0100" "00010500" "0000803f" "00000040" "00004040" "00008040"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_for_test();
        ItemList list = nullptr;
        put_line(&list, c.x1, c.y1, c.x2, c.y2, {0, 1, 5, 0});
        // The list holds one item, so its handle is also the node of that item and can be passed
        // on directly.
        EXPECT_EQ(hex(item_bytes(list)), c.bytes);
        EXPECT_EQ(static_cast<LineItem*>(list->data)->attr.style, 5);  // the record keeps its style

        // A zero kind word ends a list, and two NUL bytes turn the single record into a complete
        // one. The count constructor is needed because a literal of NULs converted to std::string
        // would come out empty.
        std::string file = item_bytes(list) + std::string(2, '\0');
        ItemList back = nullptr;
        with_reader_over(file, [&](int fd) {
            HandleSource source(fd);
            FileReader in(source);
            // The version normally comes from the file header. There is none here, so the reader's
            // shared state has to be set by hand before the first record is read.
            drawfile_state.format_version = 300;
            // Reaching the terminator, and not an error, shows that the reader took exactly as
            // many coordinates as the writer stored. One too many would have eaten the terminator.
            EXPECT_EQ(read_item_list(in, &back, 0), ITEM_END_OF_LIST);
        });
        ASSERT_NE(back, nullptr);
        // Both lists are compared as dumps, which print all four coordinates. The one that was
        // left out therefore has to be filled in again from its twin at the other end.
        std::ostringstream out;
        dump_list(out, back, 0);
        std::ostringstream expected;
        dump_list(expected, list, 0);
        EXPECT_EQ(out.str(), expected.str());
    }
}

// A text starts with two justification letters. When nothing but spaces and line breaks follows
// them, writing cuts the text down to the letters: "LM   " is stored with length 2. As soon as
// something visible follows, the text stays whole, trailing space included, so "LM x " keeps its
// length of 5. A text shorter than the justification, such as "L", is left as it is. The stored
// length does not count the NUL behind the characters.
TEST(ItemStoreWriting, BlankTextsKeepOnlyTheirJustification) {
    const struct {
        const char* text;
        const char* bytes_after_placement;  // length and text bytes
        const char* kept;
    } cases[] = {
        {"LM   ", "0200" "4c4d00", "LM"},
        {"CB \n \n", "0200" "434200", "CB"},
        {"LM", "0200" "4c4d00", "LM"},
        {"LM x ", "0500" "4c4d20782000", "LM x "},
        {"L", "0100" "4c00", "L"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reset_for_test();
        ItemList list = nullptr;
        put_text(&list, c.text, {0, 0, 1, 1, 0, 0});
        const std::string bytes = item_bytes(list);
        // The text's length field starts at byte 30, after 2 bytes of kind word, 4 of attributes
        // and 24 of placement (six floats). The size is checked first because substr throws when
        // its start lies beyond the end.
        ASSERT_GT(bytes.size(), 30u);
        EXPECT_EQ(hex(bytes.substr(30)), c.bytes_after_placement);
        // After writing, the record in memory holds the shortened text and its new length too, so
        // memory and file agree. These checks have to follow the item_bytes call above.
        const auto* text = static_cast<const TextItem*>(list->data);
        EXPECT_STREQ(text->text, c.kept);
        EXPECT_EQ(text->length, std::strlen(c.kept));
    }
}

// The kind is the low seven bits of a node's kind byte. A node of no kind, or without a record,
// is reported and left out, kind word and all, so that the file stays readable behind it.
TEST(ItemStoreWriting, NodesOfNoKindAreReportedAndLeftOut) {
    reset_for_test();
    drawing_set_defaults();
    ItemList& visible = drawing.store.visible_list;
    put_line(&visible, 0, 0, 1, 1);
    LineItem two_kinds{PLAIN, 2, 2, 3, 3};
    // Two kind bits at once make no valid kind, even though each of them alone would be one.
    ASSERT_EQ(add_node(&visible, static_cast<ItemKind>(ITEM_LINE | ITEM_ARC), &two_kinds), 1);
    // The kind is valid here but there is no record behind it, so the writer must notice the null
    // before it looks at any field.
    ASSERT_EQ(add_node(&visible, ITEM_LINE, nullptr), 1);
    LineItem high_bit{PLAIN, 4, 4, 5, 5};
    // The bit above the low seven is not part of the kind. This node counts as an ordinary line
    // and has to be written without a message.
    ASSERT_EQ(add_node(&visible, static_cast<ItemKind>(0x80 | ITEM_LINE), &high_bit), 1);
    std::string bytes;
    {
        // The capture is confined to this block so that it has ended before read_drawing_bytes
        // collects the console output of the read.
        ConsoleCapture console;
        bytes = write_drawing_bytes();
        // Two messages for four nodes: one for the double kind and one for the missing record.
        EXPECT_EQ(console.text(),
                  "!!!! Attempting to write invalid item type.\n!!!! Attempting to write invalid item type.\n");
    }
    // A kind word left in the file for a dropped node would make the reader take the next record's
    // bytes for its fields. The clean console and the two remaining lines show that nothing of the
    // kind was written.
    ReadOutcome outcome = read_drawing_bytes(bytes);
    EXPECT_EQ(outcome.console, ">>>> File version number is 300.\n");
    EXPECT_EQ(dump_store(),
              "store \"First\"\nsymbols:\nvisible:\n  line L0 C1 S0 (0,0)-(1,1)\n  line L0 C1 S0 (4,4)-(5,5)\n"
              "groups:\nmasked:\n");
}

// The reader drops an instance whose symbol it has not met yet, so a symbol has to be written
// after those it places, whatever their order in memory. Here the list holds S, N, U and the file
// must hold N, S. U has no instance anywhere and is not written at all.
TEST(ItemStoreWriting, SymbolsFollowWhatTheyPlaceAndUnusedOnesAreLeftOut) {
    reset_for_test();
    drawing_set_defaults();
    // S places N, which is added after S; U is placed nowhere.
    SymbolItem s_staged{0, 0, {0, 0, 1, 1}, nullptr, const_cast<char*>("S"), nullptr, 0};
    // S is added with an empty item list, because the symbol it is going to place does not exist
    // yet. That is what puts the two in the wrong order for the file.
    ASSERT_EQ(add_item(&drawing.store.symbol_list, ITEM_SYMBOL, &s_staged), 1);
    // The handle is the node just added, since S is the list's single entry. It has to be fetched
    // now, before N and U are added.
    ItemNode* s = drawing.store.symbol_list;
    ItemList n_items = nullptr;
    put_line(&n_items, 0, 0, 1, 1);
    ItemNode* n = put_symbol("N", n_items, {0, 0, 1, 1});
    put_symbol("U", nullptr, {0, 0, 0, 0});
    // The item list is filled in through the record the node holds. The staged struct above served
    // just to create it.
    auto* s_record = static_cast<SymbolItem*>(s->data);
    put_instance(&s_record->items, n, {0, 0, 1, 1, 0, 0});
    put_instance(&drawing.store.visible_list, s, {5, 5, 1, 1, 0, 0});

    // Reading back is what shows the order, as the reader lists symbols in the order it finds them
    // in the file.
    ASSERT_EQ(read_drawing_bytes(write_drawing_bytes()).result, 1);
    EXPECT_EQ(dump_store(), R"(store "First"
symbols:
  symbol "N" note - box(0,0,1,1) uses 1/0 written 0 {
    line L0 C1 S0 (0,0)-(1,1)
  }
  symbol "S" note - box(0,0,1,1) uses 1/0 written 0 {
    instance L0 C1 S2 @(0,0) scale(1,1) rot 0 slant 0 name "N" note - -> "N"
  }
visible:
  instance L0 C1 S2 @(5,5) scale(1,1) rot 0 slant 0 name "S" note - -> "S"
groups:
masked:
)");
}

// Forty symbols, each placing the one before it twice: written once each, in order, without
// walking the 2^40 paths through them. A chain of 50000 (placing once) does not exhaust the stack.
TEST(ItemStoreWriting, SymbolChainsAreWrittenInLinearTime) {
    // The two chains stress different things. With 40 symbols and two placements each, a writer
    // that followed each placement anew would never finish. With 50000 symbols and one placement
    // each, a writer or reader that recursed once per symbol would need a very deep stack.
    const struct {
        int length;
        int placements;
    } chains[] = {{40, 2}, {50000, 1}};
    for (const auto& [length, placements] : chains) {
        SCOPED_TRACE(length);
        reset_for_test();
        drawing_set_defaults();
        // The symbol built in the previous round, which the next one places. It is null in the
        // first round, where a plain line ends the chain.
        ItemNode* previous = nullptr;
        std::vector<std::string> names;
        for (int i = 0; i < length; ++i) {
            ItemList items = nullptr;
            if (previous == nullptr) {
                put_line(&items, 0, 0, 1, 1);
            } else {
                for (int k = 0; k < placements; ++k) put_instance(&items, previous, {static_cast<float>(k), 0, 1, 1, 0, 0});
            }
            names.push_back("S" + std::to_string(i));
            previous = put_symbol(names.back().c_str(), items, {0, 0, 1, 1});
        }
        // The last symbol alone is placed in the drawing. The others are reached just through the
        // chain, so the writer has to follow it to the end to find that all of them are in use.
        put_instance(&drawing.store.visible_list, previous, {0, 0, 1, 1, 0, 0});
        ReadOutcome outcome = read_drawing_bytes(write_drawing_bytes());
        // No message about an undefined symbol means that each symbol stood in the file before the
        // one placing it.
        EXPECT_EQ(outcome.console, ">>>> File version number is 300.\n");
        int i = 0;
        bool in_order = true;
        // Compares each symbol's name with the one given at the same position when building, S0
        // first. The count checked after the walk catches symbols lost at the end.
        for_each_node(drawing.store.symbol_list, [&](ItemNode* node) {
            in_order = in_order && static_cast<SymbolItem*>(node->data)->name == names[static_cast<std::size_t>(i)];
            ++i;
        });
        EXPECT_EQ(i, length);
        EXPECT_TRUE(in_order);
    }
}

// A file and what reading it has to leave behind. The bytes are a std::string because drawing
// files contain NULs, which would end a C string early.
struct ReadCase {
    const char* name;
    std::string file;
    const char* console;  // after the version line
    const char* store;    // the store's dump; null when only the messages matter
};

// Runs each file through the whole reader. The result must be 1 in all cases: trouble inside the
// lists is reported on the console and shortens the store, but does not make the read as a whole
// fail.
void check_read_cases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutcome outcome = read_drawing_bytes(c.file);
        EXPECT_EQ(outcome.result, 1);
        // The version is taken from the reader's state after the read, so one table can mix files
        // of different versions.
        const std::string version_line = ">>>> File version number is " + std::to_string(drawfile_state.format_version) + ".\n";
        EXPECT_EQ(outcome.console, version_line + c.console);
        if (c.store != nullptr) {
            EXPECT_EQ(dump_store(), c.store);
        }
    }
}


// These are records the reader accepts in its own way and then goes on. Older polygons pack their
// flags in the high byte: 0x4000 becomes 0x0002, and 0xD3FF becomes 0x003b with nothing left of
// its low byte. A line with both compression bits set counts as horizontal, so (1,2) to (5,9)
// comes back as (1,2)-(5,2). A text takes one more byte after its length even if that is no NUL,
// which keeps the following record aligned.
TEST(ItemStoreReading, RecordsThatNeedADecision) {
    // In a symbol list, items of other kinds stay in the list but cannot be placed: the text "LMS"
    // does not satisfy an instance of that name. The 320-point polygon is there for its empty
    // console, next to the 400-point one that is refused in the failure cases below.
    check_read_cases({
        {"packed flags 0x4000 read as closed",
         dwg("Drawing(version=200, visible=[Polygon([(0, 0), (1, 1)], packed=0x4000)])"), "",
         "store \"First\"\nsymbols:\nvisible:\n  polygon L0 C1 S0 spare 0,0,0,0 flags 0x0002 n 2 (0,0) (1,1)\n"
         "groups:\nmasked:\n"},
        {"packed flags drop their low byte",
         dwg("Drawing(version=100, visible=[Polygon([(0, 0), (1, 1)], packed=0xD3FF)])"), "",
         "store \"First\"\nsymbols:\nvisible:\n  polygon L0 C1 S0 spare 0,0,0,0 flags 0x003b n 2 (0,0) (1,1)\n"
         "groups:\nmasked:\n"},
        {"version-300 flags are taken as stored",
         dwg("Drawing(version=300, visible=[Polygon([(0, 0), (1, 1)], flags=0xA5C3)])"), "",
         "store \"First\"\nsymbols:\nvisible:\n  polygon L0 C1 S0 spare 0,0,0,0 flags 0xa5c3 n 2 (0,0) (1,1)\n"
         "groups:\nmasked:\n"},
        {"version-100 text width is 0.6 of its size",
         dwg("Drawing(version=100, visible=[Text('LMa', 1, 2, scale_y=0.2)])"), "",
         "store \"First\"\nsymbols:\nvisible:\n"
         "  text L0 C1 S0 @(1,2) scale(0.120000005,0.2) rot 0 slant 0 len 3 \"LMa\"\ngroups:\nmasked:\n"},
        {"line mode 0xC0 reads as horizontal",
         dwg("Drawing(visible=[Line(1, 2, 5, 9, style=3, mode=0xC0)])"), "",
         "store \"First\"\nsymbols:\nvisible:\n  line L0 C1 S3 (1,2)-(5,2)\ngroups:\nmasked:\n"},
        {"zero-length line dropped",
         dwg("Drawing(visible=[Line(1, 2, 1, 2), Line(0, 0, 1, 0)])"), ">>>> Ignoring zero length line.\n",
         "store \"First\"\nsymbols:\nvisible:\n  line L0 C1 S0 (0,0)-(1,0)\ngroups:\nmasked:\n"},
        {"text without its NUL ends after L characters; the list goes on",
         dwg("Drawing(visible=[Text('LMabc', raw=b'LMabcX'), Line(0, 0, 1, 1)])"), "",
         "store \"First\"\nsymbols:\nvisible:\n"
         "  text L0 C1 S0 @(0,0) scale(0.1,0.2) rot 0 slant 0 len 5 \"LMabc\"\n"
         "  line L0 C1 S0 (0,0)-(1,1)\ngroups:\nmasked:\n"},
        {"symbol not defined is ignored and reading goes on",
         dwg("Drawing(visible=[Instance('GHOST'), Line(0, 0, 1, 1)])"),
         "!!!! Symbol \"GHOST\" not defined...ignoring it.\n",
         "store \"First\"\nsymbols:\nvisible:\n  line L0 C1 S0 (0,0)-(1,1)\ngroups:\nmasked:\n"},
        {"a symbol list holding another kind: kept, and no symbol to instances",
         dwg("Drawing(symbols=[Symbol('S'), Text('LMS'), Line(0, 0, 1, 1)], visible=[Instance('S'), Instance('LMS')])"),
         "!!!! Symbol \"LMS\" not defined...ignoring it.\n",
         "store \"First\"\nsymbols:\n  symbol \"S\" note - box(0,0,0,0) uses 1/0 written 0 {\n  }\n"
         "  text L0 C1 S0 @(0,0) scale(0.1,0.2) rot 0 slant 0 len 3 \"LMS\"\n  line L0 C1 S0 (0,0)-(1,1)\n"
         "visible:\n  instance L0 C1 S2 @(0,0) scale(1,1) rot 0 slant 0 name \"S\" note - -> \"S\"\ngroups:\nmasked:\n"},
        {"a polygon of exactly 320 points is kept",
         dwg("Drawing(visible=[Polygon([(i, 0) for i in range(320)])])"), "", nullptr},
    });
}

// The text has 2 + 4098 + 3 = 4103 characters. The first 4096 are kept, "LM" and 4094 times x,
// without a message. The other 7 must still be read past, or the line behind the text would be
// looked for in the middle of it.
TEST(ItemStoreReading, LongTextKeepsItsFirst4096Characters) {
    ReadOutcome outcome = read_drawing_bytes(dwg("Drawing(visible=[Text('LM' + 'x' * 4098 + 'END'), Line(0, 0, 1, 1)])"));
    EXPECT_EQ(outcome.console, ">>>> File version number is 300.\n");
    ItemList visible = drawing.store.visible_list;
    ASSERT_NE(visible, nullptr);
    // A list handle points to the last node, whose next is the first. With two items,
    // visible->next is therefore the text and visible itself the line.
    const auto* text = static_cast<const TextItem*>(visible->next->data);
    EXPECT_EQ(text->length, 4096);
    EXPECT_EQ(std::string(text->text), "LM" + std::string(4094, 'x'));
    EXPECT_EQ(node_kind(visible), ITEM_LINE);  // the record after it is read where it starts
}

// Unlike the decisions above, these errors end the list they occur in, the lists around it and the
// sections that follow, because the reader no longer knows where the next record starts. What was
// read before stays: a symbol or group holding the bad record is still added with its earlier
// items, but the visible and masked items after it are missing.
TEST(ItemStoreReading, FailuresEndEveryEnclosingList) {
    // A polygon without points fails as a memory error, since its request for 0 bytes yields
    // nothing. In the last case the note claims 0xffff bytes while 3 are left. The instance is not
    // added, so the symbol's use count stays at 0.
    check_read_cases({
        {"400-point polygon in the symbol list ends all lists",
         dwg("Drawing(symbols=[Symbol('A', [Line(0, 0, 1, 1), Polygon([(i, i) for i in range(400)]), "
             "Line(2, 2, 3, 3)]), Symbol('B')], visible=[Instance('A')], groups=[Group([])], masked=[Line(0, 0, 1, 1)])"),
         "!!!! Polygon has to many coords...ignoring them.\n!!!! Fatal error reading symbol list.\n",
         "store \"First\"\nsymbols:\n  symbol \"A\" note - box(0,0,0,0) uses 0/0 written 0 {\n"
         "    line L0 C1 S0 (0,0)-(1,1)\n  }\nvisible:\ngroups:\nmasked:\n"},
        {"0-point polygon",
         dwg("Drawing(visible=[Line(0, 0, 1, 1), Polygon([]), Line(2, 2, 3, 3)], masked=[Line(0, 0, 1, 1)])"),
         ">>>> Allocating 0 bytes of memory.\n!!!! Not enough memory for polygon coords...ignoring them.\n"
         "!!!! Fatal error reading visible list.\n",
         "store \"First\"\nsymbols:\nvisible:\n  line L0 C1 S0 (0,0)-(1,1)\ngroups:\nmasked:\n"},
        {"a kind word that is no kind, inside a group",
         dwg("Drawing(groups=[Group([Line(0, 0, 1, 1), Raw(b'\\x03\\x00'), Line(2, 2, 3, 3)], name='G'), "
             "Line(5, 5, 6, 6)])"),
         "!!!! Drawing load read error.\n!!!! Fatal error reading group list.\n",
         "store \"First\"\nsymbols:\nvisible:\ngroups:\n"
         "  group L0 C1 S1 @(0,0) scale(1,1) rot 0 slant 0 name \"G\" note - {\n"
         "    line L0 C1 S0 (0,0)-(1,1)\n  }\nmasked:\n"},
        {"a note longer than the rest of the file",
         dwg("Drawing(symbols=[Symbol('S')], visible=[Line(0, 0, 1, 1), "
             "Raw(b'\\x20\\x00' + bytes([0, 1, 2, 0]) + bytes(24) + b'S\\0' + b'\\xff\\xff' + b'abc')])"),
         "!!!! Fatal error reading visible list.\n",
         "store \"First\"\nsymbols:\n  symbol \"S\" note - box(0,0,0,0) uses 0/0 written 0 {\n  }\n"
         "visible:\n  line L0 C1 S0 (0,0)-(1,1)\ngroups:\nmasked:\n"},
    });
}

// A record the file ends in is not added, however much of it is there: a field that gets only
// part of its bytes is a failed read, not a value made up of what arrived. The items before it
// stay, and a symbol holding the cut record keeps the items read before it.
TEST(ItemStoreReading, RecordsCutShortAreNotAdded) {
    // Python run before each expression. cut_in looks for the first place where the value's four
    // little-endian bytes occur and keeps that many bytes from there. The value 1234.5 is used
    // because it stands out from the small coordinates around it.
    const std::string setup =
        "import struct\n"
        "def cut_in(drawing, value, keep):\n"
        "    data = drawing.to_bytes()\n"
        "    return data[:data.index(struct.pack('<f', value)) + keep]\n";
    // The outcome shared by the cases that cut the visible list: the first line is complete and
    // stays, the cut record leaves no trace.
    const char* const line_before = "store \"First\"\nsymbols:\nvisible:\n  line L0 C1 S0 (0,0)-(1,1)\ngroups:\nmasked:\n";
    // The last argument says how much of the file is kept from the start of 1234.5. With 3, a
    // coordinate lacks its last byte. With 6, the polygon has the point's x and half of its y. The
    // symbol case differs in its outcome, as the symbol itself is kept around its one complete
    // line.
    check_read_cases({
        {"a line ending 3 bytes into its last coordinate",
         dwg("cut_in(Drawing(visible=[Line(0, 0, 1, 1), Line(2, 2, 3, 1234.5)]), 1234.5, 3)", setup),
         "!!!! Fatal error reading visible list.\n", line_before},
        {"an arc ending 1 byte into its sweep",
         dwg("cut_in(Drawing(visible=[Line(0, 0, 1, 1), Arc(5, 5, 1, 0, 1234.5)]), 1234.5, 1)", setup),
         "!!!! Fatal error reading visible list.\n", line_before},
        {"a polygon ending inside its points",
         dwg("cut_in(Drawing(visible=[Line(0, 0, 1, 1), Polygon([(0, 0), (1234.5, 1), (2, 2)])]), 1234.5, 6)", setup),
         "!!!! Fatal error reading visible list.\n", line_before},
        {"a version-100 marker ending inside its rotation",
         dwg("cut_in(Drawing(version=100, visible=[Line(0, 0, 1, 1), Marker(1, 2, 0.5, rotation=1234.5)]), 1234.5, 2)",
             setup),
         "!!!! Fatal error reading visible list.\n", line_before},
        {"a text ending inside its characters",
         dwg("Drawing(visible=[Line(0, 0, 1, 1), Text('LMcut here')]).to_bytes()[:-12]"),
         "!!!! Fatal error reading visible list.\n", line_before},
        {"a line inside a symbol",
         dwg("cut_in(Drawing(symbols=[Symbol('S', [Line(0, 0, 1, 1), Line(2, 2, 3, 1234.5)])]), 1234.5, 2)", setup),
         "!!!! Fatal error reading symbol list.\n",
         "store \"First\"\nsymbols:\n  symbol \"S\" note - box(0,0,0,0) uses 0/0 written 0 {\n"
         "    line L0 C1 S0 (0,0)-(1,1)\n  }\nvisible:\ngroups:\nmasked:\n"},
    });
}

// Groups nested 1000 deep are read; one level more is a read error that ends every list.
TEST(ItemStoreReading, ListsNestDeeperThan1000LevelsOnlyAsAReadError) {
    // The masked line behind the groups tells whether reading went on after them: it has to be
    // there for 1000 levels and missing for 1001.
    ReadOutcome deep = read_drawing_bytes(
        dwg("Drawing(visible=[nested_groups(1000, 300, [Line(0, 0, 1, 1)])], masked=[Line(0, 0, 2, 2)])"));
    EXPECT_EQ(deep.console, ">>>> File version number is 300.\n");
    ItemList list = drawing.store.visible_list;
    int levels = 0;
    // Groups are instance nodes whose target is their item list. Each list here has a single item,
    // so the handle is that item, and following the targets goes down one level per step until the
    // line is reached.
    while (list != nullptr && node_kind(list) == ITEM_INSTANCE) {
        list = static_cast<InstanceItem*>(list->data)->target;
        ++levels;
    }
    EXPECT_EQ(levels, 1000);
    // The walk also ends on a null list, which would mean that the innermost line was lost. That
    // has to be ruled out before the node's kind is looked at.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(node_kind(list), ITEM_LINE);
    EXPECT_NE(drawing.store.masked_list, nullptr);

    ReadOutcome deeper = read_drawing_bytes(
        dwg("Drawing(visible=[nested_groups(1001, 300, [Line(0, 0, 1, 1)])], masked=[Line(0, 0, 2, 2)])"));
    EXPECT_EQ(deeper.console,
              ">>>> File version number is 300.\n!!!! Drawing load read error.\n!!!! Fatal error reading visible list.\n");
    EXPECT_EQ(drawing.store.masked_list, nullptr);
}

// A name the file cuts off: the item is not added and the list ends.
TEST(ItemStoreReading, NamesCutOffByTheEndOfTheFile) {
    // The cut goes by the first occurrence of a word. SYMA occurs first as the symbol's own name,
    // so the instance's copy is found by a longer pattern: the name with its NUL, the two zero
    // bytes of an empty note's length, and the start of the symbol name that follows.
    const std::string setup =
        "d = Drawing(store_name='Storename', symbols=[Symbol('SYMA', [Line(0, 0, 1, 1)])],\n"
        "            visible=[Line(0, 0, 2, 2), Instance('SYMA', symbol_name='SECONDNAME')]).to_bytes()\n"
        "cut = lambda word, keep: d[:d.index(word) + keep]\n";
    // A partly read name is not used: the store name comes back empty and not as "Stor", and a
    // symbol or instance with a cut name is missing altogether. The use counts of 0 show that such
    // an instance had not yet been counted for its symbol.
    check_read_cases({
        {"store name", dwg("cut(b'Storename', 4)", setup), "!!!! Fatal error reading symbol list.\n",
         "store \"\"\nsymbols:\nvisible:\ngroups:\nmasked:\n"},
        {"symbol name", dwg("cut(b'SYMA', 3)", setup), "!!!! Fatal error reading symbol list.\n",
         "store \"Storename\"\nsymbols:\nvisible:\ngroups:\nmasked:\n"},
        {"instance name", dwg("cut(b'SYMA\\0\\0\\0SEC', 2)", setup), "!!!! Fatal error reading visible list.\n",
         "store \"Storename\"\nsymbols:\n  symbol \"SYMA\" note - box(0,0,0,0) uses 0/0 written 0 {\n"
         "    line L0 C1 S0 (0,0)-(1,1)\n  }\nvisible:\n  line L0 C1 S0 (0,0)-(2,2)\ngroups:\nmasked:\n"},
        {"the symbol name after an instance's note", dwg("cut(b'SECONDNAME', 6)", setup),
         "!!!! Fatal error reading visible list.\n",
         "store \"Storename\"\nsymbols:\n  symbol \"SYMA\" note - box(0,0,0,0) uses 0/0 written 0 {\n"
         "    line L0 C1 S0 (0,0)-(1,1)\n  }\nvisible:\n  line L0 C1 S0 (0,0)-(2,2)\ngroups:\nmasked:\n"},
    });
}

// Counts nested items as well. A symbol or group counts as one plus what it holds, so a container
// that survives with fewer items gives a smaller number.
int count_items(ItemList list) {
    int count = 0;
    for_each_node(list, [&count](ItemNode* node) {
        ++count;
        if (node_kind(node) == ITEM_SYMBOL) count += count_items(static_cast<SymbolItem*>(node->data)->items);
        if (node_kind(node) == ITEM_INSTANCE) {
            const auto* instance = static_cast<const InstanceItem*>(node->data);
            // An instance of a symbol targets a symbol that the symbol list already accounts for,
            // so going into it would count its items twice. A group's target is its own list and
            // is counted here or nowhere.
            if (instance->attr.style != INSTANCE_SYMBOL) count += count_items(instance->target);
        }
    });
    return count;
}

// For the version-300 drawing above this gives 21: 7 for the symbols (DOOR 3, FRAME 3, EMPTY 1), 9
// visible, 4 in the group list and 1 masked.
int count_store_items() {
    const ItemStore& s = drawing.store;
    return count_items(s.symbol_list) + count_items(s.visible_list) + count_items(s.group_list) +
           count_items(s.masked_list);
}

// Cut at every offset, a file yields the items before the cut: never fewer than a shorter cut,
// all of them when nothing is missing, and the preamble decides alone whether reading fails.
TEST(ItemStoreReading, TruncatedFilesYieldWhatWasReadAtEveryOffset) {
    for (int version : {100, 200, 300}) {
        SCOPED_TRACE(version);
        const std::string full = dwg("every_kind(" + std::to_string(version) + ")", EVERY_KIND_SETUP);
        ASSERT_EQ(read_drawing_bytes(full).result, 1);
        // Taken from the complete file, this is the upper limit for the cuts below and the number
        // the last of them has to reach.
        const int all = count_store_items();
        int previous = 0;
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            ReadOutcome outcome = read_drawing_bytes(full.substr(0, cut));
            // The first 42 bytes decide the result: with fewer the read fails, with 42 or more it
            // succeeds, even if no item follows. ASSERT stops at the first bad offset instead of
            // repeating the failure for the thousands that might follow it.
            ASSERT_EQ(outcome.result, cut >= 42 ? 1 : 0) << "cut at " << cut;
            const int items = count_store_items();
            // One more byte can complete an item but must never cost one. A drop here would mean
            // that a cut record was counted, or that items already read were thrown away.
            ASSERT_GE(items, previous) << "cut at " << cut;
            ASSERT_LE(items, all) << "cut at " << cut;
            previous = items;
        }
        EXPECT_EQ(previous, all);  // the last cut misses only the masked list's terminator
    }
}

// Sections before the lists each report their own failure and reading moves on to the next. The
// lists differ: the first that fails ends the rest, so a file cut early names the symbol list and
// none of the later ones.
TEST(ItemStoreReading, TruncatedFilesReportEachSectionThatFailed) {
    const std::string full = dwg("every_kind(300)", EVERY_KIND_SETUP);
    // With 33 bytes the version is read as 0, which is reported and treated as 100 before the
    // header fails. At 41 the preamble lacks a single byte. The last case loses half of the final
    // terminator, and the masked list alone complains.
    const struct {
        std::size_t cut;
        const char* console;
    } cases[] = {
        {20, "!!!! Invalid KorvidCAD drawing file.\n"},
        {33, "!!!! Invalid file version number (0).\n!!!! Logo does not match file version number.\n"
             ">>>> File version number is 100.\n!!!! Fatal error reading file header.\n"},
        {41, ">>>> File version number is 300.\n!!!! Fatal error reading file header.\n"},
        {100, ">>>> File version number is 300.\n!!!! Fatal error reading file header (2).\n"
              "!!!! Fatal error reading file stats.\n!!!! Fatal error reading file globals.\n"
              "!!!! Fatal error reading layers/ranges.\n!!!! Fatal error reading layers/ranges.\n"
              "!!!! Fatal error reading symbol list.\n"},
        {42 + 52 + 216 + 84 + 100, ">>>> File version number is 300.\n!!!! Fatal error reading file globals.\n"
                                   "!!!! Fatal error reading layers/ranges.\n!!!! Fatal error reading layers/ranges.\n"
                                   "!!!! Fatal error reading symbol list.\n"},
        {full.size() - 1, ">>>> File version number is 300.\n!!!! Fatal error reading masked list.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        EXPECT_EQ(read_drawing_bytes(full.substr(0, c.cut)).console, c.console);
    }
}

// Without memory the item in hand is added if it can be (a note is dropped) and the lists end.
// The pool is made to refuse a request and the retry after it; the recovery hook lets it retry.
TEST(ItemStoreReading, MemoryRunningOutEndsTheLists) {
    // The position of the failing request decides the outcome. If it is the note, the symbol or
    // group is still added without it, but its items are no longer read. If it is the item itself,
    // nothing is added.
    const struct {
        const char* name;
        const char* record;  // dwgfile expression for one item's bytes, kind word included
        int allocations_before;
        const char* console;
        const char* items;
    } cases[] = {
        {"symbol note", "b'\\x40\\x00' + Symbol('S', [Line(0, 0, 1, 1)], note='hello').record(300)", 1,
         "!!!! Out of memory.\n!!!! No room for symbol note...ignoring it.\n",
         "symbol \"S\" note - box(0,0,0,0) uses 0/0 written 0 {\n}\n"},
        {"instance note", "b'\\x20\\x00' + Group([Line(0, 0, 1, 1)], name='G', note='hello').record(300)", 1,
         "!!!! Out of memory.\n!!!! No room for symbol note...ignoring it.\n",
         "group L0 C1 S1 @(0,0) scale(1,1) rot 0 slant 0 name \"G\" note - {\n}\n"},
        {"the item itself", "b'\\x01\\x00' + Line(0, 0, 1, 1).record(300)", 0, "!!!! Out of memory.\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a second line and a terminator behind the record. The bytes are intact, so that
        // line is missing from the expected items because the list ended early, not because the
        // data ran out.
        const std::string bytes = dwg(std::string(c.record) + " + b'\\x01\\x00' + Line(5, 5, 6, 6).record(300) + b'\\0\\0'");
        reset_for_test();
        with_reader_over(bytes, [&](int fd) {
            HandleSource source(fd);
            FileReader in(source);
            drawfile_state.format_version = 300;
            // Returning 1 tells the pool to try once more. That is why two requests in a row have
            // to fail before the reader sees the shortage.
            memory_recovery_hook = [](std::uint16_t) { return 1; };
            // Lets allocations_before requests through and refuses the two after them. With 1, the
            // first request succeeds and the note's request is the one refused.
            pool_fail_next_allocations(2, c.allocations_before);
            ConsoleCapture console;
            ItemList list = nullptr;
            // The return value has to tell this end from a normal one, because the callers decide
            // by it whether the enclosing and following lists are still read.
            EXPECT_EQ(read_item_list(in, &list, 0), ITEM_AFTER_ERROR);
            EXPECT_EQ(console.text(), c.console);
            std::ostringstream items;
            dump_list(items, list, 0);
            EXPECT_EQ(items.str(), c.items);
        });
    }
}

}  // namespace
