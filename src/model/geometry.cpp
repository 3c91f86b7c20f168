/*
 * Angles are in radians and measured in double precision; arc points are narrowed to float only
 * when stored.
 */
#include "model/geometry.h"

#include <cmath>

double angle_normalize(double a) {
    // The remainder of a truncating division keeps the sign of a; fold negatives into one turn.
    double r = std::fmod(a, TWO_PI);
    // For example, -pi/2 becomes 3 pi/2. A tiny negative remainder can round up to TWO_PI itself.
    if (r < 0.0) r = r + TWO_PI;
    return r;
}

// Gives 0 for the zero vector; dy = -1 with dx = 1 gives 7 pi/4.
double angle_of_vector(double dy, double dx) {
    if (dx == 0.0) {
        if (dy == 0.0) return 0.0;
        return dy > 0.0 ? HALF_PI : THREE_HALF_PI;
    }
    double t = std::atan2(dy, dx);
    return t >= 0.0 ? t : t + TWO_PI;
}

double vector_length(double a, double b) { return std::sqrt(a * a + b * b); }

int points_equal(Point p, Point q) { return (p.x == q.x && p.y == q.y) ? 1 : 0; }

void arc_endpoints(const ArcItem& arc, Point& start, Point& end) {
    double cx = arc.cx;
    double cy = arc.cy;
    double r = arc.radius;
    double s = arc.start_angle;
    double e = s + static_cast<double>(arc.sweep);
    start.x = static_cast<float>(cx + r * std::cos(s));
    start.y = static_cast<float>(cy + r * std::sin(s));
    end.x = static_cast<float>(cx + r * std::cos(e));
    end.y = static_cast<float>(cy + r * std::sin(e));
}

// Both ends are excluded. extents_add_arc repeats this test inline, so the two must change
// together.
int arc_contains_angle(double a, const ArcItem& arc) {
    double s = arc.start_angle;
    double w = arc.sweep;
    if (w < 0.0) {
        // The same arc traversed the other way round.
        s = s + w;
        w = -w;
    }
    s = angle_normalize(s);
    a = angle_normalize(a);
    double e = s + w;
    if (!(a > s)) a = a + TWO_PI;
    return a < e ? 1 : 0;
}
