// Parsed DXF records to drawing items and symbols: the converters fed with records built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/pool.h"
#include "dxfin/convert.h"
#include "dxfin/sections.h"
#include "model/geometry.h"
#include "model/items.h"
#include "support/test_support.h"

namespace {

// Copies the node pointers in list order, so that tests can count and index them. The nodes still
// belong to the list.
std::vector<ItemNode*> nodes_of(ItemList list) {
    std::vector<ItemNode*> out;
    for_each_node(list, [&out](ItemNode* node) { out.push_back(node); });
    return out;
}

// Reads a node's record as the type the caller names. Nothing compares that type with the node's
// kind, so Record must be the one that belongs to it.
template <typename Record>
const Record& record_of(const ItemNode* node) {
    return *static_cast<const Record*>(node->data);
}

// Parsed records are made the way the reader makes them: from the pool, with the reader's defaults.
DxfEntity* new_entity(DxfKeyword kind, void* data) {
    // The entity and its data have to be pool blocks, since convert_dxf can give them back to the
    // pool. Layer and line type stay as pool_new makes them; a record left that way converts to
    // layer 0 and line style 0.
    auto* entity = pool_new<DxfEntity>();
    entity->kind = kind;
    entity->colour = 1;
    entity->data = data;
    return entity;
}

// The list the reader would build from entities read in this order (the last read comes first).
DxfEntityList list_read_in_order(std::initializer_list<DxfEntity*> entities) {
    DxfEntityList list = nullptr;
    for (DxfEntity* entity : entities) push_entity(&list, entity);
    return list;
}

DxfEntity* line(float x1, float y1, float x2, float y2) {
    auto* data = pool_new<DxfLineData>();
    *data = DxfLineData{x1, y1, x2, y2};
    return new_entity(DXF_LINE, data);
}

// Angles are in degrees, as in a DXF file. The circles made here pass 0 for both and still become
// a full turn.
DxfEntity* arc(DxfKeyword kind, float cx, float cy, float r, float start, float end) {
    auto* data = pool_new<DxfArcData>();
    *data = DxfArcData{cx, cy, r, start, end};
    return new_entity(kind, data);
}

// Stores the corners in reading order. The index into the corner arrays is not checked; the tests
// pass four, as TRACE and SOLID have.
DxfEntity* quad(DxfKeyword kind, std::initializer_list<Point> corners) {
    auto* data = pool_new<DxfQuadData>();
    data->kind = kind;
    int i = 0;
    for (Point p : corners) {
        data->corner_x[i] = p.x;
        data->corner_y[i] = p.y;
        ++i;
    }
    return new_entity(kind, data);
}

// Rotation is in degrees. The style and the string are copied into pool blocks of their own,
// besides those of the data and the entity.
DxfEntity* text(const char* string, float height = 1.0f, float width_factor = 1.0f, float rotation = 0.0f) {
    auto* data = pool_new<DxfTextData>();
    data->height = height;
    data->width_factor = width_factor;
    data->rotation = rotation;
    data->style = pool_strdup("standard");
    data->text = pool_strdup(string);
    return new_entity(DXF_TEXT, data);
}

// Places the block once at normal size. Tests that need an array, a scale or a turn change the
// record afterwards through insert().
DxfEntity* insert(const char* name, float x = 0, float y = 0) {
    auto* data = pool_new<DxfInsertData>();
    data->block_name = pool_strdup(name);
    data->x = x;
    data->y = y;
    data->scale_x = 1.0f;
    data->scale_y = 1.0f;
    data->columns = 1;
    data->rows = 1;
    return new_entity(DXF_INSERT, data);
}

// The bulge belongs to the segment that starts at this vertex, not to the one that ends there.
struct VertexSpec {
    float x, y, bulge;
};

DxfEntity* polyline(const std::vector<VertexSpec>& vertices, bool closed) {
    auto* data = pool_new<DxfPolylineData>();
    data->flags = closed ? 1 : 0;
    // link is the place where the next vertex goes, first the head and then the next field of the
    // last vertex, so the chain keeps the given order. Entity lists, pushed at the head, come out
    // reversed.
    DxfVertex** link = &data->first_vertex;
    for (const VertexSpec& spec : vertices) {
        auto* v = pool_new<DxfVertex>();
        v->x = spec.x;
        v->y = spec.y;
        v->bulge = spec.bulge;
        *link = v;
        link = &v->next;
    }
    return new_entity(DXF_POLYLINE, data);
}

// n distinct vertices on a parabola, each with the given bulge.
std::vector<VertexSpec> numbered_vertices(int n, float bulge = 0.0f) {
    // x is the index itself, so no two vertices coincide and a lost, doubled or swapped one shows.
    // y is the square modulo 97, as in 100 % 97 = 3 for vertex 10, which keeps the values small.
    std::vector<VertexSpec> out;
    for (int i = 0; i < n; ++i) out.push_back({static_cast<float>(i), static_cast<float>(i * i % 97), bulge});
    return out;
}

DxfEntity* block(const char* name, float base_x, float base_y, std::initializer_list<DxfEntity*> entities) {
    auto* data = pool_new<DxfBlock>();
    // A null name and an empty one stay distinct, because both forms are tested.
    data->name = name == nullptr ? nullptr : pool_strdup(name);
    data->base_x = base_x;
    data->base_y = base_y;
    data->entities = list_read_in_order(entities);
    return new_entity(DXF_BLOCK, data);
}

// The blocks in the order the conversion takes them (head first).
DxfEntityList ordered_blocks(std::initializer_list<DxfEntity*> blocks) {
    // Appends through a pointer to the last next field. The order matters: a block has to come
    // after those it inserts, because its INSERTs look for their symbols while it is converted.
    DxfEntityList head = nullptr;
    DxfEntity** tail = &head;
    for (DxfEntity* b : blocks) {
        *tail = b;
        tail = &b->next;
    }
    return head;
}

class ConvertTest : public ::testing::Test {
protected:
    // The converters work on global state, drawing and dxf_parsed among it, so a test must not
    // start from what another one left.
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
    // Head of the list the converters append to, null while it is empty. Loops set it back to
    // nullptr so that a case sees its own items alone.
    ItemList list = nullptr;
};

// ---- TEXT control codes -------------------------------------------------------------------

TEST(ConvertTextCodes, EveryRule) {
    struct Case {
        const char* in;
        std::string out;
    };
    // Literals such as "\xED" "50" are split because a hex escape would take the digits after it
    // as its own. "%%%%" gives "%%" because the first three signs stand for one and the fourth is
    // copied as it is.
    const Case cases[] = {
        {"plain", "plain"},
        {"%%c50", "\xED" "50"},
        {"%%C", "\xED"},
        {"%%d%%D", "\xF8\xF8"},
        {"%%p%%P", "\xF1\xF1"},
        {"100%%%", "100%"},
        {"%%%%", "%%"},
        {"50% off", "50% off"},
        {"%%u", ""},
        {"a%%ub", "ab"},
        {"%%065BC", "ABC"},
        {"%%321", "A"},        // 321 modulo 256
        {"%%1234", "{4"},      // three digits only (123)
        {"%%5x", "x"},         // one digit: %% and the digit are dropped
        {"%%12x", "2x"},       // two digits: %% and the first digit are dropped
        {"%%12", "2"},
        {"%%1", ""},
        {"a%%", "a"},          // %% at the end
        {"%%", ""},
        {"%%000rest", "rest"}, // byte 0 gives no character, the rest stays
        {"x%%256y", "xy"},
    };
    for (const Case& c : cases) {
        // None of these results is longer than its input, so the input's length plus one for the
        // NUL is enough. The '?' filling makes a missing NUL visible, and the returned length does
        // not count the NUL.
        std::vector<char> out(std::strlen(c.in) + 1, '?');
        std::size_t n = convert_text_codes(c.in, out.data());
        EXPECT_EQ(std::string(out.data(), n), c.out) << c.in;
        EXPECT_EQ(out[n], '\0') << c.in;
    }
}

// ---- LINE, CIRCLE, ARC, TRACE, SOLID ------------------------------------------------------

TEST_F(ConvertTest, LineKeepsItsEndsAndAZeroLengthLineIsDroppedButConverted) {
    ConsoleCapture console;
    EXPECT_EQ(convert_line(line(1, 2, 3, 4), &list), 1);
    // Returns 1 although no item is made: a 0 would count as an entity that cannot be converted.
    EXPECT_EQ(convert_line(line(1, 1, 1, 1), &list), 1);
    EXPECT_EQ(console.text(), ">>>> Ignoring zero length line.\n");
    auto nodes = nodes_of(list);
    ASSERT_EQ(nodes.size(), 1u);
    const auto& l = record_of<LineItem>(nodes[0]);
    EXPECT_EQ(l.x1, 1.0f);
    EXPECT_EQ(l.y1, 2.0f);
    EXPECT_EQ(l.x2, 3.0f);
    EXPECT_EQ(l.y2, 4.0f);
    // No tables: layer 0, colour 1, line style 0.
    EXPECT_EQ(l.attr.layer, 0);
    EXPECT_EQ(l.attr.color, 1);
    EXPECT_EQ(l.attr.style, 0);
}

TEST_F(ConvertTest, ArcAnglesAndCircleSweep) {
    struct Case {
        DxfKeyword kind;
        float start_deg, end_deg;
        float start, sweep;
    };
    // In radians, 350 degrees is 6.1087 and 10 degrees is 0.1745. That end lies below its start,
    // so it becomes 6.4577 and the sweep is 0.3491, or 20 degrees. An arc with equal angles has a
    // sweep of 0, not a full turn.
    const Case cases[] = {
        {DXF_ARC, 350, 10, 6.1086526f, 0.34906578f},  // end below start: moved up one turn
        {DXF_ARC, 90, 90, 1.5707964f, 0.0f},
        {DXF_ARC, 0, 90, 0.0f, 1.5707964f},
        {DXF_ARC, -90, 0, 4.712389f, 1.5707964f},     // start normalised into one turn
        {DXF_CIRCLE, 0, 0, 0.0f, 6.2831855f},
    };
    for (const Case& c : cases) {
        list = nullptr;
        convert_arc(arc(c.kind, 5, 6, 2, c.start_deg, c.end_deg), &list);
        auto nodes = nodes_of(list);
        ASSERT_EQ(nodes.size(), 1u);
        const auto& a = record_of<ArcItem>(nodes[0]);
        EXPECT_EQ(a.cx, 5.0f);
        EXPECT_EQ(a.cy, 6.0f);
        EXPECT_EQ(a.radius, 2.0f);
        EXPECT_FLOAT_EQ(a.start_angle, c.start) << c.start_deg << " " << c.end_deg;
        EXPECT_FLOAT_EQ(a.sweep, c.sweep) << c.start_deg << " " << c.end_deg;
    }
}

TEST_F(ConvertTest, ArcOf350To10DegreesGivesTheExactFloats) {
    convert_arc(arc(DXF_ARC, 0, 0, 1, 350, 10), &list);
    const auto& a = record_of<ArcItem>(list);
    // Repeats the expected rounding step by step: each angle becomes a float, the full turn is
    // added in double and rounded again, and the sweep is a difference taken in double. EXPECT_EQ
    // allows no tolerance, so another order of these steps could miss in the last bits.
    float s = static_cast<float>(350.0 * PI / 180.0);
    float e = static_cast<float>(static_cast<double>(static_cast<float>(10.0 * PI / 180.0)) + TWO_PI);
    EXPECT_EQ(a.start_angle, s);
    EXPECT_EQ(a.sweep, static_cast<float>(static_cast<double>(e) - static_cast<double>(s)));
    EXPECT_EQ(e, 6.4577184f);
}

std::vector<Point> points_of(const ItemNode* node) {
    // The points are copied, so a caller can drop some without touching the item. The node must be
    // a polygon.
    const auto& p = record_of<PolygonItem>(node);
    return std::vector<Point>(p.points, p.points + p.point_count);
}

// Compares exactly and in order: the same outline begun at another corner does not match. That is
// fit for coordinates that are carried over rather than computed.
bool same_points(const std::vector<Point>& got, std::initializer_list<Point> want) {
    if (got.size() != want.size()) return false;
    std::size_t i = 0;
    for (Point p : want) {
        if (got[i].x != p.x || got[i].y != p.y) return false;
        ++i;
    }
    return true;
}

// A trace keeps its corners in reading order. A solid has the first two exchanged, so (0,0) (1,0)
// (0,1) (1,1) becomes (1,0) (0,0) (0,1) (1,1), which runs round the square. A solid whose last two
// corners coincide becomes a triangle.
TEST_F(ConvertTest, TraceAndSolidCornersAndFlags) {
    convert_trace(quad(DXF_TRACE, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}), &list);
    convert_solid(quad(DXF_SOLID, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}), &list);
    convert_solid(quad(DXF_SOLID, {{0, 0}, {1, 0}, {0, 1}, {0, 1}}), &list);  // corner 4 = corner 3
    auto nodes = nodes_of(list);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_TRUE(same_points(points_of(nodes[0]), {{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_TRUE(same_points(points_of(nodes[1]), {{1, 0}, {0, 0}, {0, 1}, {1, 1}}));
    EXPECT_TRUE(same_points(points_of(nodes[2]), {{1, 0}, {0, 0}, {0, 1}}));
    for (ItemNode* node : nodes) {
        EXPECT_EQ(node_kind(node), ITEM_POLYGON);
        EXPECT_EQ(record_of<PolygonItem>(node).poly_flags, 11);
    }
}

// ---- TEXT ---------------------------------------------------------------------------------

TEST_F(ConvertTest, TextStringWidthAndRotation) {
    struct Case {
        const char* string;
        float height, width_factor;
        std::string stored;
        float char_width;
    };
    // The stored string is "LM", the converted text and a newline, with leading blanks kept. Below
    // a width factor of 1 the character width is height times factor, 2 x 0.8 = 1.6; the factors
    // 1.0 and 1.5 both give 2 x 0.875 = 1.75.
    const Case cases[] = {
        {"%%c50", 2, 0.8f, "LM\xED" "50\n", 1.6f},
        {"100%%%", 2, 1.0f, "LM100%\n", 1.75f},  // width factor 1.0 or above: the font's ratio
        {"  HELLO WORLD", 2, 1.5f, "LM  HELLO WORLD\n", 1.75f},
    };
    for (const Case& c : cases) {
        list = nullptr;
        EXPECT_EQ(convert_text(text(c.string, c.height, c.width_factor, 90), &list), 1);
        ASSERT_NE(list, nullptr);
        const auto& t = record_of<TextItem>(list);
        EXPECT_EQ(std::string(t.text), c.stored);
        // The length counts the prefix and the newline but not the NUL: 6 for the first case.
        EXPECT_EQ(t.length, c.stored.size());
        EXPECT_FLOAT_EQ(t.place.scale_x, c.char_width);
        EXPECT_EQ(t.place.scale_y, c.height);
        EXPECT_EQ(t.place.rotation, static_cast<float>(HALF_PI));
        EXPECT_EQ(t.place.slant, 0.0f);
        EXPECT_EQ(t.attr.style, 12);  // no STYLE table: font 12
    }
}

TEST_F(ConvertTest, TextThatConvertsToNothingFailsAndLeavesNoItem) {
    std::size_t live = pool_live_blocks();
    EXPECT_EQ(convert_text(text("%%u"), &list), 0);
    EXPECT_EQ(convert_text(text(""), &list), 0);
    EXPECT_EQ(list, nullptr);
    // Only the parsed records made here stay; the staged string went back to the pool.
    EXPECT_EQ(pool_live_blocks(), live + 2 * 4);
}

TEST_F(ConvertTest, TextCodeGivingByteZeroKeepsTheRest) {
    // A byte 0 left in the text would end the C string at "LMA" and hide the B.
    convert_text(text("A%%000B"), &list);
    const auto& t = record_of<TextItem>(list);
    EXPECT_EQ(std::string(t.text), "LMAB\n");
    EXPECT_EQ(t.length, 5);
}

// ---- POLYLINE -----------------------------------------------------------------------------

struct PieceCase {
    int vertices;
    bool closed;
    // Point counts of the polygons in list order, repeated joining points included.
    std::vector<std::size_t> sizes;
    // Flags of the last polygon; any before it are expected to have 8.
    std::uint16_t last_flags;
};

// The points of every piece, joined again (each piece after the first repeats the last point of
// the one before): they must be the vertices in order, and the first one again when closed.
void expect_pieces_cover(const std::vector<ItemNode*>& polygons, int vertices, bool closed) {
    // vertices must be the count that was given to numbered_vertices, because the expected points
    // are made again here. A failing ASSERT returns from this helper alone, not from the test that
    // calls it.
    std::vector<Point> joined;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        auto pts = points_of(polygons[i]);
        if (i > 0) {
            // Has to hold before the lines below read the first point and erase it.
            ASSERT_FALSE(pts.empty());
            EXPECT_EQ(pts[0].x, joined.back().x);
            EXPECT_EQ(pts[0].y, joined.back().y);
            pts.erase(pts.begin());
        }
        joined.insert(joined.end(), pts.begin(), pts.end());
    }
    auto expected = numbered_vertices(vertices);
    if (closed) expected.push_back(expected[0]);
    ASSERT_EQ(joined.size(), expected.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_EQ(joined[i].x, expected[i].x) << i;
        EXPECT_EQ(joined[i].y, expected[i].y) << i;
    }
}

TEST_F(ConvertTest, PolylinesBecomePolygonsOfAtMost320Points) {
    // A piece after the first repeats one point, so it adds at most 319 new ones. 400 open
    // vertices give 320 and then 80 + 1 = 81; closed, the first vertex is added at the end and the
    // last piece has 82. The last flags are 10 where a closed polyline fits into one polygon and 8
    // in the other cases.
    const PieceCase cases[] = {
        {1, false, {1}, 8},
        {4, true, {5}, 10},
        {319, true, {320}, 10},
        {320, false, {320}, 8},
        {320, true, {320, 2}, 8},    // the closing point goes into a further polygon
        {321, false, {320, 2}, 8},
        {400, false, {320, 81}, 8},
        {400, true, {320, 82}, 8},
        {639, false, {320, 320}, 8},
        {640, false, {320, 320, 2}, 8},
        {638, true, {320, 320}, 8},
    };
    for (const PieceCase& c : cases) {
        list = nullptr;
        EXPECT_EQ(convert_polyline(polyline(numbered_vertices(c.vertices), c.closed), &list), 1);
        auto nodes = nodes_of(list);
        ASSERT_EQ(nodes.size(), c.sizes.size()) << c.vertices << (c.closed ? " closed" : " open");
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            ASSERT_EQ(node_kind(nodes[i]), ITEM_POLYGON);
            const auto& p = record_of<PolygonItem>(nodes[i]);
            EXPECT_EQ(p.point_count, c.sizes[i]) << c.vertices << " piece " << i;
            EXPECT_EQ(p.poly_flags, i + 1 == nodes.size() ? c.last_flags : 8);
        }
        expect_pieces_cover(nodes, c.vertices, c.closed);
    }
}

TEST_F(ConvertTest, PolylineWithoutVerticesGivesNothingAndCounts) {
    // Having nothing to draw is not a failure: the result is 1, as for a line of zero length.
    EXPECT_EQ(convert_polyline(polyline({}, true), &list), 1);
    EXPECT_EQ(list, nullptr);
}

TEST_F(ConvertTest, BulgeOneIsAHalfCircleBesideTheChord) {
    // A bulge is the tangent of a quarter of the arc's angle, so 1 stands for 180 degrees. The arc
    // runs counter-clockwise from angle PI at (0,0), below the chord, to (2,0), which gives the
    // centre (1,0) and the radius 1.
    convert_polyline(polyline({{0, 0, 1}, {2, 0, 0}}, false), &list);
    auto nodes = nodes_of(list);
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(node_kind(nodes[0]), ITEM_ARC);
    const auto& a = record_of<ArcItem>(nodes[0]);
    EXPECT_EQ(a.cx, 1.0f);
    // Needs an absolute tolerance, because the relative one of EXPECT_FLOAT_EQ leaves almost no
    // room near 0.
    EXPECT_NEAR(a.cy, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(a.radius, 1.0f);
    EXPECT_FLOAT_EQ(a.start_angle, static_cast<float>(PI));
    EXPECT_FLOAT_EQ(a.sweep, static_cast<float>(PI));
    // The polygon still has both ends of the curved segment; the arc comes in addition to it.
    EXPECT_TRUE(same_points(points_of(nodes[1]), {{0, 0}, {2, 0}}));
}

// The arc's end points lie on the segment's ends.
void expect_arc_joins(const ArcItem& a, Point from, Point to) {
    Point s, e;
    // This checks the direction too: a positive bulge turns counter-clockwise, so the arc's start
    // must lie on the segment's first vertex and its end on the second. The tolerance leaves room
    // for float rounding at coordinates of some hundreds.
    arc_endpoints(a, s, e);
    EXPECT_NEAR(s.x, from.x, 1e-3);
    EXPECT_NEAR(s.y, from.y, 1e-3);
    EXPECT_NEAR(e.x, to.x, 1e-3);
    EXPECT_NEAR(e.y, to.y, 1e-3);
}

TEST_F(ConvertTest, EveryBulgeArcIsMadeOnceBeforeThePolygonOfItsPiece) {
    struct Case {
        int vertices;
        bool closed;
        std::vector<std::size_t> arcs_before_each_polygon;
    };
    // The arc that leads from one piece into the next stands before the first of the two polygons:
    // with 400 closed vertices, vertices 0 to 319 give 320 arcs there, though that polygon has 319
    // segments.
    const Case cases[] = {
        {3, false, {2}},          // the last vertex's bulge has no segment
        {3, true, {3}},           // the closing segment's arc
        {400, true, {320, 80}},   // 79 segments and the closing one in the second piece
        {320, true, {319, 1}},    // the closing arc goes with the closing point
    };
    for (const Case& c : cases) {
        list = nullptr;
        auto vertices = numbered_vertices(c.vertices, 0.25f);
        convert_polyline(polyline(vertices, c.closed), &list);
        // Arcs are counted up to the next polygon, where the count is noted and started again, so
        // runs gets one entry per polygon.
        std::vector<std::size_t> runs;
        std::size_t arcs = 0;
        std::size_t vertex = 0;
        for (ItemNode* node : nodes_of(list)) {
            if (node_kind(node) == ITEM_ARC) {
                // The segment after the last vertex goes back to vertex 0; the closed cases reach
                // it, while in the open one the arcs stop a vertex earlier.
                std::size_t next = vertex + 1 == vertices.size() ? 0 : vertex + 1;
                expect_arc_joins(record_of<ArcItem>(node), Point{vertices[vertex].x, vertices[vertex].y},
                                 Point{vertices[next].x, vertices[next].y});
                ++vertex;
                ++arcs;
            } else {
                runs.push_back(arcs);
                arcs = 0;
            }
        }
        EXPECT_EQ(arcs, 0u) << "arcs after the last polygon";
        EXPECT_EQ(runs, c.arcs_before_each_polygon) << c.vertices;
    }
}

// ---- INSERT -------------------------------------------------------------------------------

// A symbol of that name in the drawing's symbol list, made from an empty block.
ItemNode* define_symbol(const char* name) {
    // Goes through convert_block, so the symbol is entered just as in a conversion. The name must
    // not be in the list yet, as a second definition ends the run.
    convert_block(block(name, 0, 0, {}), &drawing.store.symbol_list);
    return find_symbol(drawing.store.symbol_list, name);
}

TEST_F(ConvertTest, InsertArrayIsLaidOutRowByRowAlongTheAxes) {
    ItemNode* door = define_symbol("DOOR");
    DxfEntity* e = insert("DOOR");
    DxfInsertData& d = *e->insert();
    d.columns = 3;
    d.rows = 2;
    d.column_spacing = 10;
    d.row_spacing = 5;
    d.rotation = 90;
    d.scale_x = 2;
    d.scale_y = -1;
    EXPECT_EQ(convert_insert(e, &list), 1);
    auto nodes = nodes_of(list);
    ASSERT_EQ(nodes.size(), 6u);
    // Columns run fastest: the fifth instance is column 1 of row 1, at (10, 5). The rotation of 90
    // degrees turns the placed symbols but not the grid; a turned grid would have the second
    // instance at (0, 10).
    const Point expected[] = {{0, 0}, {10, 0}, {20, 0}, {0, 5}, {10, 5}, {20, 5}};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& inst = record_of<InstanceItem>(nodes[i]);
        EXPECT_EQ(inst.place.x, expected[i].x) << i;
        EXPECT_EQ(inst.place.y, expected[i].y) << i;
        EXPECT_EQ(inst.place.rotation, static_cast<float>(HALF_PI));
        EXPECT_EQ(inst.place.scale_x, 2.0f);
        EXPECT_EQ(inst.place.scale_y, -1.0f);
        EXPECT_EQ(inst.attr.style, INSTANCE_SYMBOL);
        EXPECT_EQ(inst.target, door);
        EXPECT_STREQ(inst.name, "DOOR");
        EXPECT_EQ(inst.note, nullptr);
    }
    // Uses are counted per placed instance, not per INSERT, so the 3 x 2 array adds 6.
    EXPECT_EQ(record_of<SymbolItem>(door).use_count, 6);
}

TEST_F(ConvertTest, UndefinedSymbolIsReportedOncePerInsertAndOnceAfterTheList) {
    // Names are matched with their case, so this symbol does not serve an INSERT of "DOOR".
    define_symbol("door");
    DxfEntity* array = insert("DOOR");
    array->insert()->columns = 4;
    ConsoleCapture console;
    // The list runs from the last entity read to the first, so "Window" is reported before "DOOR".
    // The four columns of the array still give one message.
    convert_entity_list(list_read_in_order({array, insert("Window"), line(0, 0, 1, 1)}), &list);
    EXPECT_EQ(console.text(),
              "0000: Symbol \"Window\" undefined\n"
              "0000: Symbol \"DOOR\" undefined\n"
              ">>>> Some entities cannot be converted.\n");
    ASSERT_EQ(nodes_of(list).size(), 1u);  // the line only
}

TEST_F(ConvertTest, OptionDReportsEveryFailedEntity) {
    // The two texts fail and the line between them converts. With report set, a failure has its
    // own message in addition to the summary at the end.
    dxf_parsed.entities = list_read_in_order({text("%%u"), line(0, 0, 1, 0), text("")});
    ConsoleCapture console;
    convert_dxf(DxfInOptions{.extended = false, .report = true});
    EXPECT_EQ(console.text(), "Entity to item failure\nEntity to item failure\n>>>> Some entities cannot be converted.\n");
}

TEST_F(ConvertTest, ArrayLargerThanMemoryEndsTheRunBeforeAnyInstanceIsMade) {
    // A pool of one mebibyte cannot hold the million instances asked for below.
    reset_for_test(1 << 20);
    define_symbol("B");
    DxfEntity* e = insert("B");
    e->insert()->columns = 1000;
    e->insert()->rows = 1000;
    ConsoleCapture console;
    // The end of the run arrives here as a RunExit exception, so the test can check the status and
    // go on. FAIL is reached only if convert_insert returns.
    try {
        convert_insert(e, &list);
        FAIL() << "the run goes on";
    } catch (const RunExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n");
    // Still null: the array fails as a whole, with no part of it left in the list.
    EXPECT_EQ(list, nullptr);
}

// ---- Blocks to symbols --------------------------------------------------------------------

TEST_F(ConvertTest, BlockItemsMoveToTheBasePointAndGiveTheBox) {
    ItemList& symbols = drawing.store.symbol_list;
    // The base point (2, 3) becomes the symbol's origin: the line from (2, 3) to (4, 3) is stored
    // as (0, 0) to (2, 0), and the box is that of the moved items.
    convert_blocks(ordered_blocks({block("B", 2, 3, {line(2, 3, 4, 3)}), block("EMPTY", 5, 5, {})}), &symbols);
    auto defs = nodes_of(symbols);
    ASSERT_EQ(defs.size(), 2u);
    const auto& b = record_of<SymbolItem>(defs[0]);
    EXPECT_STREQ(b.name, "B");
    auto items = nodes_of(b.items);
    ASSERT_EQ(items.size(), 1u);
    const auto& l = record_of<LineItem>(items[0]);
    EXPECT_EQ(l.x1, 0.0f);
    EXPECT_EQ(l.y1, 0.0f);
    EXPECT_EQ(l.x2, 2.0f);
    EXPECT_EQ(l.y2, 0.0f);
    EXPECT_EQ(b.box.min_x, 0.0f);
    EXPECT_EQ(b.box.min_y, 0.0f);
    EXPECT_EQ(b.box.max_x, 2.0f);
    EXPECT_EQ(b.box.max_y, 0.0f);
    EXPECT_EQ(b.use_count, 0);
    EXPECT_EQ(b.written, 0);
    EXPECT_EQ(b.note, nullptr);
    const auto& empty = record_of<SymbolItem>(defs[1]);
    // Without items there is nothing to measure, so the box is expected to be all zeros.
    EXPECT_EQ(empty.items, nullptr);
    EXPECT_EQ(empty.box.min_x, 0.0f);
    EXPECT_EQ(empty.box.min_y, 0.0f);
    EXPECT_EQ(empty.box.max_x, 0.0f);
    EXPECT_EQ(empty.box.max_y, 0.0f);
}

TEST_F(ConvertTest, BlockPlacingAnotherCountsItsUseAndBoxesItThroughThePlacement) {
    ItemList& symbols = drawing.store.symbol_list;
    DxfEntity* place_b = insert("B", 10, 0);
    place_b->insert()->rotation = 90;
    // B comes first so that the INSERT inside A finds its symbol.
    convert_blocks(ordered_blocks({block("B", 0, 0, {line(0, 0, 1, 0)}), block("A", 0, 0, {place_b})}), &symbols);
    auto defs = nodes_of(symbols);
    ASSERT_EQ(defs.size(), 2u);
    const auto& a = record_of<SymbolItem>(defs[1]);
    auto items = nodes_of(a.items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(record_of<InstanceItem>(items[0]).target, defs[0]);
    // A placement inside another block counts as a use, although nothing has been placed in the
    // drawing itself.
    EXPECT_EQ(record_of<SymbolItem>(defs[0]).use_count, 1);
    // B's box (0,0)-(1,0) turned a quarter and moved to (10, 0).
    EXPECT_NEAR(a.box.min_x, 10.0f, 1e-6);
    // The end (1, 0) turns to (0, 1) and lands on (10, 1). The cosine of a quarter turn is not
    // exactly 0 in floating point, hence the tolerances.
    EXPECT_NEAR(a.box.max_x, 10.0f, 1e-6);
    EXPECT_NEAR(a.box.min_y, 0.0f, 1e-6);
    EXPECT_NEAR(a.box.max_y, 1.0f, 1e-6);
}

TEST_F(ConvertTest, RedefinitionEndsTheRunAndNamesDifferingInCaseAreTwoSymbols) {
    ItemList& symbols = drawing.store.symbol_list;
    convert_blocks(ordered_blocks({block("DOOR", 0, 0, {}), block("door", 0, 0, {})}), &symbols);
    EXPECT_EQ(nodes_of(symbols).size(), 2u);
    ConsoleCapture console;
    try {
        // The same name with the same case ends the run with status 1, even though both blocks are
        // empty.
        convert_block(block("DOOR", 0, 0, {}), &symbols);
        FAIL() << "the run goes on";
    } catch (const RunExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(console.text(), "0000: Error: redefinition of symbol \"DOOR\"\n");
}

TEST_F(ConvertTest, NamelessBlockDefinesNothing) {
    // An empty name and a missing one are treated alike. The line of the first block is dropped
    // with it, as there is no symbol to hold it.
    convert_blocks(ordered_blocks({block("", 0, 0, {line(0, 0, 1, 1)}), block(nullptr, 0, 0, {})}),
                   &drawing.store.symbol_list);
    EXPECT_EQ(drawing.store.symbol_list, nullptr);
}

TEST_F(ConvertTest, FailedEntityOfABlockIsLeftOutAndReportedForThatBlock) {
    ConsoleCapture console;
    // The failed text costs the block that one entity; the symbol is still made, with the line in
    // it.
    convert_block(block("B", 0, 0, {text(""), line(0, 0, 1, 1)}), &drawing.store.symbol_list);
    EXPECT_EQ(console.text(), ">>>> Some entities cannot be converted.\n");
    const auto& b = record_of<SymbolItem>(drawing.store.symbol_list);
    ASSERT_EQ(nodes_of(b.items).size(), 1u);
    EXPECT_EQ(node_kind(b.items), ITEM_LINE);
}

// ---- The whole conversion -----------------------------------------------------------------

TEST_F(ConvertTest, BlocksFirstThenEntitiesInReverseReadingOrderThenThe3DNotice) {
    // The INSERT can point at B only if the blocks are converted before the entities. The
    // transcript below holds no message about an undefined symbol, and the last check compares the
    // target itself.
    dxf_parsed.blocks.ordered = ordered_blocks({block("B", 0, 0, {line(0, 0, 1, 0)})});
    dxf_parsed.entities = list_read_in_order({line(0, 0, 5, 5), arc(DXF_CIRCLE, 1, 1, 1, 0, 0), insert("B")});
    dxf_parsed.three_d = true;
    ConsoleCapture console;
    convert_dxf();
    EXPECT_EQ(console.text(), "3-D entities encountered\n");
    auto visible = nodes_of(drawing.store.visible_list);
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(node_kind(visible[0]), ITEM_INSTANCE);
    EXPECT_EQ(node_kind(visible[1]), ITEM_ARC);
    EXPECT_EQ(node_kind(visible[2]), ITEM_LINE);
    EXPECT_EQ(record_of<InstanceItem>(visible[0]).target, drawing.store.symbol_list);
}

TEST_F(ConvertTest, EarlyRecordsAreGivenBackAfterTheirConversionWithoutChangingTheEstimate) {
    // The same records converted in either mode: the early reader's are given back, the others
    // stay; items, transcript and estimate are the same.
    struct Outcome {
        // What pool_free_bytes gives after the conversion.
        std::int64_t estimate;
        std::size_t live;
        // Pool blocks taken by the entity records alone, with their strings and vertices.
        std::size_t record_blocks;
        std::string transcript;
        std::vector<ItemKind> kinds;
    };
    auto convert_in = [](bool extended) {
        // Both modes start from the same fresh state, which is what makes their figures
        // comparable.
        reset_for_test();
        dxf_parsed.blocks.ordered = ordered_blocks({block("B", 0, 0, {line(0, 0, 1, 0)})});
        // Taken after the block is built, so the block's own records are not part of
        // record_blocks.
        std::size_t before = pool_live_blocks();
        DxfEntity* walls = line(0, 0, 5, 5);
        // These strings are pool blocks of their own, so giving a record back has to cover them as
        // well as the data.
        walls->layer = pool_strdup("walls");
        walls->line_type = pool_strdup("dashed");
        dxf_parsed.entities = list_read_in_order({walls, arc(DXF_ARC, 1, 1, 1, 0, 90), text("Room"), text(""),
                                                  insert("B", 2, 2), polyline(numbered_vertices(5, 0.5f), true)});
        Outcome outcome{};
        outcome.record_blocks = pool_live_blocks() - before;
        ConsoleCapture console;
        convert_dxf(DxfInOptions{.extended = extended, .report = false});
        outcome.estimate = pool_free_bytes();
        outcome.live = pool_live_blocks();
        outcome.transcript = console.text();
        for (ItemNode* node : nodes_of(drawing.store.visible_list)) outcome.kinds.push_back(node_kind(node));
        return outcome;
    };
    Outcome kept = convert_in(true);
    // Has to run second, because the check on dxf_parsed.entities at the end looks at what this
    // run left.
    Outcome given_back = convert_in(false);
    // The figures must be equal although one run has given blocks back, so freed records must not
    // raise the estimate.
    EXPECT_EQ(given_back.estimate, kept.estimate);
    EXPECT_EQ(given_back.transcript, kept.transcript);
    EXPECT_EQ(given_back.kinds, kept.kinds);
    EXPECT_EQ(given_back.record_blocks, kept.record_blocks);
    // The difference is exactly the entity records: none of them stays behind, and no item is
    // released along with them.
    EXPECT_EQ(given_back.live, kept.live - kept.record_blocks);
    // Null, so that the global list does not point to records that went back to the pool.
    EXPECT_EQ(dxf_parsed.entities, nullptr);
}

TEST_F(ConvertTest, ManyBlocksAndInsertsResolveLikeFindSymbol) {
    // Enough symbols for the name index to grow several times.
    std::vector<std::string> names;
    DxfEntityList blocks = nullptr;
    DxfEntity** tail = &blocks;
    for (int i = 0; i < 500; ++i) {
        // 7919 and 1000 have no common factor, so the 500 numbers all differ and come in scattered
        // order: 0, 919, 838 and so on. A repeated name would end the run as a redefinition.
        names.push_back("S" + std::to_string(i * 7919 % 1000));
        *tail = block(names.back().c_str(), 0, 0, {});
        tail = &(*tail)->next;
    }
    DxfEntityList entities = nullptr;
    for (const std::string& n : names) push_entity(&entities, insert(n.c_str()));
    dxf_parsed.blocks.ordered = blocks;
    dxf_parsed.entities = entities;
    convert_dxf();
    auto visible = nodes_of(drawing.store.visible_list);
    // An INSERT without a symbol would leave no instance, so equal sizes mean that all of them
    // were resolved.
    ASSERT_EQ(visible.size(), names.size());
    for (ItemNode* node : visible) {
        const auto& inst = record_of<InstanceItem>(node);
        // find_symbol looks the name up in the finished list and serves as the reference for the
        // target chosen during the conversion.
        EXPECT_EQ(inst.target, find_symbol(drawing.store.symbol_list, inst.name));
    }
}

}  // namespace
