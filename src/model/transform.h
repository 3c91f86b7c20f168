// Affine transforms with coefficient classes, and the transform stack.
#pragma once

#include <cstdint>

#include "model/records.h"

enum CoefClass : std::uint16_t {
    COEF_ZERO = 0,
    COEF_ONE = 1,
    COEF_OTHER = 2,
    COEF_MINUS_ONE = 3,
};

constexpr std::uint16_t TF_IDENTITY = 0x0100;
constexpr std::uint16_t TF_TRANSLATION = 0x0200;
constexpr std::uint16_t TF_UNIFORM = 0x0400;
constexpr std::uint16_t TF_ROTATED = 0x0800;
constexpr std::uint16_t TF_SCALED = 0x1000;
constexpr std::uint16_t TF_MIRRORED = 0x2000;

struct Transform {
    double xx, xy, tx;
    double yx, yy, ty;
    double uniform_scale;
    double rotation_sum;
    std::uint16_t flags;  // bits 0-7: classes of xx, xy, yx, yy; then the TF_ flags
};

void transform_identity(Transform& t);
void transform_classify(Transform& t);
Point point_negate(Point p);
void transform_point(const Transform& t, Point p, Point& out);
void transform_translate(Transform& t, Point by);
void transform_rotate(Transform& t, double angle);
void transform_slant(Transform& t, double slant);
void transform_scale(Transform& t, double sx, double sy);
void transform_scale_uniform(Transform& t, double s);
void transform_concat_linear(Transform& t, double a, double b, double c, double d);
void transform_from_placement(const Placement& p, Transform& t);
void transform_apply_placement(Transform& t, const Placement& p);
void transform_concat(Transform& p, const Transform& t);
void placement_from_transform(const Transform& t, Placement& out);
void transform_placement(const Transform& t, const Placement& src, Placement& dst);
// Maps an item's record (src) into dst, a record of the same kind (often src itself).
void transform_item(const Transform& t, ItemKind kind, const void* src, void* dst);

// The stack of saved transforms around one current transform.
void transform_stack_reset();
// Empties the stack without releasing its nodes and makes the current transform the identity
// (the pool is reset separately between runs in one process).
void transform_stack_discard();
int transform_push(const Placement& p);
int transform_pop();
void transform_current_point(Point p, Point& out);
const Transform& transform_current();
