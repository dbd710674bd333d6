#pragma once

#include "core/Types.h"
#include "math/Radian.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace ZORBEL
{
struct Quaternion;

// A 4x4 matrix stored row by row: element (row r, column c) is m[4r + c]. Points are columns
// multiplied on the right (p' = M p), so the translation sits in m[3], m[7], m[11] and the
// bottom row is m[12..15].
//
// The product a * b applies a first and then b: with column vectors it is the matrix b·a.
// (Read column by column, the 16 stored floats of a * b are the textbook product of a and b.)
// So a child's world matrix is local * parentWorld and a view-projection is view * projection.
struct Matrix4
{
    f32 m[16] = {1.0f, 0.0f, 0.0f, 0.0f, //
                 0.0f, 1.0f, 0.0f, 0.0f, //
                 0.0f, 0.0f, 1.0f, 0.0f, //
                 0.0f, 0.0f, 0.0f, 1.0f};

    constexpr Matrix4() = default;
    // Elements given row by row.
    constexpr Matrix4(f32 m0, f32 m1, f32 m2, f32 m3, f32 m4, f32 m5, f32 m6, f32 m7, f32 m8, f32 m9, f32 m10,
                      f32 m11, f32 m12, f32 m13, f32 m14, f32 m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15}
    {
    }
    explicit Matrix4(const f32* elements);

    static const Matrix4& getIdentity();

    Matrix4& setIdentity() { return *this = Matrix4(); }
    Matrix4& setZero();

    f32& operator()(u32 row, u32 col) { return m[4 * row + col]; }
    f32 operator()(u32 row, u32 col) const { return m[4 * row + col]; }
    f32& operator[](u32 i) { return m[i]; }
    f32 operator[](u32 i) const { return m[i]; }
    f32* data() { return m; }
    const f32* data() const { return m; }

    Vector3 getTranslation() const { return {m[3], m[7], m[11]}; }
    Matrix4& setTranslation(const Vector3& t)
    {
        m[3] = t.x;
        m[7] = t.y;
        m[11] = t.z;
        return *this;
    }
    Vector3 getColumn(u32 c) const { return {m[c], m[4 + c], m[8 + c]}; }
    // Sets the first three rows of column c; the bottom row stays.
    Matrix4& setColumn(u32 c, const Vector3& v)
    {
        m[c] = v.x;
        m[4 + c] = v.y;
        m[8 + c] = v.z;
        return *this;
    }
    Vector3 getRow(u32 r) const { return {m[4 * r], m[4 * r + 1], m[4 * r + 2]}; }

    // The identity with the rotation block R = Ry * Rz * Rx of the angles (radians): about X first,
    // then Z, then Y.
    Matrix4& setEuler(const Vector3& angles);
    // The identity with the rotation block of a unit quaternion.
    Matrix4& setRotation(const Quaternion& q);

    // Projection of the view frustum onto clip space with depth mapped to -1 ... 1.
    Matrix4& makeFrustum(f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar);
    // The horizontal angle spans the width; the height follows from the aspect (width / height).
    Matrix4& buildPerspectiveFovX(Radian fovX, f32 aspect, f32 zNear, f32 zFar);
    Matrix4& buildPerspectiveFovY(Radian fovY, f32 aspect, f32 zNear, f32 zFar);
    // Orthographic projection with depth mapped to 0 ... 1 (unlike makeFrustum).
    Matrix4& buildOrthographic(f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar);
    // View matrix looking from eye towards target; rows are side, up and -forward.
    Matrix4& buildLookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

    // The first three rows times (p, 1); no projective division.
    Vector3 applyTransform(const Vector3& p) const
    {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }
    // The upper 3x3 block times v.
    Vector3 applyRotation(const Vector3& v) const
    {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
                m[8] * v.x + m[9] * v.y + m[10] * v.z};
    }
    // The full matrix times v.
    Vector4 apply(const Vector4& v) const
    {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
                m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
                m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
                m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
    }

    // Inverse into out; false when the matrix is singular, in which case out is the identity.
    // Translations, affine matrices and perspective projections take fast paths.
    bool getInverse(Matrix4& out) const;
    // Overwrites this matrix with what getInverse produced, also when it returns false.
    bool invert();
    bool setInverse(const Matrix4& src) { return src.getInverse(*this); }

    Matrix4 getTranspose() const;
    Matrix4& transpose() { return *this = getTranspose(); }

    f32 getDeterminant() const;

    // out = a * b as described above; out may be a or b.
    static void multiply(f32* out, const f32* a, const f32* b);

    Matrix4 operator*(const Matrix4& b) const
    {
        Matrix4 r;
        multiply(r.m, m, b.m);
        return r;
    }
    Matrix4& operator*=(const Matrix4& b)
    {
        multiply(m, m, b.m);
        return *this;
    }
    Matrix4 operator*(f32 s) const;
    Matrix4 operator+(const Matrix4& b) const;
    Matrix4& operator+=(const Matrix4& b) { return *this = *this + b; }

    bool operator==(const Matrix4& b) const;
    bool operator!=(const Matrix4& b) const { return !(*this == b); }
};

// Model files store matrices as these 16 floats in this order.
static_assert(sizeof(Matrix4) == 64);
} // namespace ZORBEL
