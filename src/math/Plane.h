#pragma once

#include "math/Vector3.h"

namespace ZORBEL
{
// The points p with normal . p + d = 0.
struct Plane
{
    Vector3 normal;
    f32 d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(const Vector3& n, f32 distance) : normal(n), d(distance) {}
    constexpr Plane(f32 a, f32 b, f32 c, f32 distance) : normal(a, b, c), d(distance) {}
    Plane(const Vector3& n, const Vector3& point) { set(n, point); }

    // The plane through `point` with the normalised `normal`.
    void set(const Vector3& n, const Vector3& point);
    // Divides all four coefficients by their four-component length; an all-zero plane is left as
    // it is.
    void normalize();

    // Signed distance of p for a unit normal (otherwise scaled by the normal's length).
    constexpr f32 distance(const Vector3& p) const { return normal.dot(p) + d; }

    constexpr bool operator==(const Plane& p) const { return normal == p.normal && d == p.d; }
    constexpr bool operator!=(const Plane& p) const { return !(*this == p); }
};
} // namespace ZORBEL
