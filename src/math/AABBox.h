#pragma once

#include "math/Vector3.h"

namespace ZORBEL
{
struct Matrix4;

// A half-line from `origin` along `direction`; the direction need not be of unit length.
struct Ray
{
    Vector3 origin;
    Vector3 direction;

    constexpr Ray() = default;
    constexpr Ray(const Vector3& o, const Vector3& dir) : origin(o), direction(dir) {}

    constexpr Vector3 getPoint(f32 t) const { return origin + direction * t; }
};

// Axis-aligned box. The empty box has min = getMinInvalid() and max = getMaxInvalid(), so that
// growing it by any point gives that point.
struct AABBox
{
    Vector3 min;
    Vector3 max;

    constexpr AABBox() = default;
    constexpr AABBox(const Vector3& lo, const Vector3& hi) : min(lo), max(hi) {}

    // (1e6, 1e6, 1e6) and (-1e6, -1e6, -1e6): the corners of an empty box.
    static const Vector3& getMinInvalid();
    static const Vector3& getMaxInvalid();
    static AABBox getEmpty() { return {getMinInvalid(), getMaxInvalid()}; }

    void setEmpty() { *this = getEmpty(); }
    bool isEmpty() const { return min == getMinInvalid(); }

    // Widens the box to hold the point or the other box (per axis minimum and maximum).
    void grow(const Vector3& p);
    void grow(const AABBox& b);

    constexpr Vector3 getCenter() const { return (min + max) * 0.5f; }
    constexpr Vector3 getExtents() const { return (max - min) * 0.5f; }
    constexpr bool contains(const Vector3& p) const
    {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }

    // The box around the eight transformed corners; an empty box stays empty.
    AABBox transformed(const Matrix4& m) const;

    // Whether the ray meets the box (bounds inclusive). A ray starting inside hits at its origin.
    // `hit`, when given, is set to (0, 0, 0) and then to the hit point on success.
    bool intersects(const Ray& ray, Vector3* hit) const;

    constexpr bool operator==(const AABBox& b) const { return min == b.min && max == b.max; }
    constexpr bool operator!=(const AABBox& b) const { return !(*this == b); }
};
} // namespace ZORBEL
