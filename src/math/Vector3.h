#pragma once

#include "core/Types.h"

#include <cmath>

namespace ZORBEL
{
struct Vector3
{
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(f32 vx, f32 vy, f32 vz) : x(vx), y(vy), z(vz) {}

    static const Vector3& getAxisX();
    static const Vector3& getAxisY();
    static const Vector3& getAxisZ();
    static const Vector3& getZero();

    constexpr Vector3 operator+(const Vector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr Vector3 operator-(const Vector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    // Component by component (scales are multiplied this way).
    constexpr Vector3 operator*(const Vector3& v) const { return {x * v.x, y * v.y, z * v.z}; }
    constexpr Vector3 operator*(f32 s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(f32 s) const { return {x / s, y / s, z / s}; }

    constexpr Vector3& operator+=(const Vector3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    constexpr Vector3& operator*=(const Vector3& v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        return *this;
    }
    constexpr Vector3& operator*=(f32 s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr Vector3& operator/=(f32 s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    constexpr bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    constexpr bool operator!=(const Vector3& v) const { return !(*this == v); }

    constexpr f32 dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    constexpr Vector3 cross(const Vector3& v) const
    {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
    }
    constexpr f32 lengthSquared() const { return x * x + y * y + z * z; }
    f32 length() const { return std::sqrt(lengthSquared()); }
    f32 distance(const Vector3& v) const { return (*this - v).length(); }

    // Scales the vector to unit length and returns its former length. A zero (or NaN) length
    // leaves the vector unchanged. The flag is accepted for callers that ask for a fast form;
    // both forms compute the same result.
    f32 normalizeLength(bool fast = false);
    // The unit vector of this one (unchanged when its length is zero).
    Vector3 normalized() const
    {
        Vector3 v = *this;
        v.normalizeLength();
        return v;
    }

    f32* data() { return &x; }
    const f32* data() const { return &x; }
    f32& operator[](u32 i) { return (&x)[i]; }
    f32 operator[](u32 i) const { return (&x)[i]; }
};

constexpr Vector3 operator*(f32 s, const Vector3& v)
{
    return v * s;
}
constexpr f32 dot(const Vector3& a, const Vector3& b)
{
    return a.dot(b);
}
constexpr Vector3 cross(const Vector3& a, const Vector3& b)
{
    return a.cross(b);
}

// Stored in files and streams as three packed floats.
static_assert(sizeof(Vector3) == 12);
} // namespace ZORBEL
