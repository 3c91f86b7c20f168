#include "model/curves.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI_D = 3.141592653589793;
constexpr double TURN = 2.0 * PI_D;
constexpr double QUARTER_TURN = PI_D / 2.0;

Vec2 add(Vec2 a, Vec2 b) { return Vec2{a.x + b.x, a.y + b.y}; }
Vec2 sub(Vec2 a, Vec2 b) { return Vec2{a.x - b.x, a.y - b.y}; }
Vec2 scale(Vec2 a, double k) { return Vec2{a.x * k, a.y * k}; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
double length(Vec2 a) { return std::hypot(a.x, a.y); }
bool finite(Vec2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }

Vec3 cross3(Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length3(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Distance of p from the segment from a to b.
double segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 d = sub(b, a);
    double dd = dot(d, d);
    double t = dd > 0.0 ? std::clamp(dot(sub(p, a), d) / dd, 0.0, 1.0) : 0.0;
    return length(sub(p, add(a, scale(d, t))));
}

// One turn at most, end after start; equal parameters give the whole turn.
void normalise_range(double& start, double& end) {
    double s = std::fmod(start, TURN);
    if (s < 0.0) s += TURN;
    double e = std::fmod(end, TURN);
    if (e < 0.0) e += TURN;
    if (e <= s + 1e-12) e += TURN;
    start = s;
    end = e;
}

}  // namespace

EllipseArc ellipse_from_dxf(Vec3 centre, Vec3 major, Vec3 extrusion, double ratio, double start, double end) {
    double n = length3(extrusion);
    Vec3 normal = n > 0.0 ? Vec3{extrusion.x / n, extrusion.y / n, extrusion.z / n} : Vec3{0.0, 0.0, 1.0};
    // The minor axis lies ratio times the major axis' length along normal x major.
    Vec3 minor = cross3(normal, major);
    double minor_length = length3(minor);
    double k = minor_length > 0.0 ? ratio * length3(major) / minor_length : 0.0;
    EllipseArc e{};
    e.centre = Vec2{centre.x, centre.y};
    e.u = Vec2{major.x, major.y};
    e.v = Vec2{minor.x * k, minor.y * k};
    e.start = start;
    e.end = end;
    normalise_range(e.start, e.end);
    return e;
}

Vec2 ellipse_point(const EllipseArc& e, double t) {
    return add(e.centre, add(scale(e.u, std::cos(t)), scale(e.v, std::sin(t))));
}

bool ellipse_as_circle(const EllipseArc& e, CircleArc& arc) {
    double lu = length(e.u);
    double lv = length(e.v);
    if (!(lu > 0.0) || std::fabs(lu - lv) > 1e-9 * lu || std::fabs(dot(e.u, e.v)) > 1e-9 * lu * lv) return false;
    double orientation = cross(e.u, e.v) >= 0.0 ? 1.0 : -1.0;
    arc.centre = e.centre;
    arc.radius = lu;
    arc.start_angle = std::atan2(e.u.y, e.u.x) + orientation * e.start;
    arc.sweep = orientation * (e.end - e.start);
    return true;
}

double ellipse_semi_major(const EllipseArc& e) {
    // For conjugate semi-diameters a^2 + b^2 = |u|^2 + |v|^2 and ab = |u x v|.
    double s = dot(e.u, e.u) + dot(e.v, e.v);
    double area = cross(e.u, e.v);
    double root = std::sqrt(std::max(0.0, s * s - 4.0 * area * area));
    return std::sqrt((s + root) / 2.0);
}

void flatten_ellipse(const EllipseArc& e, double fraction, std::vector<Vec2>& out) {
    double tolerance = fraction * ellipse_semi_major(e);
    double area = std::fabs(cross(e.u, e.v));
    // The chord over [m - h/2, m + h/2] is parallel to the tangent at m (an affine image of a
    // circle's chord), and the curve's furthest point from it is P(m): the error is exactly
    // (1 - cos(h/2)) |u x v| / |P'(m)|.
    auto speed = [&e](double t) { return length(sub(scale(e.v, std::cos(t)), scale(e.u, std::sin(t)))); };
    auto error = [&](double m, double h) {
        double s = speed(m);
        return s > 0.0 ? (1.0 - std::cos(h / 2.0)) * area / s : 0.0;
    };
    auto widest_step = [&](double m) {
        if (!(area > 0.0) || !(tolerance > 0.0)) return QUARTER_TURN;
        double c = 1.0 - tolerance * speed(m) / area;
        return c <= 0.0 ? QUARTER_TURN : std::min(QUARTER_TURN, 2.0 * std::acos(c));
    };
    out.push_back(ellipse_point(e, e.start));
    if (!std::isfinite(tolerance) || !std::isfinite(e.start) || !std::isfinite(e.end)) {
        out.push_back(ellipse_point(e, e.end));
        return;
    }
    double t = e.start;
    while (e.end - t > 1e-12) {
        // The widest step that fits: first estimated at its own midpoint, then bracketed between
        // a step that fits and one that does not (or the quarter-turn cap), then narrowed.
        auto fits = [&](double h) { return error(t + h / 2.0, h) <= tolerance; };
        double h = widest_step(t);
        for (int round = 0; round < 3; ++round) h = widest_step(t + h / 2.0);
        double wide = h;
        if (fits(h)) {
            while (wide < QUARTER_TURN && fits(wide)) {
                h = wide;
                wide = std::min(QUARTER_TURN, wide * 1.25);
            }
            if (fits(wide)) h = wide;
        } else {
            while (h > 1e-9 && !fits(h)) {
                wide = h;
                h *= 0.8;
            }
        }
        for (int round = 0; round < 16 && wide > h; ++round) {
            double mid = (h + wide) / 2.0;
            if (fits(mid)) {
                h = mid;
            } else {
                wide = mid;
            }
        }
        h = std::max(h, 1e-9);
        double remaining = e.end - t;
        if (h >= remaining) {
            t = e.end;
        } else if (h > remaining / 2.0) {
            // The last two steps share what is left, so the last one is not a sliver.
            t += remaining / 2.0;
        } else {
            t += h;
        }
        out.push_back(ellipse_point(e, t));
    }
}

namespace {

// Index of the knot span holding t: knots[span] <= t < knots[span + 1], within the range.
std::size_t find_span(const Spline& s, double t) {
    std::size_t p = static_cast<std::size_t>(s.degree);
    std::size_t n = s.control.size();
    if (t >= s.knots[n]) {
        std::size_t span = n - 1;
        while (span > p && s.knots[span] >= s.knots[n]) --span;
        return span;
    }
    auto first = s.knots.begin() + static_cast<std::ptrdiff_t>(p);
    auto last = s.knots.begin() + static_cast<std::ptrdiff_t>(n) + 1;
    auto above = std::upper_bound(first, last, t);
    return static_cast<std::size_t>(above - s.knots.begin()) - 1;
}

// The degree + 1 basis functions that are not zero at t in the span (The NURBS Book, A2.2).
void basis_functions(const std::vector<double>& knots, std::size_t span, int degree, double t, double* values) {
    double left[MAX_SPLINE_DEGREE + 1];
    double right[MAX_SPLINE_DEGREE + 1];
    values[0] = 1.0;
    for (int j = 1; j <= degree; ++j) {
        left[j] = t - knots[span + 1 - static_cast<std::size_t>(j)];
        right[j] = knots[span + static_cast<std::size_t>(j)] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            double denominator = right[r + 1] + left[j - r];
            double temp = denominator != 0.0 ? values[r] / denominator : 0.0;
            values[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        values[j] = saved;
    }
}

std::vector<double> clamped_uniform_knots(std::size_t count, int degree) {
    std::vector<double> knots;
    std::size_t p = static_cast<std::size_t>(degree);
    std::size_t inner = count - p - 1;
    for (std::size_t i = 0; i <= p; ++i) knots.push_back(0.0);
    for (std::size_t i = 1; i <= inner; ++i) knots.push_back(static_cast<double>(i));
    for (std::size_t i = 0; i <= p; ++i) knots.push_back(static_cast<double>(inner + 1));
    return knots;
}

}  // namespace

bool spline_make_usable(Spline& s) {
    std::size_t count = s.control.size();
    if (count < 2 || s.degree < 1 || s.degree > MAX_SPLINE_DEGREE) return false;
    for (const Vec2& c : s.control) {
        if (!finite(c)) return false;
    }
    if (static_cast<std::size_t>(s.degree) > count - 1) s.degree = static_cast<int>(count - 1);
    std::size_t p = static_cast<std::size_t>(s.degree);
    bool knots_ok = s.knots.size() == count + p + 1;
    for (std::size_t i = 0; knots_ok && i < s.knots.size(); ++i) {
        if (!std::isfinite(s.knots[i]) || (i > 0 && s.knots[i] < s.knots[i - 1])) knots_ok = false;
    }
    if (knots_ok && !(s.knots[count] > s.knots[p])) knots_ok = false;
    if (!knots_ok) s.knots = clamped_uniform_knots(count, s.degree);
    if (s.weights.size() != count) s.weights.clear();
    bool all_one = true;
    for (double w : s.weights) {
        if (!std::isfinite(w) || !(w > 0.0)) return false;
        if (w != 1.0) all_one = false;
    }
    if (all_one) s.weights.clear();
    return true;
}

Vec2 spline_point(const Spline& s, double t) {
    std::size_t n = s.control.size();
    std::size_t p = static_cast<std::size_t>(s.degree);
    t = std::clamp(t, s.knots[p], s.knots[n]);
    std::size_t span = find_span(s, t);
    double basis[MAX_SPLINE_DEGREE + 1];
    basis_functions(s.knots, span, s.degree, t, basis);
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    for (std::size_t i = 0; i <= p; ++i) {
        std::size_t k = span - p + i;
        double weight = s.weights.empty() ? 1.0 : s.weights[k];
        double b = basis[i] * weight;
        x += b * s.control[k].x;
        y += b * s.control[k].y;
        w += b;
    }
    return w != 0.0 ? Vec2{x / w, y / w} : s.control[span];
}

namespace {

// Akima's estimate of the tangent direction at an end point from the first two chords from it:
// the weights come from how much the neighbouring chords turn.
Vec2 akima_end_tangent(Vec2 q1, Vec2 q2) {
    // Chords before the first point are extended linearly, as at a free end.
    Vec2 q0 = sub(scale(q1, 2.0), q2);
    Vec2 q_1 = sub(scale(q0, 2.0), q1);
    double v1 = std::fabs(cross(q_1, q0));
    double v2 = std::fabs(cross(q1, q2));
    double alpha = v1 + v2 > 0.0 ? v1 / (v1 + v2) : 0.5;
    return add(scale(q0, 1.0 - alpha), scale(q1, alpha));
}

Vec2 unit_scaled(Vec2 v, double magnitude) {
    double l = length(v);
    return l > 0.0 ? scale(v, magnitude / l) : Vec2{0.0, 0.0};
}

// Solves the square system A x = b, A banded and kept row by row from column first[i], by
// elimination without pivoting, which B-spline interpolation matrices allow. False on a
// vanishing pivot.
bool solve_banded(std::vector<std::vector<double>>& rows, const std::vector<std::size_t>& first,
                  std::vector<Vec2>& rhs) {
    std::size_t size = rows.size();
    std::size_t below = 0;  // how far below the diagonal a row may start
    for (std::size_t i = 0; i < size; ++i) {
        if (first[i] > i) return false;
        below = std::max(below, i - first[i]);
        // Every row reaches at least its diagonal.
        if (first[i] + rows[i].size() < i + 1) rows[i].resize(i + 1 - first[i], 0.0);
    }
    auto at = [&](std::size_t i, std::size_t j) -> double& { return rows[i][j - first[i]]; };
    auto row_end = [&](std::size_t i) { return first[i] + rows[i].size(); };
    for (std::size_t k = 0; k < size; ++k) {
        double pivot = at(k, k);
        if (!(std::fabs(pivot) > 1e-14)) return false;
        for (std::size_t i = k + 1; i < size && i <= k + below; ++i) {
            if (first[i] > k) continue;
            double factor = at(i, k) / pivot;
            if (factor == 0.0) continue;
            if (row_end(i) < row_end(k)) rows[i].resize(row_end(k) - first[i], 0.0);
            for (std::size_t j = k; j < row_end(k); ++j) at(i, j) -= factor * at(k, j);
            rhs[i] = sub(rhs[i], scale(rhs[k], factor));
        }
    }
    for (std::size_t k = size; k-- > 0;) {
        Vec2 sum = rhs[k];
        for (std::size_t j = k + 1; j < row_end(k); ++j) sum = sub(sum, scale(rhs[j], at(k, j)));
        rhs[k] = scale(sum, 1.0 / at(k, k));
    }
    return true;
}

}  // namespace

bool spline_from_fit_points(const std::vector<Vec2>& given, const Vec2* start_tangent, const Vec2* end_tangent,
                            Spline& out) {
    // Repeated points add no chord; they are left out.
    std::vector<Vec2> fit;
    for (const Vec2& p : given) {
        if (!finite(p)) return false;
        if (fit.empty() || length(sub(p, fit.back())) > 0.0) fit.push_back(p);
    }
    if (fit.size() < 2) return false;
    std::size_t n = fit.size() - 1;
    std::vector<double> params(n + 1, 0.0);
    double total = 0.0;
    for (std::size_t i = 1; i <= n; ++i) {
        total += length(sub(fit[i], fit[i - 1]));
        params[i] = total;
    }
    if (!(total > 0.0) || !std::isfinite(total)) return false;
    for (double& t : params) t /= total;
    params[n] = 1.0;

    Vec2 d0;
    Vec2 dn;
    if (start_tangent != nullptr && end_tangent != nullptr && length(*start_tangent) > 0.0 &&
        length(*end_tangent) > 0.0) {
        d0 = *start_tangent;
        dn = *end_tangent;
    } else if (n >= 2) {
        d0 = akima_end_tangent(sub(fit[1], fit[0]), sub(fit[2], fit[1]));
        // The same rule from the other end, with the chords reversed.
        Vec2 r1 = sub(fit[n - 1], fit[n]);
        Vec2 r2 = sub(fit[n - 2], fit[n - 1]);
        dn = scale(akima_end_tangent(r1, r2), -1.0);
    } else {
        d0 = sub(fit[1], fit[0]);
        dn = d0;
    }
    d0 = unit_scaled(d0, total);
    dn = unit_scaled(dn, total);

    // Knots: four zeros, the inner parameters, four ones; n + 3 control points.
    constexpr int p = 3;
    Spline s;
    s.degree = p;
    s.knots.assign(p + 1, 0.0);
    for (std::size_t i = 1; i < n; ++i) s.knots.push_back(params[i]);
    s.knots.insert(s.knots.end(), p + 1, 1.0);
    std::size_t size = n + 3;
    s.control.assign(size, Vec2{0.0, 0.0});

    std::vector<std::vector<double>> rows;
    std::vector<std::size_t> first;
    std::vector<Vec2> rhs;
    auto basis_row = [&](double t, Vec2 point) {
        std::size_t span = find_span(s, t);
        double values[p + 1];
        basis_functions(s.knots, span, p, t, values);
        rows.emplace_back(values, values + p + 1);
        first.push_back(span - p);
        rhs.push_back(point);
    };
    basis_row(0.0, fit[0]);
    rows.push_back({-1.0, 1.0});
    first.push_back(0);
    rhs.push_back(scale(d0, s.knots[p + 1] / p));
    for (std::size_t i = 1; i < n; ++i) basis_row(params[i], fit[i]);
    rows.push_back({-1.0, 1.0});
    first.push_back(size - 2);
    rhs.push_back(scale(dn, (1.0 - s.knots[s.knots.size() - p - 2]) / p));
    basis_row(1.0, fit[n]);
    if (!solve_banded(rows, first, rhs)) return false;
    s.control = rhs;
    for (const Vec2& c : s.control) {
        if (!finite(c)) return false;
    }
    out = std::move(s);
    return true;
}

void flatten_spline(const Spline& s, double fraction, std::vector<Vec2>& out) {
    std::size_t n = s.control.size();
    std::size_t p = static_cast<std::size_t>(s.degree);
    Vec2 low = s.control[0];
    Vec2 high = s.control[0];
    for (const Vec2& c : s.control) {
        low = Vec2{std::min(low.x, c.x), std::min(low.y, c.y)};
        high = Vec2{std::max(high.x, c.x), std::max(high.y, c.y)};
    }
    double tolerance = fraction * length(sub(high, low)) / 2.0;

    // The pieces between knots of full multiplicity, where the curve may have a corner.
    double t_first = s.knots[p];
    double t_last = s.knots[n];
    std::vector<double> breaks{t_first};
    std::vector<double> inner;  // every distinct inner knot, sampled by the error check
    for (std::size_t i = p + 1; i < n;) {
        std::size_t j = i;
        while (j < n && s.knots[j] == s.knots[i]) ++j;
        if (s.knots[i] > t_first && s.knots[i] < t_last) {
            inner.push_back(s.knots[i]);
            if (j - i >= p) breaks.push_back(s.knots[i]);
        }
        i = j;
    }
    breaks.push_back(t_last);

    std::size_t start_size = out.size();
    out.push_back(spline_point(s, t_first));
    // The chord from a to b is good when the curve at fifteen inner points and at the knots
    // between stays within the tolerance of it (less a small margin for the stretches between
    // the samples).
    double limit = tolerance * 0.995;
    auto chord_fits = [&](double a, Vec2 pa, double b, Vec2 pb) {
        for (int k = 1; k < 16; ++k) {
            if (segment_distance(spline_point(s, a + (b - a) * k / 16.0), pa, pb) > limit) return false;
        }
        auto it = std::upper_bound(inner.begin(), inner.end(), a);
        for (; it != inner.end() && *it < b; ++it) {
            if (segment_distance(spline_point(s, *it), pa, pb) > limit) return false;
        }
        return true;
    };
    for (std::size_t piece = 0; piece + 1 < breaks.size(); ++piece) {
        double a = breaks[piece];
        double b = breaks[piece + 1];
        double min_step = (b - a) * 1e-7;
        double step = (b - a) / 4.0;
        double t = a;
        Vec2 pt = spline_point(s, t);
        while (b - t > min_step) {
            bool budget_left = out.size() - start_size < MAX_SPLINE_POINTS;
            double h = std::min(step, b - t);
            if (budget_left && tolerance > 0.0) {
                // Widen while the chord fits, then narrow between the widest that fits and the
                // narrowest that does not.
                double good = 0.0;
                double bad = 0.0;
                while (true) {
                    if (chord_fits(t, pt, t + h, spline_point(s, t + h))) {
                        good = h;
                        if (t + h >= b) break;
                        h = std::min(h * 2.0, b - t);
                    } else {
                        bad = h;
                        break;
                    }
                }
                if (bad > 0.0) {
                    if (good == 0.0) {
                        while (h > min_step && !chord_fits(t, pt, t + h, spline_point(s, t + h))) h /= 2.0;
                        good = std::max(h, min_step);
                        bad = good * 2.0;
                    }
                    for (int round = 0; round < 8; ++round) {
                        double mid = (good + bad) / 2.0;
                        if (chord_fits(t, pt, t + mid, spline_point(s, t + mid))) {
                            good = mid;
                        } else {
                            bad = mid;
                        }
                    }
                }
                h = good;
            }
            step = h;
            t = b - t - h <= min_step ? b : t + h;
            pt = spline_point(s, t);
            out.push_back(pt);
        }
    }
}

namespace {

// One side of an axis-parallel cut: keep = the points with coordinate (x when vertical) at
// least (upper) or at most (not upper) the value.
std::vector<Vec2> clip_half(const std::vector<Vec2>& polygon, bool vertical, bool upper, double value) {
    std::vector<Vec2> out;
    std::size_t n = polygon.size();
    if (n == 0) return out;
    auto coordinate = [vertical](Vec2 p) { return vertical ? p.x : p.y; };
    auto inside = [&](Vec2 p) { return upper ? coordinate(p) >= value : coordinate(p) <= value; };
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 a = polygon[i];
        Vec2 b = polygon[(i + 1) % n];
        bool a_in = inside(a);
        bool b_in = inside(b);
        // A point on the cut belongs to both sides; the same point twice in a row is kept once.
        auto add = [&out](Vec2 p) {
            if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
        };
        if (a_in) add(a);
        if (a_in != b_in) {
            double t = (value - coordinate(a)) / (coordinate(b) - coordinate(a));
            add(vertical ? Vec2{value, a.y + (b.y - a.y) * t} : Vec2{a.x + (b.x - a.x) * t, value});
        }
    }
    while (out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y) out.pop_back();
    return out;
}

// work counts the points clipped so far; past its limit the splitting is abandoned.
struct SplitWork {
    std::size_t done = 0;
    std::size_t limit = 0;
    bool exceeded() const { return done > limit; }
};

void split_into(const std::vector<Vec2>& polygon, std::size_t max_points, double spot, int depth,
                std::vector<std::vector<Vec2>>& out, SplitWork& work) {
    work.done += polygon.size();
    if (polygon.size() < 3 || work.exceeded()) return;
    Vec2 low = polygon[0];
    Vec2 high = polygon[0];
    for (const Vec2& p : polygon) {
        low = Vec2{std::min(low.x, p.x), std::min(low.y, p.y)};
        high = Vec2{std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    if (polygon.size() <= max_points || depth > 60) {
        out.push_back(polygon);
        return;
    }
    // A piece no larger than a spot, made of points of cuts that meet there, fills nothing.
    if (high.x - low.x <= spot && high.y - low.y <= spot) return;
    // Cut across the longer side of the box, at its middle.
    bool vertical = high.x - low.x > high.y - low.y;
    double middle = vertical ? (low.x + high.x) / 2.0 : (low.y + high.y) / 2.0;
    split_into(clip_half(polygon, vertical, false, middle), max_points, spot, depth + 1, out, work);
    split_into(clip_half(polygon, vertical, true, middle), max_points, spot, depth + 1, out, work);
}

}  // namespace

std::vector<std::vector<Vec2>> split_filled_polygon(const std::vector<Vec2>& polygon, std::size_t max_points) {
    std::vector<std::vector<Vec2>> out;
    if (polygon.empty()) return out;
    Vec2 low = polygon[0];
    Vec2 high = polygon[0];
    for (const Vec2& p : polygon) {
        low = Vec2{std::min(low.x, p.x), std::min(low.y, p.y)};
        high = Vec2{std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    double spot = 1e-9 * std::max(high.x - low.x, high.y - low.y);
    // A shape whose every cut crosses most of its edges (thousands of spikes) would need pieces
    // beyond number: past 32 times its points in clipping work, it is not split.
    SplitWork work;
    work.limit = 32 * polygon.size() + 100000;
    split_into(polygon, std::max<std::size_t>(max_points, 8), spot, 0, out, work);
    if (work.exceeded()) out.clear();
    return out;
}
