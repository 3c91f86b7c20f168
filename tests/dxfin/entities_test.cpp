/*
 * Feeds DXF text through the whole section reader and checks the entity records it leaves behind.
 * Each test calls read_dxf_text, which resets the program state first, then looks at the global
 * dxf_parsed, the console transcript or both. The entity list is built by putting new records in
 * front, so index 0 is the last entity of the input and the highest index the first. Size checks
 * use ASSERT because the indexing after them would otherwise run past the vector.
 */
#include "dxfin/entities.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/pool.h"
#include "dxfin/dxf_test_support.h"

namespace {

// Copies the chain of next pointers into a vector so that tests can index it; an empty list gives
// an empty vector. Only pointers are copied: the records still belong to the parsed state, so use
// them before the next read_dxf_text resets it.
std::vector<DxfEntity*> list_of(DxfEntityList list) {
    std::vector<DxfEntity*> entities;
    for (DxfEntity* e = list; e != nullptr; e = e->next) entities.push_back(e);
    return entities;
}

TEST(DxfEntities, LinesComeOutLastFirstWithTheirAttributes) {
    DxfReadResult read = read_dxf_text(test_data_file("dxfin/entity_order.dxf"));
    ASSERT_EQ(read.result, 1);
    std::vector<DxfEntity*> lines = list_of(dxf_parsed.entities);
    ASSERT_EQ(lines.size(), 3u);
    // File order A, B, C gives C, B, A.
    EXPECT_EQ(lines[0]->line()->start_x, 2.0f);
    EXPECT_EQ(lines[1]->line()->start_x, 1.0f);
    const DxfEntity& a = *lines[2];
    EXPECT_EQ(a.kind, DXF_LINE);
    EXPECT_STREQ(a.layer, "walls");
    // Compared for equality, not tested as a bit, so this also proves that the line type flag is
    // clear, in step with the null line_type below.
    EXPECT_EQ(a.flags, DXF_OWN_COLOUR);
    EXPECT_EQ(a.colour, 3);
    EXPECT_EQ(a.line_type, nullptr);
    EXPECT_EQ(a.line()->end_x, 1.0f);
    EXPECT_EQ(a.line()->end_y, 0.0f);
    // No colour of its own: colour 1; line type lower-cased.
    EXPECT_EQ(lines[1]->colour, 1);
    // The zero flags tell this colour 1 apart from a colour 1 given by the entity itself.
    EXPECT_EQ(lines[1]->flags, 0);
    EXPECT_EQ(lines[0]->layer, nullptr);
    EXPECT_STREQ(lines[0]->line_type, "dashed");
    EXPECT_EQ(lines[0]->flags, DXF_OWN_LINE_TYPE);
    // The thickness of C is dropped and remembered.
    EXPECT_TRUE(dxf_parsed.three_d);
}

TEST(DxfEntities, DiscardedEntitiesLeaveOnlyWhatLoadedAndReleaseTheirRecords) {
    DxfReadResult read = read_dxf_text(test_data_file("dxfin/entity_discards.dxf"));
    ASSERT_EQ(read.result, 1);
    std::vector<DxfEntity*> entities = list_of(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0]->kind, DXF_CIRCLE);
    EXPECT_EQ(entities[0]->arc()->radius, 3.0f);
    // A circle uses the same data record as an arc, with both angles left at 0.
    EXPECT_EQ(entities[0]->arc()->start_angle, 0.0f);
    EXPECT_EQ(entities[0]->arc()->end_angle, 0.0f);
    EXPECT_FALSE(dxf_parsed.three_d);
    // The circle: its entity, its data and its layer name.
    EXPECT_EQ(pool_live_blocks(), 3u);
}

// The three texts were read before the three inserts, so they sit at indices 5 to 3 and the
// inserts at 2 to 0.
TEST(DxfEntities, TextAndInsertRecords) {
    DxfReadResult read = read_dxf_text(test_data_file("dxfin/entity_text_insert.dxf"));
    ASSERT_EQ(read.result, 1);
    std::vector<DxfEntity*> entities = list_of(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 6u);
    const DxfTextData& hello = *entities[5]->text();
    // Leading blanks belong to the text and must survive reading.
    EXPECT_STREQ(hello.text, "  HELLO WORLD");
    EXPECT_STREQ(hello.style, "standard");
    EXPECT_STREQ(entities[5]->layer, "notes");
    EXPECT_EQ(hello.height, 2.5f);
    EXPECT_EQ(hello.width_factor, 1.0f);
    const DxfTextData& plain = *entities[4]->text();
    EXPECT_STREQ(plain.text, "Plain");
    EXPECT_STREQ(plain.style, "romans");
    EXPECT_EQ(plain.rotation, 90.0f);
    // The comparison is exact, so the parsed number must round to the same float as the literal.
    EXPECT_EQ(plain.width_factor, 0.8f);
    EXPECT_EQ(plain.justification, 1);
    // No group 1: the empty string.
    EXPECT_STREQ(entities[3]->text()->text, "");

    const DxfInsertData& first = *entities[2]->insert();
    EXPECT_STREQ(first.block_name, "Door");
    EXPECT_EQ(first.columns, 1);
    EXPECT_EQ(first.rows, 1);
    EXPECT_EQ(first.column_spacing, 10.0f);
    EXPECT_EQ(first.row_spacing, 5.0f);
    EXPECT_EQ(first.scale_x, 1.0f);
    EXPECT_EQ(first.scale_y, 1.0f);
    const DxfInsertData& second = *entities[1]->insert();
    EXPECT_EQ(second.scale_x, 2.0f);
    EXPECT_EQ(second.scale_y, 3.0f);
    EXPECT_EQ(second.rotation, 45.0f);
    EXPECT_EQ(second.columns, 1);
    // No group 2: the empty name.
    EXPECT_STREQ(entities[0]->insert()->block_name, "");
    // Group 43 marks 3-D data.
    EXPECT_TRUE(dxf_parsed.three_d);
}

// Vertices are appended at the tail, unlike entities, which go in front; reversing them would
// change the shape drawn.
TEST(DxfEntities, PolylineCollectsItsVerticesInFileOrder) {
    DxfReadResult read = read_dxf_text(test_data_file("dxfin/entity_polyline.dxf"));
    ASSERT_EQ(read.result, 1);
    std::vector<DxfEntity*> entities = list_of(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 1u);
    const DxfPolylineData& polyline = *entities[0]->polyline();
    EXPECT_EQ(polyline.flags, 1);
    const DxfVertex* first = polyline.first_vertex;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bulge, 1.0f);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->x, 2.0f);
    EXPECT_EQ(first->next->next, nullptr);
    // No polyline may stay open after the read, or a later vertex could be attached to it.
    EXPECT_EQ(dxf_parsed.open_polyline, nullptr);
}

// The second POLYLINE starts with no SEQEND closing the first, so it must take over as the open
// one. The vertex with x 1 stays with the first polyline, at index 1; those with x 2 and 3 go to
// the second, at index 0.
TEST(DxfEntities, VerticesOfTwoPolylines) {
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "ENTITIES", "0", "POLYLINE", "0", "VERTEX", "10",
                                                   "1", "0", "POLYLINE", "70", "1", "0", "VERTEX", "10", "2", "0",
                                                   "VERTEX", "10", "3", "0", "SEQEND", "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    std::vector<DxfEntity*> entities = list_of(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 2u);
    const DxfVertex* second = entities[0]->polyline()->first_vertex;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->x, 2.0f);
    ASSERT_NE(second->next, nullptr);
    EXPECT_EQ(second->next->x, 3.0f);
    const DxfVertex* first = entities[1]->polyline()->first_vertex;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 1.0f);
    EXPECT_EQ(first->next, nullptr);
}

// The last digit of groups 10 to 13 and 20 to 23 is the corner index: group 21 with value 4
// becomes corner_y[1]. SOLID and TRACE share one record type, so the kind is checked in the data
// as well as in the entity.
TEST(DxfEntities, QuadsKeepTheirKindAndCorners) {
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "ENTITIES", "0", "SOLID", "10", "1", "20", "2",
                                                   "11", "3", "21", "4", "12", "5", "22", "6", "13", "7", "23", "8", "0",
                                                   "TRACE", "13", "9", "0", "ARC", "40", "2", "50", "350", "51", "10",
                                                   "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    std::vector<DxfEntity*> entities = list_of(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(entities[0]->kind, DXF_ARC);
    // An arc from 350 to 10 degrees passes through zero; the angles are stored as given, neither
    // swapped nor normalised.
    EXPECT_EQ(entities[0]->arc()->start_angle, 350.0f);
    EXPECT_EQ(entities[0]->arc()->end_angle, 10.0f);
    EXPECT_EQ(entities[1]->kind, DXF_TRACE);
    EXPECT_EQ(entities[1]->quad()->kind, DXF_TRACE);
    EXPECT_EQ(entities[1]->quad()->corner_x[3], 9.0f);
    const DxfQuadData& solid = *entities[2]->quad();
    EXPECT_EQ(solid.kind, DXF_SOLID);
    const float xs[4] = {1, 3, 5, 7};
    const float ys[4] = {2, 4, 6, 8};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(solid.corner_x[k], xs[k]);
        EXPECT_EQ(solid.corner_y[k], ys[k]);
    }
}

TEST(DxfEntities, ShortSectionsAndTheirResults) {
    struct {
        const char* name;
        std::string input;
        std::string transcript;
    } rows[] = {
        {"a section whose first group is not 0 returns at once, leaving its value to the driver",
         dxf_lines({"0", "SECTION", "2", "ENTITIES", "8", "0", "0", "EOF"}),
         "0007: error - found \"0\" while expecting SECTION or EOF\n"},
        {"comments between entities are invisible",
         dxf_lines({"0", "SECTION", "2", "ENTITIES", "999", "note", "0", "LINE", "999", "note", "10", "1", "0", "ENDSEC",
                    "0", "EOF"}),
         ""},
        {"block keywords inside ENTITIES are skipped",
         dxf_lines({"0", "SECTION", "2", "ENTITIES", "0", "BLOCK", "2", "X", "0", "ENDBLK", "0", "ENDSEC", "0", "EOF"}),
         "0009: couldn't load block - discarded\n0011: couldn't load endblk - discarded\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        DxfReadResult read = read_dxf_text(row.input);
        // EXPECT rather than ASSERT, so a failing row does not keep the later ones from running.
        EXPECT_FALSE(read.aborted);
        EXPECT_EQ(read.transcript, row.transcript);
    }
}

// The upper-case name checks length and case together: layer, line type and style come out
// lower-cased, while the block name keeps its case. The empty line after group 1 must be consumed
// as the value; skipping it would turn the next group code into the text and shift all pairs after
// it.
TEST(DxfEntities, NamesKeptWholeAndABlankTextLineIsEmpty) {
    const std::string longest(132, 'W');
    const std::string lower(132, 'w');
    DxfReadResult read = read_dxf_text(dxf_lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "8", longest.c_str(), "6",
                                                   longest.c_str(), "0", "TEXT", "7", longest.c_str(), "1", "", "0",
                                                   "INSERT", "2", longest.c_str(), "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(read.result, 1);
    // An empty transcript shows that the long names were accepted without any message.
    EXPECT_EQ(read.transcript, "");
    std::vector<DxfEntity*> entities = list_of(dxf_parsed.entities);
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_EQ(entities[0]->insert()->block_name, longest);
    EXPECT_EQ(entities[1]->text()->style, lower);
    EXPECT_STREQ(entities[1]->text()->text, "");
    EXPECT_EQ(entities[2]->layer, lower);
    EXPECT_EQ(entities[2]->line_type, lower);
}

}  // namespace
