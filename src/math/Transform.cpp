/*
 * Converts a Transform to and from a matrix holding the translation in m[3], m[7] and m[11], and
 * places a child transform in its parent.
 */
#include "math/Transform.h"

namespace ZORBEL
{
namespace
{
constexpr Transform s_identity;
} // namespace

const Transform& Transform::getIdentity()
{
    return s_identity;
}

Matrix4 Transform::getMatrix() const
{
    Matrix4 r = rotation.getMatrix();
    // Row-major indexing: multiplying entry j of every row by scale j scales column j, so scale
    // (2, 1, 1) doubles column 0 only.
    for (u32 row = 0; row < 3; ++row)
    {
        r.m[4 * row + 0] *= scale.x;
        r.m[4 * row + 1] *= scale.y;
        r.m[4 * row + 2] *= scale.z;
    }
    r.m[3] = position.x;
    r.m[7] = position.y;
    r.m[11] = position.z;
    return r;
}

void Transform::setMatrix(const Matrix4& m)
{
    Vector3 c0 = m.getColumn(0);
    Vector3 c1 = m.getColumn(1);
    Vector3 c2 = m.getColumn(2);
    scale.x = c0.normalizeLength();
    scale.y = c1.normalizeLength();
    scale.z = c2.normalizeLength();

    // A negative determinant means the matrix mirrors; keep the rotation proper by putting the
    // reflection into the X scale.
    const f32 det = c0.dot(c1.cross(c2));
    // Example: diag(-2, 3, 4) gives unit columns with determinant -1, so scale.x becomes -2 and c0
    // flips to +X, leaving the identity rotation.
    if (scale.x > 0.0f && det < 0.0f)
    {
        scale.x = -scale.x;
        c0 = -c0;
    }

    Matrix4 r;
    r.setColumn(0, c0).setColumn(1, c1).setColumn(2, c2);
    rotation.setMatrix(r);

    position = m.getTranslation();
}

Transform operator*(const Transform& a, const Transform& b)
{
    Transform r;
    r.scale = a.scale * b.scale;
    r.rotation = b.rotation * a.rotation;
    r.rotation.normalize();
    r.position = b.position + b.rotation.rotate(b.scale * a.position);
    return r;
}
} // namespace ZORBEL
