/*
 * Checks the 2D transforms: how they are built from placements, extended, combined, taken apart
 * again and applied to points, placements and item records. A transform carries its matrix
 * together with flags that describe it, some for its overall state and some classing each
 * coefficient, and the tests check that the two stay in step. Operations append, so the one added
 * last acts on a point first, and the transform stack composes pushes in the same way. The stack
 * is shared state with nodes in the pool, so its tests use a resetting fixture while the others
 * work on local values.
 */
#include "model/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "base/messages.h"
#include "base/pool.h"
#include "model/geometry.h"
#include "support/test_support.h"

namespace {

// Masks out the coefficient classes, which share the flags word, so that state and classes can be
// compared separately.
constexpr std::uint16_t STATE_FLAGS = TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM | TF_ROTATED | TF_SCALED | TF_MIRRORED;

// Packs four two-bit classes into the low byte of the flags: xx in bits 0-1, xy in 2-3, yx in 4-5
// and yy in 6-7.
std::uint16_t classes(std::uint16_t xx, std::uint16_t xy, std::uint16_t yx, std::uint16_t yy) {
    return static_cast<std::uint16_t>(xx | xy << 2 | yx << 4 | yy << 6);
}

Transform from(const Placement& p) {
    Transform t{};
    transform_from_placement(p, t);
    return t;
}

Point map(const Transform& t, Point p) {
    Point out;
    transform_point(t, p, out);
    return out;
}

// Placements hold their rotation as a float. This value lies slightly above pi/2, so its cosine is
// about -4.4e-8, and results that depend on it are compared with a tolerance.
const float HALF_PI_F = static_cast<float>(HALF_PI);

TEST(TransformTest, IdentityAndTranslationMapWithoutProducts) {
    Transform t{};
    transform_identity(t);
    // The whole flags word is compared here, without the mask, so a stray bit outside the known
    // ones would fail as well.
    EXPECT_EQ(t.flags, TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM | classes(COEF_ONE, COEF_ZERO, COEF_ZERO, COEF_ONE));
    Point p = map(t, Point{3, 4});
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);

    transform_translate(t, Point{1, -1});
    // Moving clears TF_IDENTITY but keeps TF_TRANSLATION, which an identity carries too: that flag
    // says the transform does nothing beyond a shift.
    EXPECT_EQ(t.flags & STATE_FLAGS, TF_TRANSLATION | TF_UNIFORM);
    p = map(t, Point{3, 4});
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 3);

    // In place, and a second translation composes.
    transform_translate(t, Point{10, 20});
    Point q{3, 4};
    // Source and destination are the same point. Both moves add up: 3 + 1 + 10 = 14 and 4 - 1 + 20
    // = 23.
    transform_point(t, q, q);
    EXPECT_EQ(q.x, 14);
    EXPECT_EQ(q.y, 23);
    EXPECT_EQ(point_negate(Point{2, -3}).x, -2);
    EXPECT_EQ(point_negate(Point{2, -3}).y, 3);
}

TEST(TransformTest, PlacementFlagsAndCoefficientClasses) {
    struct Case {
        const char* what;
        Placement place;
        std::uint16_t state;
        std::uint16_t classes;
        double uniform_scale;  // checked while TF_UNIFORM is set
    };
    // Uniform means equal size, whatever the sign, so scales 1 and -1 stay uniform with scale 1.
    // Two negative scales are a plain half turn without a mirror: cos(pi) is exactly -1, but
    // sin(pi) is tiny rather than 0, which puts the off-diagonal terms in the "other" class.
    const Case cases[] = {
        {"translated", {5, 6, 1, 1, 0, 0}, TF_TRANSLATION | TF_UNIFORM,
         classes(COEF_ONE, COEF_ZERO, COEF_ZERO, COEF_ONE), 1},
        {"scaled", {0, 0, 2, 2, 0, 0}, TF_UNIFORM | TF_SCALED, classes(COEF_OTHER, COEF_ZERO, COEF_ZERO, COEF_OTHER), 2},
        {"mirrored", {0, 0, 1, -1, 0, 0}, TF_UNIFORM | TF_MIRRORED,
         classes(COEF_ONE, COEF_ZERO, COEF_ZERO, COEF_MINUS_ONE), 1},
        {"unequal scales", {0, 0, 2, 3, 0, 0}, TF_SCALED, classes(COEF_OTHER, COEF_ZERO, COEF_ZERO, COEF_OTHER), 0},
        // cos of the float pi/2 is tiny but not 0: the classes compare exactly.
        {"rotated", {0, 0, 1, 1, HALF_PI_F, 0}, TF_UNIFORM | TF_ROTATED,
         classes(COEF_OTHER, COEF_OTHER, COEF_OTHER, COEF_OTHER), 1},
        {"slanted", {0, 0, 1, 1, 0, 0.25f}, 0, classes(COEF_ONE, COEF_OTHER, COEF_ZERO, COEF_OTHER), 0},
        {"negative x scale", {0, 0, -2, 2, 0, 0}, TF_UNIFORM | TF_ROTATED | TF_SCALED | TF_MIRRORED,
         classes(COEF_OTHER, COEF_OTHER, COEF_OTHER, COEF_OTHER), 2},
        {"both negative", {0, 0, -1, -1, 0, 0}, TF_UNIFORM | TF_ROTATED,
         classes(COEF_MINUS_ONE, COEF_OTHER, COEF_OTHER, COEF_MINUS_ONE), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transform t = from(c.place);
        EXPECT_EQ(t.flags & STATE_FLAGS, c.state);
        // The low byte holds the four coefficient classes.
        EXPECT_EQ(t.flags & 0xFF, c.classes);
        EXPECT_EQ(t.tx, c.place.x);
        EXPECT_EQ(t.ty, c.place.y);
        if ((t.flags & TF_UNIFORM) != 0) {
            EXPECT_EQ(t.uniform_scale, c.uniform_scale);
        }
    }
}

TEST(TransformTest, PlacementTransformsMapPoints) {
    Transform mirrored = from(Placement{0, 0, 1, -1, 0, 0});
    Point p = map(mirrored, Point{3, 4});
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -4);

    // A negative x scale is a half turn of a mirrored placement.
    Transform half_turn = from(Placement{0, 0, -2, 2, 0, 0});
    // Scales (-2, 2) are handled as (2, -2) turned by pi, so xx = 2 cos(pi) = -2 and yy = -2
    // cos(pi) = 2. The off-diagonal terms keep the tiny sine, which is why the mapped point is
    // compared with a tolerance.
    EXPECT_EQ(half_turn.xx, -2.0);
    EXPECT_EQ(half_turn.yy, 2.0);
    EXPECT_EQ(half_turn.xy, 2.0 * std::sin(PI));
    EXPECT_EQ(half_turn.yx, 2.0 * std::sin(PI));
    EXPECT_EQ(half_turn.rotation_sum, PI);
    p = map(half_turn, Point{3, 4});
    EXPECT_FLOAT_EQ(p.x, -6);
    EXPECT_FLOAT_EQ(p.y, 8);

    Transform turned = from(Placement{10, 0, 2, 2, HALF_PI_F, 0});
    // Scale, then turn, then move: (1, 0) becomes (2, 0), then (0, 2), then (10, 2).
    p = map(turned, Point{1, 0});
    EXPECT_FLOAT_EQ(p.x, 10);
    EXPECT_FLOAT_EQ(p.y, 2);

    // The slant leans the y axis clockwise and keeps its length.
    Transform slanted = from(Placement{0, 0, 1, 1, 0, 0.5f});
    // The point two units up the y axis lands near (0.96, 1.76), still at distance 2 from the
    // origin.
    p = map(slanted, Point{0, 2});
    EXPECT_FLOAT_EQ(p.x, static_cast<float>(2 * std::sin(0.5)));
    EXPECT_FLOAT_EQ(p.y, static_cast<float>(2 * std::cos(0.5)));
    // With a negative y scale the slant angle is negated too. The two signs cancel in x, so the
    // point still leans to positive x while y turns negative.
    Transform slanted_mirror = from(Placement{0, 0, 1, -1, 0, 0.5f});
    p = map(slanted_mirror, Point{0, 2});
    EXPECT_FLOAT_EQ(p.x, static_cast<float>(-2 * std::sin(-0.5)));
    EXPECT_FLOAT_EQ(p.y, static_cast<float>(-2 * std::cos(-0.5)));
}

TEST(TransformTest, RecordOperationsAppendTransforms) {
    Transform t{};
    transform_identity(t);
    transform_translate(t, Point{1, 2});
    transform_rotate(t, HALF_PI);
    // Once a rotation is added TF_TRANSLATION goes, although the earlier shift of (1, 2) is still
    // part of the transform.
    EXPECT_EQ(t.flags & STATE_FLAGS, TF_UNIFORM | TF_ROTATED);
    EXPECT_EQ(t.rotation_sum, HALF_PI);
    transform_scale(t, 3, -3);  // uniform in size, mirrored
    EXPECT_EQ(t.flags & STATE_FLAGS, TF_UNIFORM | TF_ROTATED | TF_MIRRORED);
    // The uniform scale is a size, so it stays positive and the sign goes into TF_MIRRORED.
    EXPECT_EQ(t.uniform_scale, 3);
    transform_rotate(t, 0.5);  // under a mirror the rotation runs the other way
    EXPECT_EQ(t.rotation_sum, HALF_PI - 0.5);
    // (1, 0) -> rotate 0.5 -> scale (3, -3) -> rotate pi/2 -> translate (1, 2)
    Point p = map(t, Point{1, 0});
    // x and y are the point after rotation and scaling, about (2.63, -1.44). The quarter turn
    // swaps them to (-y, x) and the shift adds (1, 2), giving about (2.44, 4.63).
    double x = 3 * std::cos(0.5);
    double y = -3 * std::sin(0.5);
    EXPECT_FLOAT_EQ(p.x, static_cast<float>(1 - y));
    EXPECT_FLOAT_EQ(p.y, static_cast<float>(2 + x));

    transform_scale(t, 2, 1);
    // A single unequal scale ends uniformity for the whole transform.
    EXPECT_EQ(t.flags & TF_UNIFORM, 0);
    Transform slant{};
    transform_identity(slant);
    // A zero slant, a scale of 1 and a zero rotation must leave the flags untouched, so a
    // transform that changes nothing keeps its identity flags.
    transform_slant(slant, 0.0);
    transform_scale_uniform(slant, 1.0);
    transform_rotate(slant, 0.0);
    EXPECT_EQ(slant.flags & STATE_FLAGS, TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM);
    transform_slant(slant, 0.5);
    // TF_IDENTITY alone therefore does not mean that points stay put; it has to be read together
    // with TF_TRANSLATION.
    EXPECT_EQ(slant.flags & STATE_FLAGS, TF_IDENTITY);  // a slant leaves TF_IDENTITY to the translation
}

TEST(TransformTest, ConcatAndDecomposition) {
    Transform inner = from(Placement{1, 0, 1, 1, 0, 0});
    Transform outer = from(Placement{0, 0, 2, 2, HALF_PI_F, 0});
    // The result goes into the first argument, which acts first. The origin moves to (1, 0), is
    // scaled to (2, 0) and turned to (0, 2), so tx is nearly 0 and ty is 2. The inner matrix part
    // is an identity, so the outer coefficients come through exactly.
    transform_concat(inner, outer);
    EXPECT_NEAR(inner.tx, 0, 1e-6);  // 2 cos(pi/2), tiny
    EXPECT_FLOAT_EQ(static_cast<float>(inner.ty), 2);
    EXPECT_EQ(inner.xx, outer.xx);
    EXPECT_EQ(inner.yx, outer.yx);

    struct Case {
        Placement place;
    };
    // The rows keep scale_x positive and the rotation within one turn. A negative x scale would
    // give the same matrix as a mirrored half turn, so it could not be told apart on the way back.
    const Case cases[] = {
        {{1, 2, 1, 1, 0, 0}}, {{-3, 4, 2, 2, 1.0f, 0}}, {{5, 6, 0.5f, 3, 4.0f, 0}}, {{0, 0, 2, -1, 6.0f, 0}},
    };
    for (const Case& c : cases) {
        Placement out{};
        placement_from_transform(from(c.place), out);
        EXPECT_EQ(out.x, c.place.x);
        EXPECT_EQ(out.y, c.place.y);
        EXPECT_FLOAT_EQ(out.scale_x, c.place.scale_x);
        EXPECT_FLOAT_EQ(out.scale_y, c.place.scale_y);
        EXPECT_FLOAT_EQ(out.rotation, c.place.rotation);
        // Rounding can put a zero slant just below a full turn, so a value near 2 pi is accepted
        // as zero as well.
        EXPECT_TRUE(std::fabs(out.slant) < 1e-6f || std::fabs(out.slant - static_cast<float>(TWO_PI)) < 1e-6f)
            << out.slant;
    }
}

TEST(TransformTest, TransformPlacementTranslatedMirroredSlanted) {
    // All six fields differ from their neutral values, so a field that was dropped or reset would
    // be noticed.
    const Placement src{1, 2, 0.5f, 0.25f, 0.5f, 0.125f};
    struct Case {
        const char* what;
        Placement by;
        Placement expected;
    };
    // In the mirrored row (1, 2) goes to (2, -4), the scales 0.5 and 0.25 become 1 and -0.5, and
    // the rotation changes sign. In the rotated row the angles simply add: 0.5 + 1 = 1.5.
    const Case cases[] = {
        {"translated", {10, 20, 1, 1, 0, 0}, {11, 22, 0.5f, 0.25f, 0.5f, 0.125f}},
        // Mirrored: the scale and rotation flip, the slant keeps its value.
        {"mirrored", {0, 0, 2, -2, 0, 0},
         {2, -4, 1, -0.5f, static_cast<float>(angle_normalize(-0.5)), 0.125f}},
        {"rotated", {0, 0, 1, 1, 1.0f, 0},
         {static_cast<float>(std::cos(1.0) - 2 * std::sin(1.0)), static_cast<float>(std::sin(1.0) + 2 * std::cos(1.0)),
          0.5f, 0.25f, 1.5f, 0.125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placement dst{};
        transform_placement(from(c.by), src, dst);
        EXPECT_FLOAT_EQ(dst.x, c.expected.x);
        EXPECT_FLOAT_EQ(dst.y, c.expected.y);
        EXPECT_FLOAT_EQ(dst.scale_x, c.expected.scale_x);
        EXPECT_FLOAT_EQ(dst.scale_y, c.expected.scale_y);
        EXPECT_FLOAT_EQ(dst.rotation, c.expected.rotation);
        EXPECT_EQ(dst.slant, c.expected.slant);
    }

    // A slanted transform goes through the matrix: an upright unit placement takes on the slant.
    Placement upright{0, 2, 1, 1, 0, 0};
    // The same placement is source and destination, so its fields have to be read before the
    // result is written over them.
    transform_placement(from(Placement{0, 0, 1, 1, 0, 0.5f}), upright, upright);
    EXPECT_FLOAT_EQ(upright.x, static_cast<float>(2 * std::sin(0.5)));
    EXPECT_FLOAT_EQ(upright.y, static_cast<float>(2 * std::cos(0.5)));
    EXPECT_FLOAT_EQ(upright.scale_x, 1);
    EXPECT_FLOAT_EQ(upright.scale_y, 1);
    EXPECT_EQ(upright.rotation, 0);
    EXPECT_FLOAT_EQ(upright.slant, 0.5f);

    Transform identity{};
    transform_identity(identity);
    Placement same{};
    transform_placement(identity, src, same);
    EXPECT_EQ(same.x, src.x);
    EXPECT_EQ(same.slant, src.slant);
}

TEST(TransformTest, TransformItemMovesGeometry) {
    Transform moved{};
    transform_identity(moved);
    transform_translate(moved, Point{10, 20});

    LineItem line{{}, 1, 2, 3, 4};
    // Passing one record as both source and destination is allowed; the later calls do the same
    // for the other item types.
    transform_item(moved, ITEM_LINE, &line, &line);
    EXPECT_EQ(line.x1, 11);
    EXPECT_EQ(line.y2, 24);

    // A translation still normalises the start angle.
    ArcItem arc{{}, 0, 0, 1, -HALF_PI_F, 1};
    transform_item(moved, ITEM_ARC, &arc, &arc);
    EXPECT_EQ(arc.cx, 10);
    EXPECT_EQ(arc.cy, 20);
    // The expected value goes through the same widening to double and the same normalising, which
    // makes an exact comparison possible.
    EXPECT_EQ(arc.start_angle, static_cast<float>(angle_normalize(static_cast<double>(-HALF_PI_F))));
    EXPECT_EQ(arc.radius, 1);

    Transform mirrored = from(Placement{0, 0, 2, -2, 0, 0});
    // Under scales (2, -2) the centre (1, 1) goes to (2, -2) and the radius 1.5 doubles to 3. The
    // mirror negates both the start angle and the sweep, whose sign holds the direction of the
    // arc.
    const ArcItem src{{1, 2, 3, 0}, 1, 1, 1.5f, 0.5f, 1};
    ArcItem dst{};
    transform_item(mirrored, ITEM_ARC, &src, &dst);
    EXPECT_EQ(dst.cx, 2);
    EXPECT_EQ(dst.cy, -2);
    EXPECT_EQ(dst.radius, 3);
    EXPECT_EQ(dst.start_angle, static_cast<float>(angle_normalize(-0.5)));
    EXPECT_EQ(dst.sweep, -1);

    TextItem text{};
    text.place = Placement{1, 1, 0.1f, 0.2f, 0, 0};
    transform_item(moved, ITEM_TEXT, &text, &text);
    EXPECT_EQ(text.place.x, 11);
    EXPECT_EQ(text.place.y, 21);

    Point points[] = {{0, 0}, {1, 1}};
    // Room for one point only, so copying the two source points here would run past the end of the
    // array.
    Point fewer[] = {{7, 7}};
    PolygonItem polygon{};
    polygon.point_count = 2;
    polygon.points = points;
    PolygonItem small{};
    small.point_count = 1;
    small.points = fewer;
    transform_item(moved, ITEM_POLYGON, &polygon, &small);
    EXPECT_EQ(fewer[0].x, 7);  // a destination with fewer points is left alone
    // The points are rewritten in the array that the record points to, so the change shows through
    // the local array.
    transform_item(moved, ITEM_POLYGON, &polygon, &polygon);
    EXPECT_EQ(points[1].x, 11);
    EXPECT_EQ(points[1].y, 21);
}

TEST(TransformTest, TransformItemUnderMirrorAndSlant) {
    // The slant of 0.5 maps (x, y) to (x + y sin 0.5, y cos 0.5); the mirror (x, y) to (x, -y).
    const double S = std::sin(0.5);
    const double C = std::cos(0.5);
    struct Case {
        const char* what;
        Placement by;
        Point start, end;     // of the line (1, 2) - (3, 4) and the polygon of the same points
        ArcItem arc;          // of the arc at (0, 2), radius 1.5, start -0.5, sweep 1
        Placement upright;    // of the placement (1, 2), scales 1, no rotation, no slant
    };
    const Case cases[] = {
        // A mirror turns the arc the other way and normalises its start.
        {"mirrored", {0, 0, 1, -1, 0, 0}, {1, -2}, {3, -4}, {{}, 0, -2, 1.5f, 0.5f, -1}, {1, -2, 1, -1, 0, 0}},
        // No uniform scale: the radius and the start angle stay as they were, unnormalised.
        {"slanted", {0, 0, 1, 1, 0, 0.5f}, {static_cast<float>(1 + 2 * S), static_cast<float>(2 * C)},
         {static_cast<float>(3 + 4 * S), static_cast<float>(4 * C)},
         {{}, static_cast<float>(2 * S), static_cast<float>(2 * C), 1.5f, -0.5f, 1},
         {static_cast<float>(1 + 2 * S), static_cast<float>(2 * C), 1, 1, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transform t = from(c.by);

        LineItem line{{}, 1, 2, 3, 4};
        transform_item(t, ITEM_LINE, &line, &line);
        EXPECT_FLOAT_EQ(line.x1, c.start.x);
        EXPECT_FLOAT_EQ(line.y1, c.start.y);
        EXPECT_FLOAT_EQ(line.x2, c.end.x);
        EXPECT_FLOAT_EQ(line.y2, c.end.y);

        Point points[] = {{1, 2}, {3, 4}};
        PolygonItem polygon{};
        polygon.point_count = 2;
        polygon.points = points;
        transform_item(t, ITEM_POLYGON, &polygon, &polygon);
        // Exact equality is intended: the polygon and the line hold the same coordinates and must
        // come out the same to the last bit.
        EXPECT_EQ(points[0].x, line.x1);
        EXPECT_EQ(points[0].y, line.y1);
        EXPECT_EQ(points[1].x, line.x2);
        EXPECT_EQ(points[1].y, line.y2);

        // The start angle of -0.5 is deliberately not normalised. The mirror turns it into 0.5
        // with sweep -1, while the slant has to leave both it and the radius alone.
        const ArcItem src{{}, 0, 2, 1.5f, -0.5f, 1};
        ArcItem arc{};
        transform_item(t, ITEM_ARC, &src, &arc);
        EXPECT_FLOAT_EQ(arc.cx, c.arc.cx);
        EXPECT_FLOAT_EQ(arc.cy, c.arc.cy);
        EXPECT_EQ(arc.radius, c.arc.radius);
        EXPECT_FLOAT_EQ(arc.start_angle, c.arc.start_angle);
        EXPECT_EQ(arc.sweep, c.arc.sweep);

        // Texts, markers and instances move by their placement only.
        char text[] = "LMab";
        TextItem label{{1, 2, 3, 0}, {1, 2, 1, 1, 0, 0}, 4, text};
        MarkerItem marker{{}, {1, 2, 1, 1, 0, 0}};
        LineItem member{{}, 5, 6, 7, 8};
        // A ring of one: the node is its own neighbour in both directions, so it can serve
        // directly as a list handle for the group.
        ItemNode member_node{&member_node, &member_node, ITEM_LINE, NODE_LINKED, &member};
        ItemList members = &member_node;
        InstanceItem group{{}, {1, 2, 1, 1, 0, 0}, members, nullptr, nullptr};
        transform_item(t, ITEM_TEXT, &label, &label);
        transform_item(t, ITEM_MARKER, &marker, &marker);
        transform_item(t, ITEM_INSTANCE, &group, &group);
        // The three records began with the same placement, so a single expected result covers them
        // all.
        for (const Placement* moved : {&label.place, &marker.place, &group.place}) {
            EXPECT_FLOAT_EQ(moved->x, c.upright.x);
            EXPECT_FLOAT_EQ(moved->y, c.upright.y);
            EXPECT_FLOAT_EQ(moved->scale_x, c.upright.scale_x);
            EXPECT_FLOAT_EQ(moved->scale_y, c.upright.scale_y);
            EXPECT_FLOAT_EQ(moved->rotation, c.upright.rotation);
            EXPECT_FLOAT_EQ(moved->slant, c.upright.slant);
        }
        EXPECT_STREQ(label.text, "LMab");
        EXPECT_EQ(label.length, 4);
        EXPECT_EQ(label.attr.color, 2);
        EXPECT_EQ(group.target, members);
        EXPECT_EQ(member.x1, 5);  // a group's own items are not visited
        EXPECT_EQ(member.y2, 8);
    }
}

class TransformStackTest : public ::testing::Test {
protected:
    // The stack outlives a test and its nodes live in the pool, so both are put back before and
    // after each one.
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
};

// A nonzero result asks for the refused allocation to be tried again, so making a push fail takes
// two refusals.
int recover_nothing(std::uint16_t) { return 1; }

TEST_F(TransformStackTest, PushesComposeAndPopsRestore) {
    Point p{};
    // With nothing pushed the current transform is the identity.
    transform_current_point(Point{1, 0}, p);
    EXPECT_EQ(p.x, 1);
    ASSERT_EQ(transform_push(Placement{10, 0, 1, 1, 0, 0}), 1);
    ASSERT_EQ(transform_push(Placement{1, 0, 1, 1, HALF_PI_F, 0}), 1);
    // The newest push acts first: (1, 0) turns to (0, 1), moves to (1, 1) and then, by the older
    // push, to (11, 1).
    transform_current_point(Point{1, 0}, p);
    EXPECT_FLOAT_EQ(p.x, 11);
    EXPECT_FLOAT_EQ(p.y, 1);
    EXPECT_EQ(transform_pop(), 1);
    transform_current_point(Point{1, 0}, p);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(transform_pop(), 1);
    // Popping an empty stack returns 0 and leaves the identity in force.
    EXPECT_EQ(transform_pop(), 0);
    EXPECT_EQ(transform_current().flags & STATE_FLAGS, TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM);
}

TEST_F(TransformStackTest, FailedPushReportsAndChangesNothing) {
    memory_recovery_hook = recover_nothing;
    std::size_t blocks = pool_live_blocks();
    pool_fail_next_allocations(2);
    ConsoleCapture console;
    EXPECT_EQ(transform_push(Placement{5, 5, 2, 2, 0, 0}), 0);
    // The first message comes from the pool and the second, without the full stop, from the push
    // itself.
    EXPECT_EQ(console.text(), "!!!! Out of memory.\n!!!! Out of memory\n");
    // Nothing to pop shows that the failed push left no entry behind.
    EXPECT_EQ(transform_pop(), 0);
    Point p{};
    transform_current_point(Point{1, 2}, p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(transform_current().flags & STATE_FLAGS, TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM);
    EXPECT_EQ(pool_live_blocks(), blocks);
}

TEST_F(TransformStackTest, ResetEmptiesTheStack) {
    ASSERT_EQ(transform_push(Placement{5, 5, 2, 2, 0, 0}), 1);
    std::size_t blocks = pool_live_blocks();
    transform_stack_reset();
    // The single pushed transform accounts for one pool block, which the reset gives back.
    EXPECT_EQ(pool_live_blocks(), blocks - 1);
    EXPECT_EQ(transform_pop(), 0);

    // Between runs the stack is forgotten before the pool lets go of its nodes.
    ASSERT_EQ(transform_push(Placement{5, 5, 2, 2, 0, 0}), 1);
    reset_for_test();
    ConsoleCapture console;
    // Had the stack kept its node pointer, this pop would work on memory that the pool had already
    // let go. The result 0 and the silent console show that it starts empty.
    EXPECT_EQ(transform_pop(), 0);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(transform_current().flags & STATE_FLAGS, TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM);
}

}  // namespace
