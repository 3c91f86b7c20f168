#include "model/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr double PI_D = 3.141592653589793;

double distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

double segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double dd = dx * dx + dy * dy;
    double t = dd > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / dd : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return distance(p, Vec2{a.x + t * dx, a.y + t * dy});
}

// The largest distance of the curve, sampled densely over each parameter step, from the chord of
// that step; params[i] is the parameter of points[i].
double worst_chord_error(const std::function<Vec2(double)>& curve, const std::vector<double>& params,
                         const std::vector<Vec2>& points) {
    double worst = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        for (int k = 1; k < 200; ++k) {
            double t = params[i] + (params[i + 1] - params[i]) * k / 200.0;
            worst = std::max(worst, segment_distance(curve(t), points[i], points[i + 1]));
        }
    }
    return worst;
}

// The parameter of each flattened ellipse point, recovered from the point.
std::vector<double> ellipse_params(const EllipseArc& e, const std::vector<Vec2>& points) {
    std::vector<double> params;
    double det = e.u.x * e.v.y - e.u.y * e.v.x;
    for (const Vec2& p : points) {
        double dx = p.x - e.centre.x;
        double dy = p.y - e.centre.y;
        double c = (dx * e.v.y - dy * e.v.x) / det;
        double s = (e.u.x * dy - e.u.y * dx) / det;
        double t = std::atan2(s, c);
        while (!params.empty() && t < params.back() - 1e-9) t += 2 * PI_D;
        if (params.empty()) {
            while (t < e.start - 1e-9) t += 2 * PI_D;
        }
        params.push_back(t);
    }
    return params;
}

TEST(CurvesTest, EllipseFlatteningKeepsTheChordRuleWithNoPointToSpare) {
    struct Case {
        const char* name;
        Vec3 major, extrusion;
        double ratio, start, end;
    };
    const Case cases[] = {
        {"whole, flat", {10, 0, 0}, {0, 0, 1}, 0.25, 0, 2 * PI_D},
        {"tilted arc", {3, 4, 0}, {0, 0, 1}, 0.5, 0.3, 4.0},
        {"mirrored", {0, 8, 0}, {0, 0, -1}, 0.1, 1.0, 2.0},
        {"crossing zero", {5, 5, 0}, {0, 0, 1}, 0.9, 5.5, 0.5},
        {"tilted plane", {6, 0, 0}, {0, 1, 1}, 0.7, 0, 2 * PI_D},
        {"needle", {100, 0, 0}, {0, 0, 1}, 0.001, 0, 2 * PI_D},
    };
    for (const Case& c : cases) {
        EllipseArc e = ellipse_from_dxf(Vec3{1, 2, 0}, c.major, c.extrusion, c.ratio, c.start, c.end);
        std::vector<Vec2> points;
        flatten_ellipse(e, CHORD_FRACTION, points);
        double tolerance = CHORD_FRACTION * ellipse_semi_major(e);
        ASSERT_GE(points.size(), 2u) << c.name;
        std::vector<double> params = ellipse_params(e, points);
        EXPECT_NEAR(params.front(), e.start, 1e-9) << c.name;
        EXPECT_NEAR(params.back(), e.end, 1e-9) << c.name;
        auto curve = [&e](double t) { return ellipse_point(e, t); };
        EXPECT_LE(worst_chord_error(curve, params, points), tolerance * (1 + 1e-9)) << c.name;
        // No point is needless: leaving out any inner point breaks the rule for the longer chord.
        for (std::size_t i = 0; i + 2 < points.size(); ++i) {
            std::vector<double> p2{params[i], params[i + 2]};
            std::vector<Vec2> q2{points[i], points[i + 2]};
            EXPECT_GT(worst_chord_error(curve, p2, q2), tolerance) << c.name << " point " << i + 1;
        }
    }
}

TEST(CurvesTest, EllipseMapsDxfAxesAndParameters) {
    // Extrusion (0, 0, -1) puts the minor axis on the other side: the curve runs clockwise.
    EllipseArc e = ellipse_from_dxf(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 0, -1}, 0.5, 0, PI_D / 2);
    Vec2 quarter = ellipse_point(e, PI_D / 2);
    EXPECT_NEAR(quarter.x, 0, 1e-12);
    EXPECT_NEAR(quarter.y, -1, 1e-12);
    // Equal parameters and 0 .. 2 pi are the whole ellipse; a range is brought into one turn.
    const double ranges[][4] = {{0, 0, 0, 2 * PI_D}, {1, 1, 1, 1 + 2 * PI_D}, {-1, 1, 2 * PI_D - 1, 2 * PI_D + 1},
                                {7, 8, 7 - 2 * PI_D, 8 - 2 * PI_D}};
    for (const auto& r : ranges) {
        EllipseArc a = ellipse_from_dxf(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 0, 1}, 0.5, r[0], r[1]);
        EXPECT_NEAR(a.start, r[2], 1e-12) << r[0] << " " << r[1];
        EXPECT_NEAR(a.end, r[3], 1e-12) << r[0] << " " << r[1];
    }
}

TEST(CurvesTest, CircularEllipseIsAnArc) {
    struct Case {
        Vec3 major, extrusion;
        double ratio, start, end;
        bool circle;
        double start_angle, sweep;
    };
    const Case cases[] = {
        {{0, 3, 0}, {0, 0, 1}, 1.0, 0, PI_D, true, PI_D / 2, PI_D},
        {{3, 0, 0}, {0, 0, -1}, 1.0, 0, PI_D / 2, true, 0, -PI_D / 2},
        {{3, 0, 0}, {0, 0, 1}, 0.999, 0, PI_D, false, 0, 0},
        {{0, 3, 0}, {1, 0, 1}, 1.0, 0, PI_D, false, 0, 0},  // a circle seen at a slant is an ellipse
    };
    for (const Case& c : cases) {
        EllipseArc e = ellipse_from_dxf(Vec3{1, 1, 0}, c.major, c.extrusion, c.ratio, c.start, c.end);
        CircleArc arc{};
        ASSERT_EQ(ellipse_as_circle(e, arc), c.circle) << c.ratio;
        if (!c.circle) continue;
        EXPECT_NEAR(arc.radius, 3, 1e-12);
        EXPECT_NEAR(arc.start_angle, c.start_angle, 1e-12);
        EXPECT_NEAR(arc.sweep, c.sweep, 1e-12);
    }
}

Spline make_spline(int degree, std::vector<Vec2> control, std::vector<double> knots, std::vector<double> weights = {}) {
    Spline s;
    s.degree = degree;
    s.control = std::move(control);
    s.knots = std::move(knots);
    s.weights = std::move(weights);
    return s;
}

TEST(CurvesTest, SplineEvaluationMatchesClosedForms) {
    // A rational quadratic with weights 1, sqrt(2)/2, 1 is exactly a quarter circle.
    Spline quarter = make_spline(2, {{1, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 1, 1, 1}, {1, std::sqrt(0.5), 1});
    ASSERT_TRUE(spline_make_usable(quarter));
    for (int k = 0; k <= 10; ++k) EXPECT_NEAR(std::hypot(spline_point(quarter, k / 10.0).x, spline_point(quarter, k / 10.0).y), 1, 1e-12);
    // A clamped cubic with four control points is a Bezier curve.
    Spline bezier = make_spline(3, {{0, 0}, {1, 3}, {4, 3}, {5, 0}}, {0, 0, 0, 0, 2, 2, 2, 2});
    ASSERT_TRUE(spline_make_usable(bezier));
    for (int k = 0; k <= 10; ++k) {
        double t = k / 10.0;
        double b0 = (1 - t) * (1 - t) * (1 - t), b1 = 3 * t * (1 - t) * (1 - t), b2 = 3 * t * t * (1 - t), b3 = t * t * t;
        Vec2 p = spline_point(bezier, 2 * t);
        EXPECT_NEAR(p.x, b1 * 1 + b2 * 4 + b3 * 5, 1e-12);
        EXPECT_NEAR(p.y, b1 * 3 + b2 * 3 + b0 * 0, 1e-12);
    }
}

TEST(CurvesTest, SplineFlatteningKeepsTheChordRule) {
    const double r = std::sqrt(0.5);
    struct Case {
        const char* name;
        Spline spline;
        bool closes;
    };
    const Case cases[] = {
        {"clamped cubic", make_spline(3, {{0, 0}, {2, 5}, {4, -5}, {6, 5}, {8, 0}}, {0, 0, 0, 0, 1, 2, 2, 2, 2}), false},
        {"rational circle",
         make_spline(2, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}},
                     {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {1, r, 1, r, 1, r, 1, r, 1}),
         true},
        // Closed periodic: an unclamped uniform knot vector and the first three points repeated.
        {"periodic", make_spline(3, {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         true},
        {"no knots given", make_spline(3, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}, {}), false},
        {"degree above count", make_spline(5, {{0, 0}, {1, 1}, {2, 0}}, {}), false},
    };
    for (const Case& c : cases) {
        Spline s = c.spline;
        ASSERT_TRUE(spline_make_usable(s)) << c.name;
        std::vector<Vec2> points;
        flatten_spline(s, CHORD_FRACTION, points);
        ASSERT_GE(points.size(), 2u) << c.name;
        double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
        for (const Vec2& p : s.control) {
            lo_x = std::min(lo_x, p.x), lo_y = std::min(lo_y, p.y), hi_x = std::max(hi_x, p.x), hi_y = std::max(hi_y, p.y);
        }
        double tolerance = CHORD_FRACTION * std::hypot(hi_x - lo_x, hi_y - lo_y) / 2;
        // Every sampled curve point lies near the polyline, and every polyline point on the curve.
        double t0 = s.knots[static_cast<std::size_t>(s.degree)];
        double t1 = s.knots[s.control.size()];
        for (int k = 0; k <= 4000; ++k) {
            Vec2 p = spline_point(s, t0 + (t1 - t0) * k / 4000.0);
            double best = 1e300;
            for (std::size_t i = 0; i + 1 < points.size(); ++i) best = std::min(best, segment_distance(p, points[i], points[i + 1]));
            EXPECT_LE(best, tolerance * 1.0001) << c.name << " at " << k;
        }
        EXPECT_LT(distance(points.front(), spline_point(s, t0)), 1e-12) << c.name;
        EXPECT_LT(distance(points.back(), spline_point(s, t1)), 1e-12) << c.name;
        EXPECT_EQ(distance(points.front(), points.back()) < 1e-9, c.closes) << c.name;
    }
}

TEST(CurvesTest, SplineCornersAndStraightPiecesGiveOnlyTheirPoints) {
    // Degree 1 is the control polygon itself.
    Spline line = make_spline(1, {{0, 0}, {3, 0}, {3, 2}, {7, 2}}, {});
    ASSERT_TRUE(spline_make_usable(line));
    std::vector<Vec2> points;
    flatten_spline(line, CHORD_FRACTION, points);
    ASSERT_EQ(points.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_LT(distance(points[i], line.control[i]), 1e-12) << i;
    // A knot of full multiplicity in a cubic is a point of the result (the curve has a corner).
    Spline corner = make_spline(3, {{0, 0}, {1, 2}, {2, 2}, {3, 0}, {4, 2}, {5, 2}, {6, 0}}, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2});
    ASSERT_TRUE(spline_make_usable(corner));
    points.clear();
    flatten_spline(corner, CHORD_FRACTION, points);
    bool has_corner = false;
    for (const Vec2& p : points) has_corner = has_corner || distance(p, Vec2{3, 0}) < 1e-12;
    EXPECT_TRUE(has_corner);
}

TEST(CurvesTest, UnusableSplinesAreRefused) {
    const double nan = std::nan("");
    const Spline cases[] = {
        make_spline(3, {{0, 0}}, {}),
        make_spline(0, {{0, 0}, {1, 1}}, {}),
        make_spline(MAX_SPLINE_DEGREE + 1, std::vector<Vec2>(40, Vec2{0, 0}), {}),
        make_spline(1, {{0, 0}, {nan, 1}}, {}),
        make_spline(1, {{0, 0}, {1, 1}}, {}, {1, -1}),
    };
    for (const Spline& c : cases) {
        Spline s = c;
        EXPECT_FALSE(spline_make_usable(s)) << c.degree << " " << c.control.size();
    }
    // Knots out of order or of the wrong count are replaced, not refused.
    Spline s = make_spline(2, {{0, 0}, {1, 1}, {2, 0}}, {0, 0, 1, 0.5, 1, 1});
    ASSERT_TRUE(spline_make_usable(s));
    EXPECT_EQ(s.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
}

TEST(CurvesTest, FitPointSplinePassesThroughItsPoints) {
    struct Case {
        const char* name;
        std::vector<Vec2> fit;
        bool tangents;
    };
    const Case cases[] = {
        {"two points", {{0, 0}, {4, 2}}, false},
        {"three points", {{0, 0}, {2, 3}, {5, 0}}, false},
        {"wave", {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, -1}, {5, 0}, {7, 3}}, false},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, false},
        {"given tangents", {{0, 0}, {3, 1}, {6, 0}, {9, 1}}, true},
        {"repeated point", {{0, 0}, {1, 1}, {1, 1}, {2, 0}}, false},
    };
    const Vec2 start_tangent{0, 1};
    const Vec2 end_tangent{1, -1};
    for (const Case& c : cases) {
        Spline s;
        ASSERT_TRUE(spline_from_fit_points(c.fit, c.tangents ? &start_tangent : nullptr, c.tangents ? &end_tangent : nullptr, s))
            << c.name;
        ASSERT_TRUE(spline_make_usable(s)) << c.name;
        EXPECT_EQ(s.degree, 3) << c.name;
        // The fit points sit at their chord-length parameters (repeated points count once).
        std::vector<Vec2> distinct;
        for (const Vec2& f : c.fit) {
            if (distinct.empty() || distance(f, distinct.back()) > 0) distinct.push_back(f);
        }
        double total = 0;
        for (std::size_t i = 1; i < distinct.size(); ++i) total += distance(distinct[i], distinct[i - 1]);
        double run = 0;
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            if (i > 0) run += distance(distinct[i], distinct[i - 1]);
            Vec2 p = spline_point(s, run / total);
            EXPECT_LT(distance(p, distinct[i]), 1e-9) << c.name << " misses " << distinct[i].x << "," << distinct[i].y;
        }
        if (c.tangents) {
            // The curve leaves along the start tangent and arrives along the end tangent.
            Vec2 d0{s.control[1].x - s.control[0].x, s.control[1].y - s.control[0].y};
            std::size_t n = s.control.size();
            Vec2 dn{s.control[n - 1].x - s.control[n - 2].x, s.control[n - 1].y - s.control[n - 2].y};
            EXPECT_NEAR(d0.x * start_tangent.y - d0.y * start_tangent.x, 0, 1e-12);
            EXPECT_GT(d0.x * start_tangent.x + d0.y * start_tangent.y, 0);
            EXPECT_NEAR(dn.x * end_tangent.y - dn.y * end_tangent.x, 0, 1e-12);
            EXPECT_GT(dn.x * end_tangent.x + dn.y * end_tangent.y, 0);
        }
    }
    Spline s;
    EXPECT_FALSE(spline_from_fit_points({{1, 1}, {1, 1}}, nullptr, nullptr, s));
}

}  // namespace

namespace {

bool contains(const std::vector<Vec2>& polygon, Vec2 p) {
    bool in = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

TEST(CurvesTest, LargeFilledPolygonSplitsIntoPiecesThatFillTheSameArea) {
    // A star of 1000 points (concave everywhere), and a square with a square hole joined to it by
    // a cut of no width, as a filled hatch with a hole becomes.
    std::vector<Vec2> star;
    for (int k = 0; k < 1000; ++k) {
        double a = 2 * PI_D * k / 1000;
        double r = k % 2 == 0 ? 10.0 : 6.0 + 3.0 * std::sin(7 * a);
        star.push_back(Vec2{r * std::cos(a), r * std::sin(a)});
    }
    std::vector<Vec2> holed{{-10, -10}, {-4, -4}, {-4, 4}, {4, 4}, {4, -4}, {-4, -4}, {-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (const auto* polygon : {&star, &holed}) {
        const std::size_t limit = polygon == &star ? 320 : 8;
        auto pieces = split_filled_polygon(*polygon, limit);
        ASSERT_GT(pieces.size(), 1u);
        for (const auto& piece : pieces) EXPECT_LE(piece.size(), limit);
        // Every sample point lies in exactly as many pieces (by the even-odd rule) as the whole
        // polygon covers it: once inside, never outside.
        int mismatches = 0;
        for (int i = 0; i < 97; ++i) {
            for (int j = 0; j < 89; ++j) {
                Vec2 p{-10.5 + 21.0 * (i + 0.37) / 97, -10.5 + 21.0 * (j + 0.61) / 89};
                int covering = 0;
                for (const auto& piece : pieces) covering += contains(piece, p) ? 1 : 0;
                if (covering != (contains(*polygon, p) ? 1 : 0)) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << polygon->size();
    }
    // Thousands of spikes crossed by every cut: not split (the caller draws the outline).
    std::vector<Vec2> spikes;
    for (int k = 0; k < 200000; ++k) {
        double a = 2 * PI_D * k / 200000;
        double r = k % 2 == 0 ? 10.0 : 3.0;
        spikes.push_back(Vec2{r * std::cos(a), r * std::sin(a)});
    }
    EXPECT_TRUE(split_filled_polygon(spikes, 320).empty());
    // Points that all lie on one spot fill nothing: no piece (and no endless cutting).
    std::vector<Vec2> spot(400, Vec2{1, 1});
    EXPECT_TRUE(split_filled_polygon(spot, 320).empty());
}

}  // namespace
