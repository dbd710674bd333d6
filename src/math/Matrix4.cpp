/*
 * Implements the matrix arithmetic for the row-major layout: products, projections, a view matrix,
 * the determinant and the inverse. Minors holds the twelve 2x2 minors that both getDeterminant and
 * inverseGeneral build on. getInverse sorts a matrix into one of four shapes (translation, affine,
 * perspective or general) and hands it to the matching helper. Each helper writes into a caller's
 * buffer and returns false on a zero determinant. The projection and view builders start from
 * setZero or a full constructor, so nothing from the earlier contents survives.
 */
#include "math/Matrix4.h"

#include "math/Quaternion.h"

#include <cmath>
#include <cstring>

namespace ZORBEL
{
namespace
{
// The 2 x 2 minors of the upper two and lower two rows, shared by the determinant and the
// general inverse.
struct Minors
{
    // s0..s5 are the minors of rows 0 and 1 over the column pairs (0,1), (0,2), (0,3), (1,2),
    // (1,3) and (2,3). c0..c5 are the same pairs over rows 2 and 3.
    f32 s0, s1, s2, s3, s4, s5;
    f32 c0, c1, c2, c3, c4, c5;

    explicit Minors(const f32* a)
        : s0(a[0] * a[5] - a[4] * a[1]), s1(a[0] * a[6] - a[4] * a[2]), s2(a[0] * a[7] - a[4] * a[3]),
          s3(a[1] * a[6] - a[5] * a[2]), s4(a[1] * a[7] - a[5] * a[3]), s5(a[2] * a[7] - a[6] * a[3]),
          c0(a[8] * a[13] - a[12] * a[9]), c1(a[8] * a[14] - a[12] * a[10]), c2(a[8] * a[15] - a[12] * a[11]),
          c3(a[9] * a[14] - a[13] * a[10]), c4(a[9] * a[15] - a[13] * a[11]),
          c5(a[10] * a[15] - a[14] * a[11])
    {
    }
};
constexpr Matrix4 s_identity;
} // namespace

Matrix4::Matrix4(const f32* elements)
{
    std::memcpy(m, elements, sizeof(m));
}

const Matrix4& Matrix4::getIdentity()
{
    return s_identity;
}

Matrix4& Matrix4::setZero()
{
    for (f32& e : m)
    {
        e = 0.0f;
    }
    return *this;
}

void Matrix4::multiply(f32* out, const f32* a, const f32* b)
{
    // a first, then b: row r of the result is row r of b combined over the rows of a.
    f32 r[16];
    for (u32 row = 0; row < 4; ++row)
    {
        // Row r of b supplies the weights b0..b3 with which rows 0..3 of a are summed into row r
        // of the result.
        const f32 b0 = b[4 * row], b1 = b[4 * row + 1], b2 = b[4 * row + 2], b3 = b[4 * row + 3];
        for (u32 col = 0; col < 4; ++col)
        {
            // With a a translation by (1, 0, 0) and b a uniform scale by 2, the result's m[3] is 2
            // · 1 = 2, so the translation is scaled after it is applied.
            r[4 * row + col] = b0 * a[col] + b1 * a[4 + col] + b2 * a[8 + col] + b3 * a[12 + col];
        }
    }
    // The result is built in a local and copied out at the end, so out may alias a or b, as
    // operator*= needs.
    std::memcpy(out, r, sizeof(r));
}

Matrix4 Matrix4::operator*(f32 s) const
{
    Matrix4 r;
    for (u32 i = 0; i < 16; ++i)
    {
        r.m[i] = m[i] * s;
    }
    return r;
}

Matrix4 Matrix4::operator+(const Matrix4& b) const
{
    Matrix4 r;
    for (u32 i = 0; i < 16; ++i)
    {
        r.m[i] = m[i] + b.m[i];
    }
    return r;
}

bool Matrix4::operator==(const Matrix4& b) const
{
    for (u32 i = 0; i < 16; ++i)
    {
        if (m[i] != b.m[i])
        {
            return false;
        }
    }
    return true;
}

Matrix4& Matrix4::setEuler(const Vector3& angles)
{
    const f32 sx = std::sin(angles.x), cx = std::cos(angles.x);
    const f32 sy = std::sin(angles.y), cy = std::cos(angles.y);
    const f32 sz = std::sin(angles.z), cz = std::cos(angles.z);
    *this = Matrix4(cy * cz, sx * sy - cx * cy * sz, cx * sy + sx * cy * sz, 0.0f,  //
                    sz, cx * cz, -sx * cz, 0.0f,                                    //
                    -sy * cz, sx * cy + cx * sy * sz, cx * cy - sx * sy * sz, 0.0f, //
                    0.0f, 0.0f, 0.0f, 1.0f);
    return *this;
}

Matrix4& Matrix4::setRotation(const Quaternion& q)
{
    return *this = q.getMatrix();
}

Matrix4& Matrix4::makeFrustum(f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar)
{
    setZero();
    // x and y are scaled by 2·zNear over the width and height. m[14] = -1 copies -z into w. m[10]
    // and m[11] take z = -zNear to -1 and z = -zFar to +1 after the division by w.
    m[0] = 2.0f * zNear / (right - left);
    m[2] = (right + left) / (right - left);
    m[5] = 2.0f * zNear / (top - bottom);
    m[6] = (top + bottom) / (top - bottom);
    m[10] = -(zFar + zNear) / (zFar - zNear);
    m[11] = -2.0f * zFar * zNear / (zFar - zNear);
    m[14] = -1.0f;
    return *this;
}

Matrix4& Matrix4::buildPerspectiveFovX(Radian fovX, f32 aspect, f32 zNear, f32 zFar)
{
    // Half the width at the near plane is tan(fovX / 2) · zNear. For example, fovX = 90° gives w =
    // zNear, and aspect 2 then gives h = zNear / 2.
    const f32 w = std::tan(fovX.value * 0.5f) * zNear;
    const f32 h = w / aspect;
    return makeFrustum(-w, w, -h, h, zNear, zFar);
}

Matrix4& Matrix4::buildPerspectiveFovY(Radian fovY, f32 aspect, f32 zNear, f32 zFar)
{
    const f32 h = std::tan(fovY.value * 0.5f) * zNear;
    return makeFrustum(-h * aspect, h * aspect, -h, h, zNear, zFar);
}

Matrix4& Matrix4::buildOrthographic(f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar)
{
    setZero();
    m[0] = 2.0f / (right - left);
    // m[3] and m[7] move the centres of left..right and bottom..top to 0. m[10] and m[11] take z =
    // zNear to 0 and z = zFar to 1.
    m[3] = (left + right) / (left - right);
    m[5] = 2.0f / (top - bottom);
    m[7] = (bottom + top) / (bottom - top);
    m[10] = 1.0f / (zFar - zNear);
    m[11] = zNear / (zNear - zFar);
    m[15] = 1.0f;
    return *this;
}

Matrix4& Matrix4::buildLookAt(const Vector3& eye, const Vector3& target, const Vector3& up)
{
    Vector3 f = target - eye;
    // f is the forward direction, s = f × up the side vector, and u = s × f the up vector made
    // perpendicular. Each row's offset cancels its dot product with eye, so eye maps to the
    // origin.
    f.normalizeLength();
    Vector3 s = f.cross(up);
    s.normalizeLength();
    const Vector3 u = s.cross(f);
    *this = Matrix4(s.x, s.y, s.z, -s.dot(eye),   //
                    u.x, u.y, u.z, -u.dot(eye),   //
                    -f.x, -f.y, -f.z, f.dot(eye), //
                    0.0f, 0.0f, 0.0f, 1.0f);
    return *this;
}

Matrix4 Matrix4::getTranspose() const
{
    Matrix4 t;
    for (u32 r = 0; r < 4; ++r)
    {
        for (u32 c = 0; c < 4; ++c)
        {
            t.m[4 * c + r] = m[4 * r + c];
        }
    }
    return t;
}

f32 Matrix4::getDeterminant() const
{
    const Minors n(m);
    // Expansion over the top two and bottom two rows: each top minor is paired, with alternating
    // signs, with the bottom minor on the complementary columns.
    return n.s0 * n.c5 - n.s1 * n.c4 + n.s2 * n.c3 + n.s3 * n.c2 - n.s4 * n.c1 + n.s5 * n.c0;
}

namespace
{
bool isIdentityBlock(const f32* a)
{
    // These are the nine entries of the upper 3x3 block, compared with the identity to within
    // 1e-6. A NaN entry fails the test because the comparison is negated.
    static constexpr u32 IDENTITY_INDEX[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    static constexpr f32 IDENTITY_VALUE[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (u32 i = 0; i < 9; ++i)
    {
        if (!(std::fabs(a[IDENTITY_INDEX[i]] - IDENTITY_VALUE[i]) <= 1e-6f))
        {
            return false;
        }
    }
    return true;
}

bool inverseAffine(const f32* a, f32* o)
{
    // i00..i22 are the cofactors of the 3x3 block laid out as its adjugate, so that each cofactor
    // times 1 / det gives the block's inverse.
    const f32 i00 = a[5] * a[10] - a[6] * a[9];
    const f32 i01 = a[2] * a[9] - a[1] * a[10];
    const f32 i02 = a[1] * a[6] - a[2] * a[5];
    const f32 i10 = a[6] * a[8] - a[4] * a[10];
    const f32 i11 = a[0] * a[10] - a[2] * a[8];
    const f32 i12 = a[2] * a[4] - a[0] * a[6];
    const f32 i20 = a[4] * a[9] - a[5] * a[8];
    const f32 i21 = a[1] * a[8] - a[0] * a[9];
    const f32 i22 = a[0] * a[5] - a[1] * a[4];
    const f32 det = a[0] * i00 + a[1] * i10 + a[2] * i20;
    if (det == 0.0f)
    {
        return false;
    }
    const f32 inv = 1.0f / det;
    const f32 r00 = i00 * inv, r01 = i01 * inv, r02 = i02 * inv;
    const f32 r10 = i10 * inv, r11 = i11 * inv, r12 = i12 * inv;
    const f32 r20 = i20 * inv, r21 = i21 * inv, r22 = i22 * inv;
    const f32 tx = a[3], ty = a[7], tz = a[11];
    o[0] = r00;
    o[1] = r01;
    o[2] = r02;
    // Inverting p' = R p + t gives p = R⁻¹ p' − R⁻¹ t, hence the negated products of the inverse
    // block with the old translation.
    o[3] = -(r00 * tx + r01 * ty + r02 * tz);
    o[4] = r10;
    o[5] = r11;
    o[6] = r12;
    o[7] = -(r10 * tx + r11 * ty + r12 * tz);
    o[8] = r20;
    o[9] = r21;
    o[10] = r22;
    o[11] = -(r20 * tx + r21 * ty + r22 * tz);
    o[12] = 0.0f;
    o[13] = 0.0f;
    o[14] = 0.0f;
    o[15] = 1.0f;
    return true;
}

bool isPerspectiveShape(const f32* a)
{
    return a[1] == 0.0f && a[2] == 0.0f && a[3] == 0.0f && a[4] == 0.0f && a[6] == 0.0f && a[8] == 0.0f &&
           a[9] == 0.0f && a[12] == 0.0f && a[13] == 0.0f;
}

// Only m0, m5, m7, m10, m11, m14 and m15 may be non-zero: x scales alone, and the block of rows and
// columns 1..3 is upper triangular in its first column.
bool inversePerspective(const f32* a, f32* o)
{
    // The matrix is block-triangular, so its determinant is a[0] · a[5] times d, the determinant
    // of rows and columns 2 and 3. makeFrustum with symmetric bounds produces this shape.
    const f32 d = a[10] * a[15] - a[11] * a[14];
    const f32 det = a[0] * a[5] * d;
    if (det == 0.0f)
    {
        return false;
    }
    for (u32 i = 0; i < 16; ++i)
    {
        o[i] = 0.0f;
    }
    const f32 invD = 1.0f / d;
    const f32 k = a[7] / (a[5] * d);
    o[0] = 1.0f / a[0];
    o[5] = 1.0f / a[5];
    o[6] = a[14] * k;
    o[7] = -a[10] * k;
    o[10] = a[15] * invD;
    o[11] = -a[11] * invD;
    o[14] = -a[14] * invD;
    o[15] = a[10] * invD;
    return true;
}

bool inverseGeneral(const f32* a, f32* o)
{
    const Minors n(a);

    f32 b[16];
    // b is the adjugate built from the shared minors: b[4i + j] is the cofactor of a at row j,
    // column i.
    b[0] = a[5] * n.c5 - a[6] * n.c4 + a[7] * n.c3;
    b[1] = -a[1] * n.c5 + a[2] * n.c4 - a[3] * n.c3;
    b[2] = a[13] * n.s5 - a[14] * n.s4 + a[15] * n.s3;
    b[3] = -a[9] * n.s5 + a[10] * n.s4 - a[11] * n.s3;
    b[4] = -a[4] * n.c5 + a[6] * n.c2 - a[7] * n.c1;
    b[5] = a[0] * n.c5 - a[2] * n.c2 + a[3] * n.c1;
    b[6] = -a[12] * n.s5 + a[14] * n.s2 - a[15] * n.s1;
    b[7] = a[8] * n.s5 - a[10] * n.s2 + a[11] * n.s1;
    b[8] = a[4] * n.c4 - a[5] * n.c2 + a[7] * n.c0;
    b[9] = -a[0] * n.c4 + a[1] * n.c2 - a[3] * n.c0;
    b[10] = a[12] * n.s4 - a[13] * n.s2 + a[15] * n.s0;
    b[11] = -a[8] * n.s4 + a[9] * n.s2 - a[11] * n.s0;
    b[12] = -a[4] * n.c3 + a[5] * n.c1 - a[6] * n.c0;
    b[13] = a[0] * n.c3 - a[1] * n.c1 + a[2] * n.c0;
    b[14] = -a[12] * n.s3 + a[13] * n.s1 - a[14] * n.s0;
    b[15] = a[8] * n.s3 - a[9] * n.s1 + a[10] * n.s0;

    // Expansion along the first column: its elements times their cofactors (the first row of the
    // adjugate).
    const f32 det = a[0] * b[0] + a[4] * b[1] + a[8] * b[2] + a[12] * b[3];
    if (det == 0.0f)
    {
        return false;
    }
    const f32 inv = 1.0f / det;
    for (u32 i = 0; i < 16; ++i)
    {
        o[i] = b[i] * inv;
    }
    return true;
}
} // namespace

bool Matrix4::getInverse(Matrix4& out) const
{
    // Computed into a local so that out may be this matrix.
    Matrix4 r;
    bool ok = true;
    // With an identity 3x3 block only the three offsets are negated. r starts as the identity,
    // which supplies every other entry.
    if (isIdentityBlock(m))
    {
        r.m[3] = -m[3];
        r.m[7] = -m[7];
        r.m[11] = -m[11];
    }
    else if (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f)
    {
        ok = inverseAffine(m, r.m);
    }
    else if (isPerspectiveShape(m))
    {
        ok = inversePerspective(m, r.m);
    }
    else
    {
        ok = inverseGeneral(m, r.m);
    }
    // A singular matrix has no inverse; hand back the identity rather than partial results.
    out = ok ? r : Matrix4();
    return ok;
}

bool Matrix4::invert()
{
    // Passing *this is allowed because getInverse writes out only once it has finished.
    return getInverse(*this);
}
} // namespace ZORBEL
