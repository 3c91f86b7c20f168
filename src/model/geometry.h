// Angle, vector and arc routines.
#pragma once

#include "model/records.h"

// These constants are exact multiples of HALF_PI as doubles, so repeated steps of it meet TWO_PI
// without rounding; the axis loop in extents.cpp relies on that.
constexpr double HALF_PI = 1.5707963267948966;
constexpr double PI = 3.141592653589793;
constexpr double THREE_HALF_PI = 4.71238898038469;
constexpr double TWO_PI = 6.283185307179586;

double angle_normalize(double a);
double angle_of_vector(double dy, double dx);
double vector_length(double a, double b);
int points_equal(Point p, Point q);
void arc_endpoints(const ArcItem& arc, Point& start, Point& end);
int arc_contains_angle(double a, const ArcItem& arc);
