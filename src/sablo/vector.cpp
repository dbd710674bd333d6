/*
 * Implements Vector's direction constants, length change, angle, projection, reflection,
 * interpolation and rotation by a quaternion through the product q v q*.
 */
#include "sablo/vector.h"

#include "sablo/quaternion.h"

#include <algorithm>
#include <cmath>

namespace sablo
{
const Vector Vector::up{0.0f, 1.0f, 0.0f, 0.0f};
const Vector Vector::forward{0.0f, 0.0f, -1.0f, 0.0f};
const Vector Vector::right{1.0f, 0.0f, 0.0f, 0.0f};
const Vector Vector::zero{0.0f, 0.0f, 0.0f, 0.0f};

// Normalises and then scales: (3, 4, 0, 0) with n = 10 has length 5 and becomes (6, 8, 0, 0).
void Vector::setLength(float n)
{
    const float l = length();
    if (l > 0.0f)
        *this = Vector(x / l, y / l, z / l, w / l);
    *this = *this * n;
}

float Vector::angle(const Vector& a, const Vector& b)
{
    if (a.lengthSquared() == 0.0f || b.lengthSquared() == 0.0f)
        return 0.0f;
    const float lengths = a.length() * b.length();
    if (!(lengths > 0.0f))
        return 0.0f;
    // Clamped because rounding can push the cosine just past 1 or -1, where acos gives NaN.
    return std::acos(std::clamp(a.dot(b) / lengths, -1.0f, 1.0f));
}

float Vector::distance(const Vector& a, const Vector& b)
{
    return (b - a).length();
}

Vector Vector::project(Vector& n) const
{
    if (n.lengthSquared() > 1.0f)
        n = n.normalized();
    return n * dot(n);
}

Vector Vector::reflect(Vector& n) const
{
    return *this - project(n) * 2.0f;
}

Vector Vector::lerp(float t, const Vector& a, const Vector& b)
{
    return a + (b - a) * t;
}

Vector Vector::rotateBy(const Quaternion& q) const
{
    return rotateBy(*this, q);
}

Vector Vector::rotateBy(const Vector& v, const Quaternion& q)
{
    Vector out(0.0f, 0.0f, 0.0f, 1.0f);
    rotateByInline(out, v, q);
    return out;
}

void Vector::rotateByInline(Vector& out, const Vector& v, const Quaternion& q)
{
    // v enters as a quaternion with w 0; the product's x, y, z are the rotated vector.
    const Quaternion rotated = q * Quaternion(v.x, v.y, v.z, 0.0f) * q.conjugate();
    out.x = rotated.x;
    out.y = rotated.y;
    out.z = rotated.z;
}
} // namespace sablo
