#pragma once

#include <cmath>

namespace sablo
{
struct Quaternion;

// The story layer's vector: x, y, z, w. Most operations use x, y, z; where w takes part the
// function says so. Right-handed axes, forward is minus z.
struct Vector
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector() = default;
    constexpr Vector(float vx, float vy, float vz, float vw = 0.0f) : x(vx), y(vy), z(vz), w(vw) {}

    static const Vector up;
    static const Vector forward;
    static const Vector right;
    static const Vector zero;

    static constexpr float DEG_TO_RAD = 0.017453292f;
    static constexpr float RAD_TO_DEG = 57.29578f;

    float dot(const Vector& other) const { return x * other.x + y * other.y + z * other.z; }
    float lengthSquared() const { return dot(*this); }
    // Inline: the per-frame components normalise and cross several times a frame.
    float length() const { return std::sqrt(lengthSquared()); }
    Vector cross(const Vector& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x, 0.0f};
    }

    // All four components divided by the length of (x, y, z); unchanged when that is 0.
    Vector normalized() const
    {
        const float l = length();
        return l > 0.0f ? Vector(x / l, y / l, z / l, w / l) : *this;
    }
    // All four components scaled so that (x, y, z) has length n (a zero vector stays zero).
    void setLength(float n);
    // The component-wise product, all four.
    Vector scaled(const Vector& other) const { return {x * other.x, y * other.y, z * other.z, w * other.w}; }

    // Radians between a and b; 0 when either is zero.
    static float angle(const Vector& a, const Vector& b);
    static float distance(const Vector& a, const Vector& b);
    // n is normalised (in place) only when it is longer than 1.
    Vector project(Vector& n) const;
    Vector reflect(Vector& n) const;
    // Not clamped: t outside [0, 1] extrapolates.
    static Vector lerp(float t, const Vector& a, const Vector& b);
    // The vector rotated by q; the result's w is 1.
    Vector rotateBy(const Quaternion& q) const;
    static Vector rotateBy(const Vector& v, const Quaternion& q);
    // Writes the rotated x, y, z into out, leaving out's w.
    static void rotateByInline(Vector& out, const Vector& v, const Quaternion& q);

    Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vector operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
};
} // namespace sablo
