/*
 * A four-component float vector that can be built from a Vector3 plus a w and cut back to one,
 * with component-wise arithmetic, dot product and length; unlike Vector2 and Vector3 it offers no
 * normalisation.
 */
#pragma once

#include "core/Types.h"
#include "math/Vector3.h"

#include <cmath>

namespace ZORBEL
{
struct Vector4
{
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;
    // w defaults to 0 as well, unlike Quaternion's w of 1.
    f32 w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(f32 vx, f32 vy, f32 vz, f32 vw) : x(vx), y(vy), z(vz), w(vw) {}
    // ({1, 2, 3}, 1) gives (1, 2, 3, 1).
    constexpr Vector4(const Vector3& v, f32 vw) : x(v.x), y(v.y), z(v.z), w(vw) {}

    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
    constexpr Vector3 xyz() const { return {x, y, z}; }

    constexpr Vector4 operator+(const Vector4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    constexpr Vector4 operator-(const Vector4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    // Component by component.
    constexpr Vector4 operator*(const Vector4& v) const { return {x * v.x, y * v.y, z * v.z, w * v.w}; }
    constexpr Vector4 operator*(f32 s) const { return {x * s, y * s, z * s, w * s}; }
    // No zero check; a 0 divisor yields infinities or NaN by IEEE float rules.
    constexpr Vector4 operator/(f32 s) const { return {x / s, y / s, z / s, w / s}; }

    constexpr Vector4& operator+=(const Vector4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    constexpr Vector4& operator-=(const Vector4& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    constexpr Vector4& operator*=(f32 s)
    {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }

    constexpr bool operator==(const Vector4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    constexpr bool operator!=(const Vector4& v) const { return !(*this == v); }

    constexpr f32 dot(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    // Dot with itself: (1, 2, 2, 4) gives 1 + 4 + 4 + 16 = 25, so length is 5.
    constexpr f32 lengthSquared() const { return dot(*this); }
    f32 length() const { return std::sqrt(lengthSquared()); }

    f32* data() { return &x; }
    const f32* data() const { return &x; }
};

constexpr Vector4 operator*(f32 s, const Vector4& v)
{
    return v * s;
}
} // namespace ZORBEL
