#include "model/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ArcItem arc(float start, float sweep) { return ArcItem{{}, 0, 0, 1, start, sweep}; }

TEST(GeometryTest, AngleNormalizeReducesToOneTurn) {
    struct Case {
        double a;
        double expected;
    };
    const Case cases[] = {
        {-HALF_PI, THREE_HALF_PI},
        {TWO_PI, 0.0},
        {7.0, 7.0 - TWO_PI},
        {0.0, 0.0},
        {PI, PI},
        {-7.0, 2.0 * TWO_PI - 7.0},
        {5.0 * TWO_PI + 1.0, std::fmod(5.0 * TWO_PI + 1.0, TWO_PI)},
        {-1e-20, TWO_PI},  // a tiny negative remainder comes out as a full turn
    };
    for (const Case& c : cases) EXPECT_EQ(angle_normalize(c.a), c.expected) << c.a;
}

TEST(GeometryTest, AngleOfVectorLiesInOneTurn) {
    struct Case {
        double dy, dx, expected;
    };
    const Case cases[] = {
        {0, 0, 0.0},
        {1, 0, HALF_PI},
        {-1, 0, THREE_HALF_PI},
        {0, -1, PI},
        {-0.0, -1, PI},  // atan2 gives -pi here; folded into [0, 2 pi)
        {0, 1, 0.0},
        {1, 1, PI / 4},
        {-1, -0.0, THREE_HALF_PI},
    };
    for (const Case& c : cases) EXPECT_EQ(angle_of_vector(c.dy, c.dx), c.expected) << c.dy << "," << c.dx;
    EXPECT_DOUBLE_EQ(angle_of_vector(-1, -1), 5 * PI / 4);
}

TEST(GeometryTest, VectorLengthAndPointEqualityAreExact) {
    EXPECT_EQ(vector_length(3, 4), 5.0);
    EXPECT_EQ(vector_length(0, -2), 2.0);
    EXPECT_EQ(points_equal(Point{1, 2}, Point{1, 2}), 1);
    EXPECT_EQ(points_equal(Point{1, 2}, Point{1, 2.001f}), 0);
    EXPECT_EQ(points_equal(Point{1, 2}, Point{1.001f, 2}), 0);
    EXPECT_EQ(points_equal(Point{0.0f, 0.0f}, Point{-0.0f, -0.0f}), 1);
}

TEST(GeometryTest, ArcContainsAngleExcludesBothEnds) {
    const float HALF_PI_F = static_cast<float>(HALF_PI);
    const float PI_F = static_cast<float>(PI);
    // The float nearest 2 pi lies above it; the float below it is the largest sweep under one turn.
    const float TWO_PI_F = static_cast<float>(TWO_PI);
    const float UNDER_TWO_PI_F = std::nextafter(TWO_PI_F, 0.0f);
    struct Case {
        ArcItem arc;
        double angle;
        int expected;
    };
    const Case cases[] = {
        {arc(0, PI_F), HALF_PI, 1},
        {arc(0, PI_F), 0.0, 0},
        {arc(0, PI_F), static_cast<double>(PI_F), 0},  // the end as the arc stores it
        {arc(0, PI_F), PI, 1},                          // the float pi lies a hair above pi
        {arc(HALF_PI_F, -PI_F), 0.0, 1},  // the arc from 3 pi/2 sweeping pi
        {arc(HALF_PI_F, -PI_F), PI, 0},
        {arc(HALF_PI_F, -PI_F), TWO_PI + 0.1, 1},
        {arc(0, UNDER_TWO_PI_F), HALF_PI, 1},
        {arc(0, UNDER_TWO_PI_F), PI, 1},
        {arc(0, UNDER_TWO_PI_F), THREE_HALF_PI, 1},
        {arc(0, UNDER_TWO_PI_F), 0.0, 0},
        {arc(0, TWO_PI_F), 0.0, 1},  // a stored full turn is a hair more than 2 pi
        {arc(0, TWO_PI_F + 0.1f), 0.0, 1},
        {arc(0.1f, 0.1f), 0.0, 0},
        {arc(0.1f, 0.1f), 0.15, 1},
        {arc(-HALF_PI_F, PI_F), -0.5, 1},  // the start is normalised first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arc_contains_angle(c.angle, c.arc), c.expected)
            << "start " << c.arc.start_angle << " sweep " << c.arc.sweep << " angle " << c.angle;
    }
}

TEST(GeometryTest, ArcEndpointsFollowTheSignedSweep) {
    ArcItem a{{}, 1, 1, 2, static_cast<float>(HALF_PI), static_cast<float>(-HALF_PI)};
    Point start;
    Point end;
    arc_endpoints(a, start, end);
    EXPECT_FLOAT_EQ(start.x, 1.0f);
    EXPECT_FLOAT_EQ(start.y, 3.0f);
    EXPECT_FLOAT_EQ(end.x, 3.0f);
    EXPECT_FLOAT_EQ(end.y, 1.0f);

    ArcItem b{{}, 0.5f, -1, 4, 0, static_cast<float>(PI)};
    arc_endpoints(b, start, end);
    EXPECT_EQ(start.x, 4.5f);
    EXPECT_EQ(start.y, -1.0f);
    EXPECT_EQ(end.x, static_cast<float>(0.5 + 4.0 * std::cos(static_cast<double>(static_cast<float>(PI)))));
    EXPECT_FLOAT_EQ(end.y, -1.0f);
}

}  // namespace
