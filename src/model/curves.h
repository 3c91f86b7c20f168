// Curves that the drawing has no item for, turned into points: elliptical arcs and rational
// B-splines (given by control points or by fit points). Everything is in double precision; the
// caller rounds the points into items.
//
// The chord rule: between two consecutive points, the curve never strays further from the chord
// than the tolerance, and the points are spaced as widely as that allows.
#pragma once

#include <cstddef>
#include <vector>

struct Vec2 {
    double x, y;
};

struct Vec3 {
    double x, y, z;
};

// The tolerance of the chord rule as a fraction of the curve's size (see each flattening).
constexpr double CHORD_FRACTION = 1.0 / 1000.0;

// An elliptical arc in the XY plane: P(t) = centre + u cos t + v sin t for t from start to end
// (end > start, at most one turn). u and v are conjugate semi-diameters: the projection of a
// tilted ellipse is still one.
struct EllipseArc {
    Vec2 centre;
    Vec2 u, v;
    double start, end;
};

// An ELLIPSE entity as DXF gives it (centre and major-axis end point relative to it, both in
// world coordinates; the extrusion direction; the minor-to-major ratio; start and end
// parameters in radians), projected onto XY. Parameters are brought into one turn; equal ones
// (0 and 2 pi among them) give the whole ellipse.
EllipseArc ellipse_from_dxf(Vec3 centre, Vec3 major, Vec3 extrusion, double ratio, double start, double end);

Vec2 ellipse_point(const EllipseArc& e, double t);

// The arc of an ellipse that is a circle, in the terms of an arc item: centre, radius, start
// angle and sweep (radians, negative when the ellipse runs clockwise).
struct CircleArc {
    Vec2 centre;
    double radius, start_angle, sweep;
};
// True (and the arc) when the semi-diameters are equal and perpendicular to 1 part in 10^9.
bool ellipse_as_circle(const EllipseArc& e, CircleArc& arc);

// The semi-major axis of the ellipse as drawn (its largest distance from the centre).
double ellipse_semi_major(const EllipseArc& e);

// Appends the points of the arc, start and end point included, with a chord error of at most
// fraction times the semi-major axis. Consecutive points are at most a quarter turn apart.
void flatten_ellipse(const EllipseArc& e, double fraction, std::vector<Vec2>& out);

// A non-uniform rational B-spline in the XY plane.
struct Spline {
    int degree = 3;
    std::vector<Vec2> control;
    std::vector<double> weights;  // one per control point, or empty for all 1
    std::vector<double> knots;    // control.size() + degree + 1 values, or empty
};

// Makes a spline as read from a file usable: a degree above the control points' count less one
// is lowered, a knot vector of the wrong length or not in order is replaced by a clamped uniform
// one, weights of the wrong count are dropped. False when nothing can be drawn (fewer than two
// control points, a degree below 1 or above MAX_SPLINE_DEGREE, values that are not finite,
// non-positive weights, an empty parameter range).
constexpr int MAX_SPLINE_DEGREE = 25;
bool spline_make_usable(Spline& s);

// The point at parameter t, for a spline that spline_make_usable accepted; t is clamped to the
// range from knots[degree] to knots[control count].
Vec2 spline_point(const Spline& s, double t);

// The cubic spline through the fit points (at least two distinct ones), as CAD programs make it:
// chord-length parameters, the knots at the inner parameters, and the first derivatives at both
// ends given as constraints. The end tangents are the given directions or, when null, estimated
// from five points (Akima's rule); either is scaled to the total chord length. False when the
// points cannot be interpolated.
bool spline_from_fit_points(const std::vector<Vec2>& fit, const Vec2* start_tangent, const Vec2* end_tangent,
                            Spline& out);

// Appends the points of a spline that spline_make_usable accepted, first and last included, with
// a chord error of at most fraction times half the diagonal of the control points' bounding box.
// Knots of full multiplicity (where the curve may turn a corner) are always points. At most
// MAX_SPLINE_POINTS points are made for one spline.
constexpr std::size_t MAX_SPLINE_POINTS = 100000;
void flatten_spline(const Spline& s, double fraction, std::vector<Vec2>& out);

// Splits a closed polygon, filled by the even-odd rule, into closed polygons of at most
// max_points points (at least 8) that fill the same area together: the polygon is clipped to the
// halves of its box, again and again, until each piece is small enough. Pieces meet along the
// cuts; a piece may have edges of no width along a cut, which fill nothing. Pieces no larger than
// 10^-9 of the polygon's size fill nothing and are left out (all of a polygon on one spot). No
// piece at all when the cutting would take more than 32 times the polygon's points in work (a
// shape whose every cut crosses most of its edges).
std::vector<std::vector<Vec2>> split_filled_polygon(const std::vector<Vec2>& polygon, std::size_t max_points);
