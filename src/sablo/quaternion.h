#pragma once

#include "sablo/vector.h"

namespace sablo
{
struct Matrix;

// The story layer's rotation: x, y, z, w with the Hamilton product; angles in degrees where a
// function says so.
struct Quaternion
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    static const Quaternion identity;

    // Writes a ⊗ b into this quaternion (which must be neither).
    void fastMul(const Quaternion& a, const Quaternion& b);
    // Adds a ⊗ b to this quaternion.
    void fastMadd(const Quaternion& a, const Quaternion& b);
    float length() const;
    void normalize();
    Quaternion conjugate() const { return {-x, -y, -z, w}; }
    float dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

    // Normalised: the axis need not be a unit vector.
    static Quaternion axisAngle(const Vector& axis, float degrees);
    // The rotation about the view axis, degrees in [0, 360).
    float getRollAngle() const;
    Quaternion getRoll(float& degrees) const;
    // The heading with the roll taken out, degrees in [0, 360).
    float getYawAngle() const;
    Quaternion getYaw(float& degrees) const;

    Matrix toMatrix() const;
    Quaternion& setMatrix(const Matrix& m);
    // Turns forward towards dir (a zero dir gives the identity).
    Quaternion& lookAt(Vector& dir);
    // Turns forward towards dir and up towards the orthogonalised up, which replaces up.
    Quaternion& lookAtWithUp(Vector& dir, Vector& up);

    // a, or -a when a and b lie in opposite hemispheres.
    static Quaternion shortestDistance(const Quaternion& a, const Quaternion& b);
    // Radians; rounding beyond [-1, 1] gives no number.
    static float angle(const Quaternion& a, const Quaternion& b);
    // t clamped to [0, 1]; normalised.
    static Quaternion lerp(float t, const Quaternion& a, const Quaternion& b);
    // t clamped to [0, 1]; falls back to lerp for close rotations.
    static Quaternion slerp(float t, const Quaternion& a, const Quaternion& b);

    Quaternion operator*(const Quaternion& b) const;
    Quaternion operator+(const Quaternion& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
};
} // namespace sablo
