/*
 * Implements the Quaternion operations: the Hamilton product and its in-place forms,
 * normalisation, axis-angle construction, roll and yaw extraction against the Vector axes,
 * conversion to and from a rotation matrix, look-at construction and interpolation. Roll and yaw
 * share signedRoll: yaw first divides the roll about Vector::forward out, so the heading is read
 * from an unrolled frame. lerp and slerp both pass the start through shortestDistance so that they
 * follow the shorter arc.
 */
#include "sablo/quaternion.h"

#include "sablo/matrix.h"

#include <algorithm>
#include <cmath>

namespace sablo
{
const Quaternion Quaternion::identity{0.0f, 0.0f, 0.0f, 1.0f};

namespace
{
// Signed roll in degrees: the angle of the rotated frame about the view axis.
float signedRoll(const Quaternion& q)
{
    const Vector r = Vector::right.rotateBy(q).normalized();
    const Vector u = Vector::up.rotateBy(q).normalized();
    // The rotated right and up axes are projected onto Vector::up, giving a 2D vector whose
    // direction is the roll; for the identity, r·up = 0 and u·up = 1, so v = (0, 1) and the roll
    // is 0.
    Vector v(Vector::up.dot(r), Vector::up.dot(u), 0.0f, 0.0f);
    // A zero v, with both rotated axes perpendicular to up, is left as it is instead of being
    // divided by zero.
    if (v.lengthSquared() != 0.0f)
        v = v.normalized();
    float a = Vector::angle(Vector::up, v) * Vector::RAD_TO_DEG;
    // The angle from up has no sign; a positive x component, rolled towards right, makes it
    // negative.
    if (v.dot(Vector::right) > 0.0f)
        a = -a;
    return a;
}
} // namespace

Quaternion Quaternion::operator*(const Quaternion& b) const
{
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
}

void Quaternion::fastMul(const Quaternion& a, const Quaternion& b)
{
    *this = a * b;
}

void Quaternion::fastMadd(const Quaternion& a, const Quaternion& b)
{
    *this = *this + a * b;
}

float Quaternion::length() const
{
    return std::sqrt(dot(*this));
}

void Quaternion::normalize()
{
    const float l = length();
    // A zero quaternion stays zero instead of becoming NaN.
    if (l > 0.0f)
        *this = *this * (1.0f / l);
}

Quaternion Quaternion::axisAngle(const Vector& axis, float degrees)
{
    // Half the angle, in radians: a 90-degree turn gives h = π/4 and w = cos(π/4) ≈ 0.707.
    const float h = degrees * Vector::DEG_TO_RAD * 0.5f;
    const float s = std::sin(h);
    Quaternion q(axis.x * s, axis.y * s, axis.z * s, std::cos(h));
    q.normalize();
    return q;
}

float Quaternion::getRollAngle() const
{
    const float a = signedRoll(*this);
    // Maps (-180, 0) onto (180, 360): a signed roll of -30 becomes 330.
    return a < 0.0f ? a + 360.0f : a;
}

Quaternion Quaternion::getRoll(float& degrees) const
{
    degrees = getRollAngle();
    return axisAngle(Vector::forward, degrees);
}

float Quaternion::getYawAngle() const
{
    // Multiplying by the conjugate of the roll rotation removes the roll about forward, so right's
    // projection below measures heading alone.
    const Quaternion q = *this * axisAngle(Vector::forward, signedRoll(*this)).conjugate();
    const Vector r = Vector::right.rotateBy(q).normalized();
    // Right's projection onto the x-z plane; its angle from right is the yaw, negated when it
    // leans towards forward.
    Vector h(Vector::right.dot(r), 0.0f, Vector::forward.dot(r), 0.0f);
    if (h.lengthSquared() > 0.0f)
        h = h.normalized();
    float yaw = Vector::angle(Vector::right, h) * Vector::RAD_TO_DEG;
    if (h.dot(Vector::forward) > 0.0f)
        yaw = -yaw;
    return yaw < 0.0f ? yaw + 360.0f : yaw;
}

Quaternion Quaternion::getYaw(float& degrees) const
{
    degrees = getYawAngle();
    return axisAngle(Vector::up, degrees);
}

Matrix Quaternion::toMatrix() const
{
    // Dividing by the squared length lets a quaternion that is not unit length still give a
    // rotation matrix.
    const float n = 1.0f / (x * x + y * y + z * z + w * w);
    Matrix r;
    float* e = r.m;
    e[0] = n * (x * x - y * y - z * z + w * w);
    e[1] = 2.0f * n * (x * y - z * w);
    e[2] = 2.0f * n * (x * z + y * w);
    e[4] = 2.0f * n * (x * y + z * w);
    e[5] = n * (y * y - x * x - z * z + w * w);
    e[6] = 2.0f * n * (y * z - x * w);
    e[8] = 2.0f * n * (x * z - y * w);
    e[9] = 2.0f * n * (y * z + x * w);
    e[10] = n * (z * z + w * w - x * x - y * y);
    e[3] = e[7] = e[11] = e[12] = e[13] = e[14] = 0.0f;
    e[15] = 1.0f;
    return r;
}

Quaternion& Quaternion::setMatrix(const Matrix& matrix)
{
    const float* e = matrix.m;
    // The trace picks the branch: when it is positive, w is computed directly; otherwise the
    // largest diagonal element picks whether x, y or z is, which keeps the square root's argument
    // away from zero. For the identity matrix t = 3, s = 0.5 / 2 = 0.25 and w = 4 · 0.25 = 1.
    const float t = e[0] + e[5] + e[10];
    if (t > 0.0f)
    {
        const float s = 0.5f / std::sqrt(t + 1.0f);
        *this = Quaternion((e[9] - e[6]) * s, (e[2] - e[8]) * s, (e[4] - e[1]) * s, (t + 1.0f) * s);
    }
    else if (e[0] > e[5] && e[0] > e[10])
    {
        const float d = 1.0f + e[0] - e[5] - e[10];
        const float s = 0.5f / std::sqrt(d);
        *this = Quaternion(d * s, (e[4] + e[1]) * s, (e[2] + e[8]) * s, (e[9] - e[6]) * s);
    }
    else if (e[5] > e[10])
    {
        const float d = 1.0f + e[5] - e[0] - e[10];
        const float s = 0.5f / std::sqrt(d);
        *this = Quaternion((e[4] + e[1]) * s, d * s, (e[9] + e[6]) * s, (e[2] - e[8]) * s);
    }
    else
    {
        const float d = 1.0f + e[10] - e[0] - e[5];
        const float s = 0.5f / std::sqrt(d);
        *this = Quaternion((e[2] + e[8]) * s, (e[9] + e[6]) * s, d * s, (e[4] - e[1]) * s);
    }
    // Rounding in the matrix can leave a result slightly off unit length; normalising removes it.
    normalize();
    return *this;
}

Quaternion& Quaternion::lookAtWithUp(Vector& dir, Vector& up)
{
    // The side vector s = dir × up; up is rebuilt as s × dir below so that the three axes are
    // orthogonal.
    Vector s = dir.cross(up);
    if (s.length() > 0.0f)
        s = s.normalized();
    s.w = 0.0f;
    up = s.cross(dir);
    up.w = 0.0f;
    if (up.length() > 0.0f)
        up = up.normalized();
    Matrix m;
    // s, up and -dir fill elements 0/4/8, 1/5/9 and 2/6/10, the same slots toMatrix fills.
    m.m[0] = s.x;
    m.m[4] = s.y;
    m.m[8] = s.z;
    m.m[1] = up.x;
    m.m[5] = up.y;
    m.m[9] = up.z;
    m.m[2] = -dir.x;
    m.m[6] = -dir.y;
    m.m[10] = -dir.z;
    return setMatrix(m);
}

Quaternion& Quaternion::lookAt(Vector& dir)
{
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f)
        return *this = identity;
    // Heading from dir's horizontal projection: its angle from +z, negated towards -x, then turned
    // by 180 degrees, so dir = (0, 0, -1) gives yaw 0 and an identity Y.
    const Vector h(dir.x, 0.0f, dir.z, 0.0f);
    float yaw = Vector::angle(h, Vector(0.0f, 0.0f, 1.0f)) * Vector::RAD_TO_DEG;
    if (h.x < 0.0f)
        yaw = -yaw;
    yaw -= 180.0f;
    const Quaternion Y = axisAngle(Vector(0.0f, 1.0f, 0.0f), yaw);
    // Pitch is the angle between dir and its horizontal projection, negative when dir points down.
    float pitch = Vector::angle(h, dir) * Vector::RAD_TO_DEG;
    if (dir.y < 0.0f)
        pitch = -pitch;
    const Quaternion P = axisAngle(Vector(1.0f, 0.0f, 0.0f), pitch);
    return *this = Y * P;
}

Quaternion Quaternion::shortestDistance(const Quaternion& a, const Quaternion& b)
{
    // q and -q are the same rotation; picking the sign with a non-negative dot keeps interpolation
    // on the shorter arc.
    return a.dot(b) < 0.0f ? a * -1.0f : a;
}

float Quaternion::angle(const Quaternion& a, const Quaternion& b)
{
    return 2.0f * std::acos((a.conjugate() * b).w);
}

Quaternion Quaternion::lerp(float t, const Quaternion& a, const Quaternion& b)
{
    t = std::clamp(t, 0.0f, 1.0f);
    const Quaternion from = shortestDistance(a, b);
    // A component-wise blend from the adjusted start towards b, then normalised: t = 0.5 between
    // the identity and a 90-degree turn about y gives (0, 0.354, 0, 0.854), which normalises to a
    // 45-degree turn.
    Quaternion q = from + (b + from * -1.0f) * t;
    q.normalize();
    return q;
}

Quaternion Quaternion::slerp(float t, const Quaternion& a, const Quaternion& b)
{
    t = std::clamp(t, 0.0f, 1.0f);
    const Quaternion from = shortestDistance(a, b);
    const float d = from.dot(b);
    // A dot of 0.9 or more means the rotations are within about 52 degrees (2·acos 0.9); lerp is
    // used there, which also keeps the divisions below away from a tiny s.
    if (d >= 0.9f)
        return lerp(t, a, b);
    // s is sin θ for the half angle θ between from and b; fabs keeps rounding from making the
    // square root's argument negative.
    const float s = std::sqrt(std::fabs(1.0f - d * d));
    const float theta = std::asin(s);
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    return from * (std::sin((1.0f - t) * theta) / s) + b * (sign * std::sin(t * theta) / s);
}
} // namespace sablo
