/*
 * Maps points, placements and item records through affine transforms: x' = xx*x + xy*y + tx and y'
 * = yx*x + yy*y + ty. Flags stored beside the coefficients select shortcuts, so whatever changes
 * coefficients must also update the flags before points are mapped. TF_UNIFORM means that
 * uniform_scale and rotation_sum describe the linear part, which lets placements and arcs be
 * mapped without decomposing a matrix. For nested placements, each thread has a current transform
 * and a linked stack of saved copies: a push saves and composes, a pop restores.
 */
#include "model/transform.h"

#include <cmath>

#include "base/messages.h"
#include "base/pool.h"
#include "model/geometry.h"

namespace {

// The low byte packs four 2-bit classes. The identity has COEF_ONE at shifts 0 and 6, which gives
// 0x41.
constexpr std::uint16_t CLASS_BITS = 0x00FF;
constexpr int SHIFT_XX = 0;
constexpr int SHIFT_XY = 2;
constexpr int SHIFT_YX = 4;
constexpr int SHIFT_YY = 6;

// Compares exactly, so the shortcuts in add_term give the same value as the multiplication. A
// cosine that rounds to 6e-17 instead of 0 is COEF_OTHER and is multiplied normally.
std::uint16_t coef_class(double v) {
    if (v == 0.0) return COEF_ZERO;
    if (v == 1.0) return COEF_ONE;
    if (v == -1.0) return COEF_MINUS_ONE;
    return COEF_OTHER;
}

std::uint16_t class_at(std::uint16_t flags, int shift) { return static_cast<std::uint16_t>((flags >> shift) & 3u); }

// The old two bits must be cleared first: COEF_ONE (1) or-ed with COEF_OTHER (2) would read as
// COEF_MINUS_ONE (3).
void set_class(Transform& t, int shift, double v) {
    std::uint16_t mask = static_cast<std::uint16_t>(3u << shift);
    t.flags = static_cast<std::uint16_t>((t.flags & ~mask) | (coef_class(v) << shift));
}

void set_flag(Transform& t, std::uint16_t flag, bool on) {
    if (on) {
        t.flags = static_cast<std::uint16_t>(t.flags | flag);
    } else {
        t.flags = static_cast<std::uint16_t>(t.flags & ~flag);
    }
}

bool has(const Transform& t, std::uint16_t flag) { return (t.flags & flag) != 0; }

// One term of a mapped coordinate: coefficient times coordinate, with the products by 0, 1
// and -1 replaced by nothing, an addition and a subtraction.
double add_term(double sum, std::uint16_t coef_class_value, double coef, double coord) {
    switch (coef_class_value) {
    case COEF_ZERO:
        return sum;
    case COEF_ONE:
        return sum + coord;
    case COEF_MINUS_ONE:
        return sum - coord;
    default:
        return sum + coef * coord;
    }
}

// The scale and rotation of a placement, with a negative x scale folded into a half turn.
struct FoldedPlacement {
    double sx, sy, r;
};

// Negating both scales equals a half turn, so scales (-2, 3) at rotation 0 become (2, -3) at
// rotation PI. Afterwards sx is not negative and the sign of sy alone tells whether the placement
// mirrors.
FoldedPlacement fold_placement(const Placement& p) {
    FoldedPlacement f{p.scale_x, p.scale_y, p.rotation};
    if (f.sx < 0.0) {
        f.sx = -f.sx;
        f.sy = -f.sy;
        f.r = angle_normalize(f.r + PI);
    }
    return f;
}

// A saved transform is the one that was current before the push; link leads to the next older
// node.
struct TransformStackNode {
    TransformStackNode* link;
    Transform saved;
};

// Spells out the state transform_identity produces, so a thread can map points before any reset
// has run.
thread_local constinit Transform current_transform = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0,
                               static_cast<std::uint16_t>(TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM |
                                                          (COEF_ONE << SHIFT_XX) | (COEF_ONE << SHIFT_YY))};
thread_local constinit TransformStackNode* stack_head = nullptr;

}  // namespace

void transform_identity(Transform& t) {
    t.xx = 1.0;
    t.yy = 1.0;
    t.uniform_scale = 1.0;
    t.xy = 0.0;
    t.tx = 0.0;
    t.yx = 0.0;
    t.ty = 0.0;
    t.rotation_sum = 0.0;
    std::uint16_t kept = static_cast<std::uint16_t>(t.flags & 0xC000);  // bits 14-15 carry nothing
    // The identity also counts as a translation and as uniform. Later steps therefore just clear
    // what they break: after transform_translate, for instance, TF_TRANSLATION still holds.
    t.flags = static_cast<std::uint16_t>(kept | TF_IDENTITY | TF_TRANSLATION | TF_UNIFORM | (COEF_ONE << SHIFT_XX) |
                                         (COEF_ZERO << SHIFT_XY) | (COEF_ZERO << SHIFT_YX) | (COEF_ONE << SHIFT_YY));
}

// Must follow a change to the linear part, because transform_point trusts the classes over the
// coefficients: a stale COEF_ZERO would drop a term. The TF_ flags are left alone.
void transform_classify(Transform& t) {
    std::uint16_t classes = static_cast<std::uint16_t>((coef_class(t.xx) << SHIFT_XX) | (coef_class(t.xy) << SHIFT_XY) |
                                                       (coef_class(t.yx) << SHIFT_YX) | (coef_class(t.yy) << SHIFT_YY));
    t.flags = static_cast<std::uint16_t>((t.flags & ~CLASS_BITS) | classes);
}

Point point_negate(Point p) { return Point{-p.x, -p.y}; }

// The point comes in by value, so out may be the caller's own source point. Sums are formed in
// double and narrowed to float at the end.
void transform_point(const Transform& t, Point p, Point& out) {
    if (has(t, TF_IDENTITY)) {
        out = p;
        return;
    }
    double x = p.x;
    double y = p.y;
    if (has(t, TF_TRANSLATION)) {
        out.x = static_cast<float>(t.tx + x);
        out.y = static_cast<float>(t.ty + y);
        return;
    }
    double nx = t.tx;
    double ny = t.ty;
    nx = add_term(nx, class_at(t.flags, SHIFT_XX), t.xx, x);
    nx = add_term(nx, class_at(t.flags, SHIFT_XY), t.xy, y);
    ny = add_term(ny, class_at(t.flags, SHIFT_YX), t.yx, x);
    ny = add_term(ny, class_at(t.flags, SHIFT_YY), t.yy, y);
    out.x = static_cast<float>(nx);
    out.y = static_cast<float>(ny);
}

// Puts the new matrix on the input side: points pass through [a b; c d] first, then through the
// old linear part. All four results are computed before any is stored, since each needs old
// coefficients. The classes are left to the caller.
void transform_concat_linear(Transform& t, double a, double b, double c, double d) {
    // [xx xy; yx yy] x [a b; c d], each element summed from 0.0.
    double xx = 0.0;
    xx += t.xx * a;
    xx += t.xy * c;
    double xy = 0.0;
    xy += t.xx * b;
    xy += t.xy * d;
    double yx = 0.0;
    yx += t.yx * a;
    yx += t.yy * c;
    double yy = 0.0;
    yy += t.yx * b;
    yy += t.yy * d;
    t.xx = xx;
    t.xy = xy;
    t.yx = yx;
    t.yy = yy;
}

// Moves the origin to the image of the offset under the present transform, so the offset is in
// inner coordinates: with xx = 2, tx = 10 and no rotation, an x offset of 3 gives tx = 16. The
// result passes through a float Point. The linear part, and so its classes, do not change.
void transform_translate(Transform& t, Point by) {
    set_flag(t, TF_IDENTITY, false);
    Point q;
    transform_point(t, by, q);
    t.tx = q.x;
    t.ty = q.y;
}

void transform_rotate(Transform& t, double angle) {
    // Returning before the flags are touched keeps the shortcuts for an angle of zero.
    if (angle == 0.0) return;
    set_flag(t, TF_IDENTITY, false);
    set_flag(t, TF_TRANSLATION, false);
    set_flag(t, TF_ROTATED, true);
    // A rotation inside a mirrored transform appears reversed from outside, so it is subtracted: a
    // sum of 0.5 and an angle of 0.2 give 0.3. Without TF_UNIFORM the sum is not maintained.
    if (has(t, TF_UNIFORM)) {
        t.rotation_sum = has(t, TF_MIRRORED) ? angle_normalize(t.rotation_sum - angle)
                                             : angle_normalize(t.rotation_sum + angle);
    }
    double c = std::cos(angle);
    double s = std::sin(angle);
    transform_concat_linear(t, c, -s, s, c);
    transform_classify(t);
}

// Tilts the y axis by the slant and keeps its length: (0, 1) goes to (sin, cos). The axes are then
// no longer perpendicular, so TF_UNIFORM goes. TF_IDENTITY must already be clear, as it is not
// cleared here and transform_point would ignore the new coefficients.
void transform_slant(Transform& t, double slant) {
    if (slant == 0.0) return;
    set_flag(t, TF_TRANSLATION, false);
    set_flag(t, TF_UNIFORM, false);
    transform_concat_linear(t, 1.0, std::sin(slant), 0.0, std::cos(slant));
    transform_classify(t);
}

// Scales on the input side, so tx and ty stay. When reached through transform_apply_placement the
// factor is not negative, because folding has made sx non-negative.
void transform_scale_uniform(Transform& t, double s) {
    if (s == 1.0) return;
    set_flag(t, TF_IDENTITY, false);
    set_flag(t, TF_TRANSLATION, false);
    if (has(t, TF_UNIFORM)) t.uniform_scale *= s;
    t.xx *= s;
    t.xy *= s;
    t.yx *= s;
    t.yy *= s;
    transform_classify(t);
}

// Scales the columns: sx acts on the image of the x axis (xx, yx), sy on that of the y axis (xy,
// yy). As with the slant, TF_IDENTITY must be clear beforehand.
void transform_scale(Transform& t, double sx, double sy) {
    if (sx == sy) {
        transform_scale_uniform(t, sx);
        return;
    }
    set_flag(t, TF_TRANSLATION, false);
    // Factors that differ just in sign still keep the shape: 2 and -2 multiply uniform_scale by 2
    // and toggle the mirror flag. Once lost, TF_UNIFORM is not regained here.
    bool uniform = has(t, TF_UNIFORM) && std::fabs(sx) == std::fabs(sy);
    set_flag(t, TF_UNIFORM, uniform);
    if (uniform) t.uniform_scale *= std::fabs(sx);
    // Toggled rather than set, because a second mirroring cancels the first.
    if ((sx < 0.0) != (sy < 0.0)) t.flags = static_cast<std::uint16_t>(t.flags ^ TF_MIRRORED);
    t.xx *= sx;
    t.yx *= sx;
    t.xy *= sy;
    t.yy *= sy;
    transform_classify(t);
}

// Replaces t completely. Starting from the identity matters, since the branches below write just
// the coefficients and flags that differ from it.
void transform_from_placement(const Placement& p, Transform& t) {
    transform_identity(t);
    set_flag(t, TF_IDENTITY, false);
    t.tx = p.x;
    t.ty = p.y;
    FoldedPlacement f = fold_placement(p);
    double sx = f.sx;
    double sy = f.sy;
    double r = f.r;
    set_flag(t, TF_MIRRORED, sy < 0.0);
    set_flag(t, TF_ROTATED, r != 0.0);
    if (p.slant != 0.0f) {
        set_flag(t, TF_UNIFORM, false);
        // The angle of the slanted y axis, a quarter turn added below. With r = 0, a slant of 0.2
        // and sy = 1, xy is sin 0.2 (about 0.199) and yy is cos 0.2 (about 0.980), as
        // transform_slant would give. A negative sy reverses the sense of the slant.
        double a = has(t, TF_MIRRORED) ? r + static_cast<double>(p.slant) : r - static_cast<double>(p.slant);
        a = a + HALF_PI;
        t.xx = std::cos(r) * sx;
        t.xy = std::cos(a) * sy;
        t.yx = std::sin(r) * sx;
        t.yy = std::sin(a) * sy;
        transform_classify(t);
    } else {
        bool uniform = std::fabs(sy) == std::fabs(sx);
        set_flag(t, TF_UNIFORM, uniform);
        if (uniform) {
            t.rotation_sum = r;
            t.uniform_scale = std::fabs(sx);
            set_flag(t, TF_SCALED, std::fabs(sx) != 1.0);
        } else {
            set_flag(t, TF_SCALED, true);
        }
        // Unrotated, xy and yx are still zero from transform_identity, so two classes are enough.
        if (!has(t, TF_ROTATED)) {
            t.xx = sx;
            t.yy = sy;
            set_class(t, SHIFT_XX, t.xx);
            set_class(t, SHIFT_YY, t.yy);
        } else {
            double c = std::cos(r);
            double s = std::sin(r);
            t.xx = sx * c;
            t.xy = -sy * s;
            t.yx = sx * s;
            t.yy = sy * c;
            transform_classify(t);
        }
    }
    // Holds for scales of 1, no rotation and no slant; the slant branch is excluded by having
    // cleared TF_UNIFORM.
    set_flag(t, TF_TRANSLATION,
             has(t, TF_UNIFORM) && !has(t, TF_MIRRORED) && !has(t, TF_SCALED) && !has(t, TF_ROTATED));
}

// Composes the placement inside t: a point goes through p first and then through the old t.
void transform_apply_placement(Transform& t, const Placement& p) {
    if (has(t, TF_IDENTITY)) {
        transform_from_placement(p, t);
        return;
    }
    FoldedPlacement f = fold_placement(p);
    // The translation comes first: it clears TF_IDENTITY, which the later steps rely on.
    transform_translate(t, Point{p.x, p.y});
    // These steps multiply on the input side, so a point is scaled first, then slanted, rotated
    // and moved. Reordering them changes the result.
    transform_rotate(t, f.r);
    // Flipped for a mirrored placement, to agree with the slant angle in transform_from_placement.
    double e = f.sy < 0.0 ? -static_cast<double>(p.slant) : static_cast<double>(p.slant);
    transform_slant(t, e);
    transform_scale(t, f.sx, f.sy);
}

// The opposite order to transform_concat_linear: t is the outer transform and the product replaces
// p. The flags of p are not updated, so p must not go to transform_point until they are.
void transform_concat(Transform& p, const Transform& t) {
    double xx = 0.0;
    xx += t.xx * p.xx;
    xx += t.xy * p.yx;
    double xy = 0.0;
    xy += t.xx * p.xy;
    xy += t.xy * p.yy;
    double yx = 0.0;
    yx += t.yx * p.xx;
    yx += t.yy * p.yx;
    double yy = 0.0;
    yy += t.yx * p.xy;
    yy += t.yy * p.yy;
    // The outer linear part applied to the inner translation, then the outer translation added.
    double tx = 0.0;
    tx += t.xx * p.tx;
    tx += t.xy * p.ty;
    tx += t.tx;
    double ty = 0.0;
    ty += t.yx * p.tx;
    ty += t.yy * p.ty;
    ty += t.ty;
    p.xx = xx;
    p.xy = xy;
    p.yx = yx;
    p.yy = yy;
    p.tx = tx;
    p.ty = ty;
}

// Reads the coefficients alone, not the flags. The image of the x axis (a, c) gives rotation and
// scale_x, and that of the y axis (b, d) gives the size of scale_y; a mirror shows up as a
// negative scale_y.
void placement_from_transform(const Transform& t, Placement& out) {
    double a = t.xx;
    double b = t.xy;
    double c = t.yx;
    double d = t.yy;
    out.x = static_cast<float>(t.tx);
    out.y = static_cast<float>(t.ty);
    out.rotation = static_cast<float>(angle_of_vector(c, a));
    out.scale_x = static_cast<float>(vector_length(a, c));
    out.scale_y = static_cast<float>(vector_length(b, d));
    if (a * d < b * c) out.scale_y = -out.scale_y;  // orientation reversed
    double g = angle_of_vector(d, b);                // direction of the image of the y axis
    // Undoes the slant formula of transform_from_placement: with rotation 0 and the y axis at
    // HALF_PI - 0.2, the slant comes out as 0.2.
    float bracket = out.scale_y > 0.0f ? static_cast<float>(static_cast<double>(out.rotation) - g)
                                       : static_cast<float>(g - static_cast<double>(out.rotation));
    out.slant = bracket + static_cast<float>(HALF_PI);
}

// Takes the cheapest route the flags allow; src and dst may be the same placement. The copy comes
// first because the shortcuts change just some fields, and the slant, for one, has to carry over.
void transform_placement(const Transform& t, const Placement& src, Placement& dst) {
    if (&dst != &src) dst = src;
    if (has(t, TF_IDENTITY)) return;
    if (has(t, TF_TRANSLATION)) {
        dst.x = static_cast<float>(t.tx + static_cast<double>(dst.x));
        dst.y = static_cast<float>(t.ty + static_cast<double>(dst.y));
        return;
    }
    if (has(t, TF_UNIFORM)) {
        Point at{src.x, src.y};
        // The mirror must be applied before rotation_sum is added: rotation 0.5 with a sum of 0.2
        // gives -0.5 + 0.2 = -0.3 before normalizing. The slant stays, as the flipped scale_y
        // already reverses its sense.
        if (has(t, TF_MIRRORED)) {
            dst.scale_y = -dst.scale_y;
            dst.rotation = -dst.rotation;
        }
        dst.rotation = static_cast<float>(angle_normalize(static_cast<double>(dst.rotation) + t.rotation_sum));
        dst.scale_x = static_cast<float>(static_cast<double>(dst.scale_x) * t.uniform_scale);
        dst.scale_y = static_cast<float>(static_cast<double>(dst.scale_y) * t.uniform_scale);
        Point mapped;
        transform_point(t, at, mapped);
        dst.x = mapped.x;
        dst.y = mapped.y;
        return;
    }
    // With unequal scales or a slant, no single angle and factor describe t, so the placement
    // becomes a matrix, is multiplied and is decomposed again. src is fully read into m before dst
    // is written.
    Transform m{};
    transform_from_placement(src, m);
    transform_concat(m, t);
    set_flag(m, TF_TRANSLATION, false);
    set_flag(m, TF_UNIFORM, false);
    placement_from_transform(m, dst);
}

// Writes geometry alone: attributes, text, names and counts are not copied, so a separate dst must
// already hold them. Both pointers must really be records of the given kind, since the casts check
// nothing. Symbols fall to the default and stay unchanged.
void transform_item(const Transform& t, ItemKind kind, const void* src, void* dst) {
    switch (kind) {
    case ITEM_LINE: {
        const auto& s = *static_cast<const LineItem*>(src);
        auto& d = *static_cast<LineItem*>(dst);
        Point p1{s.x1, s.y1};
        Point p2{s.x2, s.y2};
        transform_point(t, p1, p1);
        transform_point(t, p2, p2);
        d.x1 = p1.x;
        d.y1 = p1.y;
        d.x2 = p2.x;
        d.y2 = p2.y;
        break;
    }
    case ITEM_ARC: {
        const auto& s = *static_cast<const ArcItem*>(src);
        auto& d = *static_cast<ArcItem*>(dst);
        Point centre{s.cx, s.cy};
        transform_point(t, centre, centre);
        float radius = s.radius;
        d.cx = centre.x;
        d.cy = centre.y;
        d.start_angle = s.start_angle;
        d.sweep = s.sweep;
        d.radius = radius;
        // Mirroring reverses the direction of travel: start 0.5 and sweep 1 become -0.5 (before
        // normalizing) and -1. This comes before the rotation is added, as for placements.
        if (has(t, TF_MIRRORED)) {
            d.start_angle = static_cast<float>(angle_normalize(-static_cast<double>(d.start_angle)));
            d.sweep = -d.sweep;
        }
        // An arc record has a single radius, so without TF_UNIFORM the radius stays as it was.
        if (has(t, TF_UNIFORM)) {
            d.radius = static_cast<float>(static_cast<double>(radius) * t.uniform_scale);
            d.start_angle = static_cast<float>(angle_normalize(static_cast<double>(d.start_angle) + t.rotation_sum));
        }
        break;
    }
    case ITEM_MARKER:
        transform_placement(t, static_cast<const MarkerItem*>(src)->place, static_cast<MarkerItem*>(dst)->place);
        break;
    case ITEM_TEXT:
        transform_placement(t, static_cast<const TextItem*>(src)->place, static_cast<TextItem*>(dst)->place);
        break;
    case ITEM_INSTANCE:
        // A group's own items are not visited: only the placement moves.
        transform_placement(t, static_cast<const InstanceItem*>(src)->place, static_cast<InstanceItem*>(dst)->place);
        break;
    case ITEM_POLYGON: {
        const auto& s = *static_cast<const PolygonItem*>(src);
        auto& d = *static_cast<PolygonItem*>(dst);
        // dst must bring its own point array with enough room; otherwise nothing is written. Its
        // point_count is not adjusted.
        if (d.point_count < s.point_count) break;
        if (s.points == nullptr || d.points == nullptr) break;
        for (std::uint16_t i = 0; i < s.point_count; ++i) transform_point(t, s.points[i], d.points[i]);
        break;
    }
    default:
        break;
    }
}

void transform_stack_reset() {
    transform_identity(current_transform);
    while (stack_head != nullptr) {
        TransformStackNode* node = stack_head;
        // The link is read before the node is released, as its memory may not be used afterwards.
        stack_head = node->link;
        pool_free(node);  // result ignored: the stack is emptied regardless
    }
}

void transform_stack_discard() {
    transform_identity(current_transform);
    stack_head = nullptr;
}

// Returns 0 with stack and current transform unchanged when memory runs out. Pair a pop with a
// successful push only, or an outer level gets removed.
int transform_push(const Placement& p) {
    auto* node = pool_new<TransformStackNode>();
    if (node == nullptr) {
        error_hook("!!!! Out of memory");
        return 0;
    }
    node->saved = current_transform;
    node->link = stack_head;
    stack_head = node;
    transform_apply_placement(current_transform, p);
    return 1;
}

// Restores the saved copy instead of inverting the placement, so a zero scale or rounding does no
// harm. An empty stack gives 0 and changes nothing.
int transform_pop() {
    if (stack_head == nullptr) return 0;
    TransformStackNode* node = stack_head;
    current_transform = node->saved;
    TransformStackNode* link = node->link;
    if (pool_free(node) == 0) return 0;  // restored, but the node stays at the head
    stack_head = link;
    return 1;
}

void transform_current_point(Point p, Point& out) {
    if (stack_head == nullptr) {
        out = p;
        return;
    }
    transform_point(current_transform, p, out);
}

// Refers to the live transform of this thread, which the next push or pop changes; copy it to keep
// a state.
const Transform& transform_current() { return current_transform; }
