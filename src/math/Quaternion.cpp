/*
 * Implements quaternion conversions and interpolation, with components (x, y, z, w) and the
 * identity at w = 1. Most setters finish with normalize, which leaves a zero quaternion unchanged
 * and returns the length it found. setDirection builds a rotation matrix and reads it back through
 * setMatrix. The angle getters rotate the unit axes and read yaw, pitch and roll from the results.
 */
#include "math/Quaternion.h"

#include "math/Matrix4.h"

#include <algorithm>
#include <cmath>

namespace ZORBEL
{
namespace
{
constexpr Quaternion s_identity(0.0f, 0.0f, 0.0f, 1.0f);
// A quarter turn as the float the angle code has always used.
constexpr f32 HALF_PI = 1.5707964f;
} // namespace

const Quaternion& Quaternion::getIdentity()
{
    return s_identity;
}

f32 Quaternion::normalize()
{
    const f32 len = std::sqrt(lengthSquared());
    if (len > 0.0f)
    {
        const f32 inv = 1.0f / len;
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
    }
    return len;
}

void Quaternion::setAxisAngle(const Vector3& axis, Radian angle)
{
    const f32 half = angle.value * 0.5f;
    const f32 s = std::sin(half);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(half);
    normalize();
}

void Quaternion::setMatrix(const Matrix4& mat)
{
    const f32* m = mat.m;
    const f32 trace = m[0] + m[5] + m[10];
    // The branch follows the largest diagonal term so that t stays well above zero and s = 0.5 /
    // sqrt(t) stays finite. For the identity, trace = 3, t = 4, s = 0.25 and w = 1.
    if (trace > 0.0f)
    {
        const f32 t = trace + 1.0f;
        const f32 s = 0.5f / std::sqrt(t);
        w = s * t;
        x = s * (m[9] - m[6]);
        y = s * (m[2] - m[8]);
        z = s * (m[4] - m[1]);
    }
    else if (m[0] > m[5] && m[0] > m[10])
    {
        const f32 t = m[0] - m[5] - m[10] + 1.0f;
        const f32 s = 0.5f / std::sqrt(t);
        x = s * t;
        y = s * (m[4] + m[1]);
        z = s * (m[2] + m[8]);
        w = s * (m[9] - m[6]);
    }
    else if (m[5] > m[10])
    {
        const f32 t = -m[0] + m[5] - m[10] + 1.0f;
        const f32 s = 0.5f / std::sqrt(t);
        y = s * t;
        x = s * (m[4] + m[1]);
        z = s * (m[9] + m[6]);
        w = s * (m[2] - m[8]);
    }
    else
    {
        const f32 t = -m[0] - m[5] + m[10] + 1.0f;
        const f32 s = 0.5f / std::sqrt(t);
        z = s * t;
        x = s * (m[2] + m[8]);
        y = s * (m[9] + m[6]);
        w = s * (m[4] - m[1]);
    }
    normalize();
}

void Quaternion::setDirection(const Vector3& direction, const Vector3& up)
{
    Vector3 right = up.cross(direction);
    Vector3 newUp = direction.cross(right);
    Vector3 forward = direction;
    right.normalizeLength();
    newUp.normalizeLength();
    forward.normalizeLength();

    // The three unit vectors are the columns of the rotation.
    Matrix4 m;
    // setColumn returns the matrix, so the calls chain. The resulting rotation carries the local Z
    // axis onto forward.
    m.setColumn(0, right).setColumn(1, newUp).setColumn(2, forward);
    setMatrix(m);
}

void Quaternion::setInverse(const Quaternion& q)
{
    *this = q.getConjugate();
    normalize();
}

void Quaternion::setLerp(f32 t, const Quaternion& a, const Quaternion& b)
{
    *this = a + (b - a) * t;
    normalize();
}

void Quaternion::setSlerp(f32 t, const Quaternion& a, const Quaternion& b)
{
    const f32 c = a.dot(b);
    // Nearly equal inputs, with a cosine of at least 0.99, fall back to the normalised lerp,
    // because sin θ would be too small to divide by.
    if (f64(c) >= 0.99)
    {
        setLerp(t, a, b);
        return;
    }
    const f32 s = std::sqrt(std::fabs(1.0f - c * c));
    if (s < 0.01f)
    {
        // Opposite inputs have no unique arc between them.
        *this = a;
        return;
    }
    // asin gives the acute angle even for a negative cosine. Flipping b's weight then takes the
    // shorter way round, since b and -b are the same rotation.
    const f32 theta = std::asin(s);
    const f32 ka = std::sin((1.0f - t) * theta) / s;
    const f32 sign = c < 0.0f ? -1.0f : 1.0f;
    const f32 kb = sign * std::sin(t * theta) / s;
    *this = a * ka + b * kb;
}

Matrix4 Quaternion::getMatrix() const
{
    const f32 xx = x * x, yy = y * y, zz = z * z;
    const f32 xy = x * y, xz = x * z, yz = y * z;
    const f32 xw = x * w, yw = y * w, zw = z * w;
    return Matrix4(1.0f - 2.0f * (yy + zz), 2.0f * (xy - zw), 2.0f * (xz + yw), 0.0f, //
                   2.0f * (xy + zw), 1.0f - 2.0f * (xx + zz), 2.0f * (yz - xw), 0.0f, //
                   2.0f * (xz - yw), 2.0f * (yz + xw), 1.0f - 2.0f * (xx + yy), 0.0f, //
                   0.0f, 0.0f, 0.0f, 1.0f);
}

f32 Quaternion::getYawAngle() const
{
    Vector3 f = rotate(Vector3::getAxisZ());
    f.normalizeLength();
    Vector3 h(f.x, 0.0f, f.z);
    h.normalizeLength();
    // Yaw is read from forward flattened onto the XZ plane. For example, forward (0, 0, 1) gives
    // atan2(1, -0) = π/2.
    return std::atan2(h.z, -h.x);
}

f32 Quaternion::getPitchAngle() const
{
    Vector3 f = rotate(Vector3::getAxisZ());
    f.normalizeLength();
    // This gives 0 for a level forward vector and -π/2 when it points straight up (f.y = 1).
    return std::acos(std::clamp(f.y, -1.0f, 1.0f)) - HALF_PI;
}

f32 Quaternion::getRollAngle() const
{
    Vector3 r = rotate(Vector3::getAxisX());
    Vector3 u = rotate(Vector3::getAxisY());
    r.normalizeLength();
    u.normalizeLength();
    f32 a = r.y;
    f32 b = u.y;
    // When both rotated axes have zero height there is no roll to measure, and the division below
    // would be 0 / 0.
    if (a == 0.0f && b == 0.0f)
    {
        return 0.0f;
    }
    const f32 len = std::sqrt(a * a + b * b);
    a /= len;
    b /= len;
    const f32 roll = std::acos(std::clamp(b, -1.0f, 1.0f));
    return a > 0.0f ? roll : -roll;
}
} // namespace ZORBEL
