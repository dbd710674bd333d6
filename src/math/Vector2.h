/*
 * A two-component float vector with component-wise arithmetic, dot product, length and in-place
 * normalisation; every operator returns a new value or, for the compound forms, a reference to the
 * modified vector.
 */
#pragma once

#include "core/Types.h"

#include <cmath>

namespace ZORBEL
{
struct Vector2
{
    f32 x = 0.0f;
    f32 y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(f32 vx, f32 vy) : x(vx), y(vy) {}

    constexpr Vector2 operator+(const Vector2& v) const { return {x + v.x, y + v.y}; }
    constexpr Vector2 operator-(const Vector2& v) const { return {x - v.x, y - v.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    // Component by component.
    constexpr Vector2 operator*(const Vector2& v) const { return {x * v.x, y * v.y}; }
    constexpr Vector2 operator*(f32 s) const { return {x * s, y * s}; }
    // No zero check: dividing by 0 follows IEEE float rules and yields infinities or NaN, as does
    // /=.
    constexpr Vector2 operator/(f32 s) const { return {x / s, y / s}; }

    constexpr Vector2& operator+=(const Vector2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    constexpr Vector2& operator-=(const Vector2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    constexpr Vector2& operator*=(f32 s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr Vector2& operator/=(f32 s)
    {
        x /= s;
        y /= s;
        return *this;
    }

    // Exact comparison with no tolerance, so a NaN component makes two vectors unequal.
    constexpr bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    constexpr bool operator!=(const Vector2& v) const { return !(*this == v); }

    constexpr f32 dot(const Vector2& v) const { return x * v.x + y * v.y; }
    constexpr f32 lengthSquared() const { return x * x + y * y; }
    f32 length() const { return std::sqrt(lengthSquared()); }

    // Scales to unit length and returns the former length; a zero (or NaN) length leaves the
    // vector as it is.
    f32 normalize()
    {
        const f32 len = length();
        // Example: (3, 4) has length 5, becomes (0.6, 0.8) and 5 is returned.
        if (len > 0.0f)
        {
            // One division, then two multiplications by the reciprocal.
            const f32 inv = 1.0f / len;
            x *= inv;
            y *= inv;
        }
        return len;
    }

    f32* data() { return &x; }
    const f32* data() const { return &x; }
};

// Lets the scalar come first; 2 * v equals v * 2.
constexpr Vector2 operator*(f32 s, const Vector2& v)
{
    return v * s;
}
} // namespace ZORBEL
