// The reading mode for DXF of later releases: group types, text decoding, and whole reads of small
// files into the parsed records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "dxfin/convert.h"
#include "dxfin/dxf_test_support.h"
#include "dxfin/extended_groups.h"
#include "dxfin/extended_reader.h"
#include "dxfin/extended_text.h"

namespace {

// The parsed records are not part of this result. They stay in the global dxf_parsed, and the next
// read_extended resets them, so a test must look at them before it reads again.
struct ExtendedRead {
    std::string transcript;
    // Set when the reader ended the run by throwing RunExit. The message that explains it is then
    // in transcript.
    bool aborted = false;
};

// Reads DXF text with the mode for later releases (-x, and -d when report is set).
ExtendedRead read_extended(const std::string& text, bool report = false) {
    // Several tests read one text after another in a loop, so the global state of the previous
    // read has to go first.
    reset_for_test();
    ExtendedRead outcome;
    // The capture must exist before the read starts and is asked for its text after the try block,
    // so a message printed just before RunExit is thrown still lands in the transcript.
    ConsoleCapture capture;
    MemorySource source(text);
    DxfInOptions options;
    options.extended = true;
    options.report = report;
    // RunExit stands for the end of the program and is turned into a flag here. Other exceptions
    // pass through and fail the test.
    try {
        read_dxf_extended(source, options);
    } catch (const RunExit&) {
        outcome.aborted = true;
    }
    outcome.transcript = capture.text();
    return outcome;
}

// An ENTITIES section holding the given groups (each pair of lines a group), then EOF.
std::string entities_file(const std::string& groups) {
    return "0\nSECTION\n2\nENTITIES\n" + groups + "0\nENDSEC\n0\nEOF\n";
}

// The entities of a list in file order.
std::vector<DxfEntity*> in_file_order(DxfEntityList list) {
    // The reader leaves the entity read last at the head of the list. Inserting each one at the
    // front turns this round: a chain 3, 2, 1 comes out as 1, 2, 3. A null list gives an empty
    // vector.
    std::vector<DxfEntity*> out;
    for (DxfEntity* e = list; e != nullptr; e = e->next) out.insert(out.begin(), e);
    return out;
}

// Unlike the entities, the vertices are chained in file order, so they are appended as they come.
// The entity must be a polyline.
std::vector<DxfVertex*> vertices_of(const DxfEntity* polyline) {
    std::vector<DxfVertex*> out;
    for (DxfVertex* v = polyline->polyline()->first_vertex; v != nullptr; v = v->next) out.push_back(v);
    return out;
}

// The rows sit mostly at the edges of the code ranges, such as 10 and 59 for reals or 60 and 79
// for 16-bit integers, so a limit that is off by one shows up. The last two, -1 and 5000, pin down
// that codes outside the known ranges count as strings.
TEST(ExtendedGroups, TypeByCodeRange) {
    struct Row {
        int code;
        DxfGroupType type;
    };
    const Row rows[] = {
        {0, DxfGroupType::STRING},    {9, DxfGroupType::STRING},    {10, DxfGroupType::REAL},
        {59, DxfGroupType::REAL},     {60, DxfGroupType::INT16},    {79, DxfGroupType::INT16},
        {90, DxfGroupType::INT32},    {99, DxfGroupType::INT32},    {100, DxfGroupType::STRING},
        {102, DxfGroupType::STRING},  {105, DxfGroupType::HANDLE},  {110, DxfGroupType::REAL},
        {149, DxfGroupType::REAL},    {160, DxfGroupType::INT64},   {170, DxfGroupType::INT16},
        {210, DxfGroupType::REAL},    {239, DxfGroupType::REAL},    {270, DxfGroupType::INT16},
        {289, DxfGroupType::INT16},   {290, DxfGroupType::BOOLEAN}, {300, DxfGroupType::STRING},
        {310, DxfGroupType::BINARY},  {320, DxfGroupType::HANDLE},  {369, DxfGroupType::HANDLE},
        {370, DxfGroupType::INT16},   {390, DxfGroupType::HANDLE},  {400, DxfGroupType::INT16},
        {410, DxfGroupType::STRING},  {420, DxfGroupType::INT32},   {430, DxfGroupType::STRING},
        {440, DxfGroupType::INT32},   {460, DxfGroupType::REAL},    {470, DxfGroupType::STRING},
        {480, DxfGroupType::HANDLE},  {999, DxfGroupType::STRING},  {1000, DxfGroupType::STRING},
        {1004, DxfGroupType::BINARY}, {1005, DxfGroupType::HANDLE}, {1010, DxfGroupType::REAL},
        {1059, DxfGroupType::REAL},   {1060, DxfGroupType::INT16},  {1070, DxfGroupType::INT16},
        {1071, DxfGroupType::INT32},  {-1, DxfGroupType::STRING},   {5000, DxfGroupType::STRING},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the code in the message
    // tells which row failed.
    for (const Row& row : rows) EXPECT_EQ(dxf_group_type(row.code), row.type) << "code " << row.code;
}

TEST(ExtendedGroups, RealsReadAsStrtodReadsThem) {
    // The short way (up to 15 digits, a point) and the long one must both round as strtod does.
    std::vector<std::string> values = {"0", "-0.0", "1.", ".5", "+2.25", "123456789012345", "0.000000000000001",
                                       "1234567890.12345", "9007199254740993", "3.14159265358979323846",
                                       "1e-300", "-2.5E+10", "672500.", "0.1", "0.3", "100.0000000000001"};
    // The fixed seed gives the same 2000 numbers in each run, so a failure can be repeated.
    std::uint64_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        // The unsigned multiplication wraps modulo 2 to the 64th, which is well defined and is
        // what keeps this generator going.
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The low bits of such a generator repeat quickly, so the digits come from the higher
        // ones. The remainder is below 10 to the 15th, which keeps each number within the 15
        // digits of the short way.
        std::uint64_t digits = (state >> 11) % 1000000000000000u;
        int point = static_cast<int>((state >> 3) % 16);
        std::string text = std::to_string(digits);
        // The value of point is the number of digits behind the decimal point: 123456 with point 2
        // becomes 1234.56, and with point 0 it becomes 123456. with a bare point at the end. If
        // point is not smaller than the number of digits, the text stays a whole number.
        if (point < static_cast<int>(text.size())) text.insert(text.size() - static_cast<std::size_t>(point), ".");
        // Multiplier and increment are both odd, so the lowest bit of state flips at each step and
        // the signs alternate.
        if ((state & 1u) != 0) text = "-" + text;
        values.push_back(text);
    }
    std::string file;
    // Group 10 is used because dxf_group_type makes it a REAL, so the reader converts the value
    // instead of handing it over as text.
    for (const std::string& value : values) file += "10\n" + value + "\n";
    reset_for_test();
    MemorySource source(file);
    dxf_tokenizer.start(source);
    DxfGroupReader groups(dxf_tokenizer);
    for (const std::string& value : values) {
        // If a group were missing, the values after it would be compared with the wrong texts, so
        // the test stops here.
        ASSERT_TRUE(groups.next());
        // The comparison is exact on purpose. A result that is off by the last bit of the double
        // must fail.
        EXPECT_EQ(groups.group().real, std::strtod(value.c_str(), nullptr)) << value;
    }
    // Input that ends between two groups makes next() return false. The reader of whole files is
    // the one that turns this into an error where EOF is required.
    EXPECT_FALSE(groups.next());
}

// Decoding takes two steps: the release and the code page from the header choose an encoding, then
// the raw bytes are converted with it. Characters that code page 437 lacks come out as a question
// mark, so no text is rejected.
TEST(ExtendedText, DecodedIntoCodePage437) {
    struct Row {
        const char* acadver;
        const char* code_page;
        std::string raw;
        std::string expected;
    };
    // In the caret row ^J becomes a newline, a caret with a space becomes a plain caret, and ^@
    // vanishes, so "a^Jb^ c^@d" gives "a", newline, "b^cd". The expected text of the \U+ row is
    // written as two literals because the B would otherwise be read as one more hex digit of \x82.
    const Row rows[] = {
        {"AC1009", "ANSI_1252", "caf\xe9 \xb0", "caf\x82 \xf8"},          // e acute, degree sign
        {"AC1015", "ansi_1252", "\x80", "?"},                             // the euro sign: not in 437
        {"AC1015", "ANSI_1251", "\xc4\xe0", "??"},                        // Cyrillic: not in 437
        {"AC1015", "ANSI_1253", "\xe1", "\xe0"},                          // Greek alpha
        {"AC1009", "DOS437", "\x81", "\x81"},
        {"AC1009", "DOS850", "\x9b\x82", "?\x82"},                       // o with stroke: not in 437
        {"AC1021", "ANSI_1252", "\xc3\xa9\xe2\x82\xac", "\x82?"},         // UTF-8 from AC1021
        {"AC1032", "", "\xff", "?"},                                      // invalid UTF-8
        {"AC1015", "ANSI_1252", "A\\U+00E9B\\U+03B1", "A\x82" "B\xe0"},  // \U+ escapes
        {"AC1015", "ANSI_1252", "\\U+12", "\\U+12"},                      // too short: kept as it is
        {"AC1015", "ANSI_932", "\x82\xa0x\\M+18140", "?x?"},              // double-byte characters
        {"", "", "\xe9", "\x82"},                                         // no header: ANSI_1252
        {"AC1021", "", "a^Jb^ c^@d", "a\nb^cd"},                           // caret codes from AC1021
        {"AC1018", "", "a^Jb", "a^Jb"},                                    // before it a caret is a caret
    };
    for (const Row& row : rows) {
        // The release outranks the code page: the AC1021 row names ANSI_1252, yet its bytes are
        // decoded as UTF-8.
        DxfTextEncoding encoding = dxf_text_encoding(row.acadver, row.code_page);
        EXPECT_EQ(dxf_text_to_cp437(row.raw, encoding), row.expected) << row.acadver << " " << row.code_page;
    }
    // %%nnn above 127 in a TEXT string: the character nnn of the file's code page.
    const Row codes[] = {
        {"AC1015", "ANSI_1252", "%%177 %%%177 %%065 %%d %%", "\xf1 %%%177 %%065 %%d %%"},
        {"AC1015", "ANSI_1253", "%%225", "\xe0"},    // Greek alpha
        {"AC1024", "", "%%233", "\x82"},             // UTF-8 file: Latin-1 e acute
        {"AC1015", "ANSI_1252", "%%128", "?"},        // the euro sign
        {"AC1015", "ANSI_1252", "\xe9%%%%177", "\x82%%%%177"},
    };
    for (const Row& row : codes) {
        DxfTextEncoding encoding = dxf_text_encoding(row.acadver, row.code_page);
        // The third argument turns on the %%nnn codes. In the first row just the leading %%177 is
        // replaced, by the plus-minus sign at F1 in code page 437. The %%065 stays because it is
        // below 128, and runs of three or four percent signs are left as they are.
        EXPECT_EQ(dxf_text_to_cp437(row.raw, encoding, true), row.expected) << row.raw;
    }
}

TEST(ExtendedRead, BrokenFilesEndWithALineNumberedError) {
    struct Row {
        std::string text;
        const char* message;
    };
    // The number is that of the last line read. In the first row four lines come from
    // entities_file and the bad value is the fourth after them, hence 0008. A bad group code is
    // reported on its own line, so "ten" gives 0007.
    const Row rows[] = {
        {entities_file("0\nLINE\n10\n-6,5\n"), "0008: error - illegal real \"-6,5\" in group 10\n"},
        {entities_file("0\nLINE\n62\nred\n"), "0008: error - illegal integer \"red\" in group 62\n"},
        {entities_file("0\nLINE\nten\n1\n"), "0007: error - illegal group code \"ten\"\n"},
        {"0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n", "0007: error - unexpected end of file after group code 10\n"},
        {"0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1.0\n", "0008: error - unexpected end of file\n"},
        {"0\nSECTION\n2\nTABLES\n0\nLINE\n", "0006: error - found \"LINE\" while expecting TABLE or ENDSEC\n"},
        {"0\nBLOCKS\n", "0002: error - found \"BLOCKS\" while expecting SECTION or EOF\n"},
    };
    for (const Row& row : rows) {
        ExtendedRead outcome = read_extended(row.text);
        // Each of these errors must end the run. The transcript is then compared whole, so any
        // further output after the message would fail the test as well.
        EXPECT_TRUE(outcome.aborted) << row.message;
        EXPECT_EQ(outcome.transcript, row.message);
    }
}

TEST(ExtendedRead, LayoutsOfRealFilesAreTolerated) {
    // The numbers are spelt in several ways, with a bare trailing point, without a point and with
    // an exponent. Each row below has to yield this same line from (1.5, 2) to (3, -4).
    const std::string line = "0\nLINE\n10\n1.5\n20\n2\n11\n3.\n21\n-4e0\n";
    const std::string rows[] = {
        entities_file(line),
        "\xEF\xBB\xBF" + entities_file(line),                                    // byte order mark
        "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n10\r\n1.5\r\n20\r\n2\r\n11\r\n3.\r\n21\r\n-4e0\r\n"
        "0\r\nENDSEC\r\n",                                                    // CR LF, no EOF
        "  0\nsection\n  2\nentities\n\n  0 \nline\n 10\n  1.5  \n\t20\n+2\n 11\n3.\n 21\n-4e0\n  0\nendsec\n"
        "  0\nEOF\nafter the end\n",                                             // padding, case, a blank line, trash
        // Sections and tables without their ENDSEC and ENDTAB.
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n0\nVPORT\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nA\n"
        "0\nSECTION\n2\nOBJECTS\n0\nSECTION\n2\nENTITIES\n" + line + "0\nEOF\n",
    };
    // Each text is read from a fresh state, so the LINE found at the head of the list belongs to
    // this row and not to the one before.
    for (const std::string& text : rows) {
        ExtendedRead outcome = read_extended(text);
        ASSERT_FALSE(outcome.aborted) << outcome.transcript;
        ASSERT_NE(dxf_parsed.entities, nullptr);
        const DxfLineData& data = *dxf_parsed.entities->line();
        // Exact comparison works here because 1.5, 2, 3 and -4 all have exact float values.
        EXPECT_EQ(data.start_x, 1.5f);
        EXPECT_EQ(data.start_y, 2.0f);
        EXPECT_EQ(data.end_x, 3.0f);
        EXPECT_EQ(data.end_y, -4.0f);
    }
}

// The drawing mixes what is converted, one layer and one line, with groups, sections and tables
// that are passed over. It checks that the skipped parts neither disturb the converted ones nor go
// missing from the counts of the report.
TEST(ExtendedRead, LaterGroupsSectionsAndTablesArePassedOverAndCounted) {
    std::string text = dxf_lines({
        "0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "9", "$INSBASE", "10", "0.0", "20", "0.0",
        "30", "0.0", "9", "$CUSTOM", "290", "1", "0", "ENDSEC",
        "0", "SECTION", "2", "CLASSES", "0", "CLASS", "1", "X", "0", "ENDSEC",
        "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "VPORT", "0", "VPORT", "2", "*ACTIVE", "0", "ENDTAB",
        "0", "TABLE", "2", "LAYER", "5", "2", "70", "2",
        "0", "LAYER", "5", "10", "100", "AcDbSymbolTableRecord", "2", "Walls", "70", "1", "62", "-3", "6",
        "CONTINUOUS", "370", "-3", "0", "ENDTAB", "0", "ENDSEC",
        "0", "SECTION", "2", "ENTITIES",
        "0", "LINE", "5", "1F", "330", "1A", "100", "AcDbEntity", "8", "WALLS",
        "102", "{ACAD_REACTORS", "10", "99.0", "102", "}",
        "100", "AcDbLine", "10", "1.0", "20", "2.0", "30", "0.0", "11", "3.0", "21", "4.0", "31", "0.0",
        "420", "16711680", "1001", "APP", "1000", "note", "1040", "2.5",
        "0", "ENDSEC", "0", "SECTION", "2", "OBJECTS", "0", "DICTIONARY", "0", "ENDSEC", "0", "EOF",
    });
    ExtendedRead outcome = read_extended(text, true);
    ASSERT_FALSE(outcome.aborted) << outcome.transcript;
    // A single entity must remain. The DICTIONARY of the OBJECTS section is passed over with its
    // section and does not become one.
    std::vector<DxfEntity*> entities = in_file_order(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 1u);
    const DxfLineData& line = *entities[0]->line();
    // The 10 inside the application group is not the start point.
    EXPECT_EQ(line.start_x, 1.0f);
    EXPECT_EQ(line.start_y, 2.0f);
    EXPECT_EQ(line.end_x, 3.0f);
    EXPECT_EQ(line.end_y, 4.0f);
    // Names are folded to lower case: the layer is "Walls" in the table and "WALLS" on the line,
    // and both come out as "walls", which is what lets them match.
    EXPECT_STREQ(entities[0]->layer, "walls");
    ASSERT_EQ(dxf_parsed.tables.layers.count, 1);
    EXPECT_STREQ(dxf_parsed.tables.layers[0].name, "walls");
    // The colour keeps its minus sign, which marks the layer as off. The layer is also flagged as
    // frozen by its group 70 but appears once in the report.
    EXPECT_EQ(dxf_parsed.tables.layers[0].colour, -3);
    // The order of the lines is part of the expectation. The extended data counts as one block
    // under its application name, however many groups it holds.
    EXPECT_EQ(outcome.transcript,
              ">>>> Not carried over: 2 handles\n"
              ">>>> Not carried over: 1 owner and object pointers\n"
              ">>>> Not carried over: 3 subclass markers\n"
              ">>>> Not carried over: 1 application groups\n"
              ">>>> Not carried over: 1 extended-data blocks (APP)\n"
              ">>>> Not carried over: 1 lineweights\n"
              ">>>> Not carried over: 1 true colours\n"
              ">>>> Not carried over: 2 header variables\n"
              ">>>> Not carried over: 2 sections (CLASSES, OBJECTS)\n"
              ">>>> Not carried over: 1 tables (VPORT)\n"
              ">>>> Carried over: 1 frozen or off layers, converted all the same (walls)\n");
    // Without -d nothing is said.
    EXPECT_EQ(read_extended(text).transcript, "");
}

// A line type named like a standard one with 2 or X2 at the end takes the style of the standard
// type, whatever the case of the letters. DASHED2 gives 2, while FENCE2 has the ending but no
// standard name in front of it and falls back to 0.
TEST(ExtendedRead, VariantsOfStandardLineTypesTakeTheirStyle) {
    std::string text = dxf_lines({
        "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LTYPE",
        "0", "LTYPE", "2", "DASHED2", "0", "LTYPE", "2", "HIDDENX2", "0", "LTYPE", "2", "FENCE2", "0", "ENDTAB",
        "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "A", "6", "HiddenX2", "62", "1", "0", "ENDTAB", "0", "ENDSEC",
        "0", "SECTION", "2", "ENTITIES", "0", "LINE", "6", "Dashed2", "0", "LINE", "8", "A", "0", "LINE", "6",
        "fence2", "0", "ENDSEC", "0", "EOF",
    });
    ExtendedRead outcome = read_extended(text);
    ASSERT_FALSE(outcome.aborted) << outcome.transcript;
    std::vector<DxfEntity*> entities = in_file_order(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(entity_line_style(*entities[0]), 2);  // dashed
    EXPECT_EQ(entity_line_style(*entities[1]), 1);  // hidden, from the layer
    EXPECT_EQ(entity_line_style(*entities[2]), 0);  // not a standard type
}

// The group 90 of the LWPOLYLINE claims 2147483647 vertices while two follow. The vertices must be
// taken from the groups 10 that are really there, and the claimed count must not decide how much
// memory is reserved.
TEST(ExtendedRead, ObjectCoordinatesBecomeWorldCoordinates) {
    // Seen from below (extrusion 0, 0, -1) the x axis runs the other way: the arc of centre (5, 0)
    // from 0 to 90 degrees lies at (-5, 0) from 90 to 180 degrees; the bulge turns the other way.
    std::string text = entities_file(dxf_lines({
        "0", "ARC", "10", "5.0", "20", "0.0", "30", "0.0", "40", "1.0", "50", "0.0", "51", "90.0",
        "210", "0.0", "220", "0.0", "230", "-1.0",
        "0", "LWPOLYLINE", "90", "2147483647", "70", "1", "10", "1.0", "20", "1.0", "42", "0.5", "10", "3.0",
        "20", "1.0", "210", "0.0", "220", "0.0", "230", "-1.0",
        "0", "LINE", "10", "1.0", "20", "1.0", "11", "2.0", "21", "2.0", "210", "0.0", "220", "0.0", "230", "-1.0",
        "0", "INSERT", "2", "B", "10", "2.0", "20", "3.0", "50", "30.0", "42", "2.0",
        "210", "0.0", "220", "0.0", "230", "-1.0",
    }));
    ExtendedRead outcome = read_extended(text);
    ASSERT_FALSE(outcome.aborted) << outcome.transcript;
    std::vector<DxfEntity*> entities = in_file_order(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 4u);
    const DxfArcData& arc = *entities[0]->arc();
    EXPECT_FLOAT_EQ(arc.centre_x, -5.0f);
    EXPECT_FLOAT_EQ(arc.centre_y, 0.0f);
    // Mirroring turns an angle a into 180 - a and reverses the sense of rotation, so start and end
    // also change places: the old end 90 gives the new start 90, and the old start 0 gives the new
    // end 180.
    EXPECT_NEAR(arc.start_angle, 90.0f, 1e-4);
    EXPECT_NEAR(arc.end_angle, 180.0f, 1e-4);

    // An LWPOLYLINE is stored as the same kind of record as a POLYLINE, with its vertices as a
    // chain, so code that uses the records has one form to handle.
    ASSERT_EQ(entities[1]->kind, DXF_POLYLINE);
    EXPECT_EQ(entities[1]->polyline()->flags & 1, 1);
    std::vector<DxfVertex*> vertices = vertices_of(entities[1]);
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_FLOAT_EQ(vertices[0]->x, -1.0f);
    EXPECT_FLOAT_EQ(vertices[1]->x, -3.0f);
    // The bulge carries the direction of the arc in its sign, so mirroring turns 0.5 into -0.5.
    EXPECT_FLOAT_EQ(vertices[0]->bulge, -0.5f);

    // LINE points are world coordinates whatever the extrusion. Without a group 8 it is on layer 0.
    EXPECT_FLOAT_EQ(entities[2]->line()->start_x, 1.0f);
    EXPECT_STREQ(entities[2]->layer, "0");

    const DxfInsertData& insert = *entities[3]->insert();
    EXPECT_FLOAT_EQ(insert.x, -2.0f);
    EXPECT_FLOAT_EQ(insert.y, 3.0f);
    // A mirrored insert is expressed as a rotation and a negative scale: mirroring in x after a
    // turn by 30 degrees equals a flip in y followed by a turn by 180 - 30 = 150. That is why the
    // y scale of 2 becomes -2 below.
    EXPECT_NEAR(insert.rotation, 150.0f, 1e-4);
    EXPECT_FLOAT_EQ(insert.scale_y, -2.0f);
}

TEST(ExtendedRead, TextAlignmentGivesTheLeftEndOfTheBaseLine) {
    // "ABCD" in the standard style (font 12, width ratio 0.875) of height 2 is 4 * 1.75 = 7 wide.
    struct Row {
        // Value of group 72, the horizontal alignment.
        const char* horizontal;
        // Value of group 73, the vertical alignment.
        const char* vertical;
        float x, y;
        char letter;
    };
    // With the width of 7 and the alignment point (10, 20), centring gives x = 10 - 3.5 = 6.5 and
    // right alignment gives 10 - 7 = 3. Middle lowers y by half the height to 19, and top lowers
    // it by the full 2 to 18.
    const Row rows[] = {
        {"0", "0", 1.0f, 2.0f, 0},      // left on the base line: the first point
        {"1", "0", 6.5f, 20.0f, 'C'},   // centred: half the width left of the alignment point
        {"2", "0", 3.0f, 20.0f, 'R'},
        {"4", "0", 6.5f, 19.0f, 'C'},   // middle: half the height below it too
        {"0", "3", 10.0f, 18.0f, 0},    // top left
    };
    for (const Row& row : rows) {
        // Both points are present in each row, so the alignment has to choose between them. Group
        // 73 comes last, after a second subclass marker, so the position cannot be settled before
        // the whole entity is read.
        std::string text = entities_file(dxf_lines({"0", "TEXT", "10", "1.0", "20", "2.0", "40", "2.0", "1", "ABCD",
                                                    "72", row.horizontal, "11", "10.0", "21", "20.0", "100", "AcDbText",
                                                    "73", row.vertical}));
        ExtendedRead outcome = read_extended(text);
        ASSERT_FALSE(outcome.aborted) << outcome.transcript;
        ASSERT_NE(dxf_parsed.entities, nullptr);
        const DxfTextData& data = *dxf_parsed.entities->text();
        EXPECT_NEAR(data.x, row.x, 1e-5) << row.horizontal << "/" << row.vertical;
        EXPECT_NEAR(data.y, row.y, 1e-5) << row.horizontal << "/" << row.vertical;
        // The letter is 0 for text that starts at the left. Top left is such a case too, although
        // its position comes from the alignment point.
        EXPECT_EQ(data.justify_letter, row.letter);
    }
}

// Door inserts HINGE before the block hinge is defined, and the names differ in case. The reader
// therefore has to match names without regard to case and sort the blocks after reading them.
TEST(ExtendedRead, BlocksLayoutsExternalReferencesAndPaperSpace) {
    std::string text = dxf_lines({
        "0", "SECTION", "2", "BLOCKS",
        "0", "BLOCK", "2", "*Model_Space", "70", "0", "10", "0.0", "20", "0.0", "0", "ENDBLK",
        "0", "BLOCK", "2", "*Paper_Space", "70", "0", "0", "LINE", "67", "1", "10", "0", "20", "0", "11", "1",
        "21", "1", "0", "ENDBLK",
        "0", "BLOCK", "5", "20", "100", "AcDbBlockBegin", "2", "Door", "70", "0", "10", "1.0", "20", "2.0",
        "30", "0.0", "3", "Door", "1", "",
        "0", "INSERT", "2", "HINGE", "10", "0", "20", "0",
        "0", "ENDBLK", "5", "21", "100", "AcDbBlockEnd",
        "0", "BLOCK", "2", "hinge", "70", "0", "0", "ENDBLK",
        "0", "BLOCK", "2", "Site", "70", "4", "1", "site.dwg", "0", "ENDBLK",
        "0", "ENDSEC",
        "0", "SECTION", "2", "ENTITIES",
        "0", "INSERT", "2", "DOOR", "10", "5", "20", "5",
        "0", "INSERT", "2", "site", "10", "5", "20", "5",
        "0", "CIRCLE", "67", "1", "10", "0", "20", "0", "40", "1",
        "0", "RAY", "10", "0", "20", "0", "0", "ENDSEC", "0", "EOF",
    });
    ExtendedRead outcome = read_extended(text, true);
    ASSERT_FALSE(outcome.aborted) << outcome.transcript;
    // The inserted block's name as its BLOCK spells it; the external reference and its INSERT left out.
    std::vector<DxfEntity*> entities = in_file_order(dxf_parsed.entities);
    // Of the four entities one is left: the insert of Site goes with its external reference, the
    // CIRCLE is in paper space by its group 67, and RAY is a kind that is not converted.
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_STREQ(entities[0]->insert()->block_name, "Door");
    // hinge comes first: Door inserts it.
    std::vector<std::string> order;
    // The ordered chain runs from the first block to be defined to the last, so it is walked as it
    // stands and not reversed like the entities.
    for (DxfEntity* b = dxf_parsed.blocks.ordered; b != nullptr; b = b->next) order.emplace_back(b->block()->name);
    EXPECT_EQ(order, (std::vector<std::string>{"hinge", "Door"}));
    // Blocks that cannot be put in order would remain in this list. Here both found a place.
    EXPECT_EQ(dxf_parsed.blocks.unordered, nullptr);
    // The message about the external reference comes while reading, ahead of the counts. The two
    // paper-space entities are the CIRCLE and the LINE inside *Paper_Space, so contents of a
    // dropped layout block are counted as well.
    EXPECT_EQ(outcome.transcript,
              ">>>> External reference \"Site\" skipped.\n"
              ">>>> Not carried over: 2 handles\n"
              ">>>> Not carried over: 2 subclass markers\n"
              ">>>> Not carried over: 1 entities of kinds not converted (RAY)\n"
              ">>>> Not carried over: 2 paper-space entities\n"
              ">>>> Not carried over: 2 layout blocks (*Model_Space, *Paper_Space)\n"
              ">>>> Not carried over: 1 external-reference blocks (Site)\n"
              ">>>> Not carried over: 1 inserts of external references or layouts\n");
}

TEST(ExtendedRead, PolylinesOfEveryKind) {
    // Each vertex gets z = 7, so a height that found its way into the flat result would be
    // noticed.
    auto vertex = [](const char* x, const char* y, const char* flags) {
        return dxf_lines({"0", "VERTEX", "10", x, "20", y, "30", "7.0", "70", flags});
    };
    // A face record has flag 128 without 64, unlike the corners with 192. Its groups 71 to 73 are
    // corner numbers counted from 1, and a minus sign hides the edge that starts at that corner.
    auto face = [](const char* a, const char* b, const char* c) {
        return dxf_lines({"0", "VERTEX", "10", "0", "20", "0", "70", "128", "71", a, "72", b, "73", c});
    };
    // The third face names corner 9 of a mesh that has four. Its edges to corner 9 cannot be drawn
    // and its edge 1-2 is there already, so it must add no line and cause no failure.
    std::string text = entities_file(
        // A 3-D polyline: projected, z dropped.
        dxf_lines({"0", "POLYLINE", "66", "1", "70", "8"}) + vertex("0", "0", "32") + vertex("1", "2", "32") +
        dxf_lines({"0", "SEQEND"}) +
        // A polyface mesh of two triangles sharing the edge 2-3; the edge 3-1 of the second is hidden.
        dxf_lines({"0", "POLYLINE", "70", "64", "71", "4", "72", "2"}) + vertex("0", "0", "192") +
        vertex("1", "0", "192") + vertex("1", "1", "192") + vertex("0", "1", "192") + face("1", "2", "3") +
        face("2", "3", "-4") + face("9", "1", "2") + dxf_lines({"0", "SEQEND"}) +
        // A 2 x 3 polygon mesh: two rows and three columns.
        dxf_lines({"0", "POLYLINE", "70", "16", "71", "2", "72", "3"}) + vertex("0", "0", "64") +
        vertex("1", "0", "64") + vertex("2", "0", "64") + vertex("0", "1", "64") + vertex("1", "1", "64") +
        vertex("2", "1", "64") + dxf_lines({"0", "SEQEND"}) +
        // A spline-fit polyline: its frame (flag 16) is left out. No SEQEND before the next entity.
        dxf_lines({"0", "POLYLINE", "70", "4"}) + vertex("0", "0", "16") + vertex("5", "5", "8") +
        vertex("6", "6", "8") + dxf_lines({"0", "LINE", "10", "0", "20", "0", "11", "1", "21", "0"}));
    ExtendedRead outcome = read_extended(text);
    ASSERT_FALSE(outcome.aborted) << outcome.transcript;
    std::vector<DxfEntity*> entities = in_file_order(dxf_parsed.entities);
    std::vector<int> kinds;
    for (DxfEntity* e : entities) kinds.push_back(e->kind);
    // The twelve records are the 3-D polyline, four edges of the polyface mesh, two rows and three
    // columns of the polygon mesh, the fitted curve and the final LINE.
    EXPECT_EQ(kinds, (std::vector<int>{DXF_POLYLINE, DXF_LINE, DXF_LINE, DXF_LINE, DXF_LINE, DXF_POLYLINE,
                                       DXF_POLYLINE, DXF_POLYLINE, DXF_POLYLINE, DXF_POLYLINE, DXF_POLYLINE,
                                       DXF_LINE}));
    // The checks below index the entities up to 10, so a wrong count has to stop the test here.
    ASSERT_EQ(kinds.size(), 12u);
    EXPECT_FLOAT_EQ(vertices_of(entities[0])[1]->y, 2.0f);
    // Edges 1-2, 2-3, 3-1 of the first face, 3-4 of the second (2-3 is drawn once, 4-2 is hidden).
    EXPECT_EQ(entities[4]->line()->start_x, 1.0f);
    EXPECT_EQ(entities[4]->line()->start_y, 1.0f);
    EXPECT_EQ(entities[4]->line()->end_x, 0.0f);
    EXPECT_EQ(entities[4]->line()->end_y, 1.0f);
    EXPECT_EQ(vertices_of(entities[5]).size(), 3u);  // a row
    EXPECT_EQ(vertices_of(entities[7]).size(), 2u);  // a column
    // The frame vertex (0, 0) is dropped, so the curve starts at (5, 5). The LINE that follows
    // ends the polyline in place of a SEQEND and is still read as an entity of its own.
    std::vector<DxfVertex*> fitted = vertices_of(entities[10]);
    ASSERT_EQ(fitted.size(), 2u);
    EXPECT_FLOAT_EQ(fitted[0]->x, 5.0f);
}

}  // namespace
