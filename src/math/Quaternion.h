#pragma once

#include "core/Types.h"
#include "math/Matrix4.h"
#include "math/Radian.h"
#include "math/Vector3.h"

namespace ZORBEL
{

// A rotation quaternion stored as (x, y, z, w); the identity is (0, 0, 0, 1).
// Products are Hamilton products: a * b rotates by b first, then by a.
struct Quaternion
{
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;
    f32 w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(f32 qx, f32 qy, f32 qz, f32 qw) : x(qx), y(qy), z(qz), w(qw) {}
    Quaternion(const Vector3& axis, Radian angle) { setAxisAngle(axis, angle); }

    static const Quaternion& getIdentity();

    void setIdentity() { *this = Quaternion(); }

    // (axis * sin(angle / 2), cos(angle / 2)), normalised as four components. The axis is taken as
    // given, so an axis that is not of unit length changes the resulting angle.
    void setAxisAngle(const Vector3& axis, Radian angle);
    // The rotation of the matrix's upper 3x3 block, normalised.
    void setMatrix(const Matrix4& m);
    // The rotation that turns +Z onto `direction` and +Y towards `up`.
    void setDirection(const Vector3& direction, const Vector3& up);
    // The conjugate of q, normalised.
    void setInverse(const Quaternion& q);
    // Component-wise interpolation, normalised; no shortest-path sign correction.
    void setLerp(f32 t, const Quaternion& a, const Quaternion& b);
    // Spherical interpolation. Nearly equal inputs fall back to setLerp, nearly opposite ones give a.
    // The result of the spherical branch is not renormalised.
    void setSlerp(f32 t, const Quaternion& a, const Quaternion& b);

    // Scales to unit length (as four components) and returns the former length; a zero length
    // leaves the quaternion unchanged.
    f32 normalize();
    Quaternion normalized() const
    {
        Quaternion q = *this;
        q.normalize();
        return q;
    }
    Quaternion getInverse() const
    {
        Quaternion q;
        q.setInverse(*this);
        return q;
    }
    constexpr Quaternion getConjugate() const { return {-x, -y, -z, w}; }

    // v + 2w(q x v) + 2 q x (q x v) with q = (x, y, z); exact for unit quaternions.
    Vector3 rotate(const Vector3& v) const
    {
        const Vector3 q(x, y, z);
        const Vector3 t = q.cross(v);
        return v + t * (2.0f * w) + q.cross(t) * 2.0f;
    }

    // Rotation matrix of this (assumed unit) quaternion; translation zero.
    Matrix4 getMatrix() const;

    // Yaw about +Y of the rotated +Z axis: atan2(f.z, -f.x) of its horizontal direction.
    f32 getYawAngle() const;
    // acos of the rotated +Z axis's height, minus a quarter turn: 0 when level.
    f32 getPitchAngle() const;
    // Roll from the heights of the rotated +X and +Y axes; 0 when both are level.
    f32 getRollAngle() const;

    constexpr f32 dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    constexpr f32 lengthSquared() const { return dot(*this); }

    constexpr Quaternion operator+(const Quaternion& q) const { return {x + q.x, y + q.y, z + q.z, w + q.w}; }
    constexpr Quaternion operator-(const Quaternion& q) const { return {x - q.x, y - q.y, z - q.z, w - q.w}; }
    constexpr Quaternion operator-() const { return {-x, -y, -z, -w}; }
    constexpr Quaternion operator*(f32 s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr Quaternion operator*(const Quaternion& q) const
    {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    constexpr Quaternion& operator*=(const Quaternion& q) { return *this = *this * q; }
    Vector3 operator*(const Vector3& v) const { return rotate(v); }

    constexpr bool operator==(const Quaternion& q) const
    {
        return x == q.x && y == q.y && z == q.z && w == q.w;
    }
    constexpr bool operator!=(const Quaternion& q) const { return !(*this == q); }

    f32* data() { return &x; }
    const f32* data() const { return &x; }
};

constexpr Quaternion operator*(f32 s, const Quaternion& q)
{
    return q * s;
}

// Stored in files and sent over the sensor stream as four packed floats (x, y, z, w).
static_assert(sizeof(Quaternion) == 16);
} // namespace ZORBEL
