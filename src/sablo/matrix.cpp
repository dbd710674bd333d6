/*
 * Provides 4x4 float matrix operations on the flat array m, where element 4r + c is row r, column
 * c: element-wise sum, column-vector transform, in-place general inversion, a look-at layout and
 * perspective projections. The two field-of-view builders work out the half extents at the near
 * plane and share one helper that fills the projection.
 */
#include "sablo/matrix.h"

#include <cmath>

namespace sablo
{
// Value-initialised, because the member default already holds the identity.
const Matrix Matrix::identity{};

Matrix Matrix::operator+(const Matrix& other) const
{
    Matrix r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = m[i] + other.m[i];
    return r;
}

// Row r dotted with (x, y, z, w) gives component r, so elements 3, 7 and 11 add translation only
// when w is nonzero.
Vector Matrix::transform(const Vector& v) const
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
            m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
            m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
}

void Matrix::invert()
{
    // a aliases m, so the cofactors go to inv and m is overwritten only after all of them are
    // computed.
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row, whose cofactors sit transposed in inv[0], inv[4], inv[8] and
    // inv[12]. Only an exactly zero determinant skips the division.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f)
        return;
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] / det;
}

Matrix Matrix::lookAt(const Vector& eye, const Vector& target, const Vector& up)
{
    // When eye equals target, f has length 0 and stays the zero vector instead of being divided by
    // zero.
    Vector f = target - eye;
    const float l = f.length();
    if (l > 0.0f)
        f = f * (1.0f / l);
    const Vector s = f.cross(up).normalized();
    // s and f are perpendicular unit vectors, so u is unit length without normalising.
    const Vector u = s.cross(f);
    Matrix r;
    r.m[0] = s.x;
    r.m[1] = s.y;
    r.m[2] = s.z;
    r.m[4] = u.x;
    r.m[5] = u.y;
    r.m[6] = u.z;
    r.m[8] = -f.x;
    r.m[9] = -f.y;
    r.m[10] = -f.z;
    // Each row is dotted with eye and negated. The third row is -f, so its term becomes f · eye.
    // Elements 3, 7 and 11 keep 0 and element 15 keeps 1.
    r.m[12] = -s.dot(eye);
    r.m[13] = -u.dot(eye);
    r.m[14] = f.dot(eye);
    return r;
}

namespace
{
// w and h are the half extents at the near plane. With near 1 and far 3, m[10] = -2 and m[11] =
// -3. A point at z = -1 maps to (z, w) = (-1, 1) and one at z = -3 to (3, 3), so near and far
// become -1 and 1 after the divide.
Matrix perspective(float w, float h, float nearZ, float farZ)
{
    Matrix r;
    // Zeroed first because the default is the identity and element 15 must be 0 here.
    for (float& e : r.m)
        e = 0.0f;
    r.m[0] = nearZ / w;
    r.m[5] = nearZ / h;
    r.m[10] = (-farZ - nearZ) / (farZ - nearZ);
    r.m[11] = -2.0f * farZ * nearZ / (farZ - nearZ);
    r.m[14] = -1.0f;
    return r;
}
} // namespace

Matrix Matrix::perspectiveFovX(float fovX, float aspect, float nearZ, float farZ)
{
    // h is derived as w / aspect, so aspect is width over height. With fovX = pi/2, near 1 and
    // aspect 2, w = 1 and h = 0.5, giving m[0] = 1 and m[5] = 2.
    const float w = std::tan(fovX / 2.0f) * nearZ;
    return perspective(w, w / aspect, nearZ, farZ);
}

Matrix Matrix::perspectiveFovY(float fovY, float aspect, float nearZ, float farZ)
{
    const float h = std::tan(fovY / 2.0f) * nearZ;
    return perspective(h * aspect, h, nearZ, farZ);
}
} // namespace sablo
