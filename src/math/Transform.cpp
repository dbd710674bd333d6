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
    Vector3 c0(m.m[0], m.m[4], m.m[8]);
    Vector3 c1(m.m[1], m.m[5], m.m[9]);
    Vector3 c2(m.m[2], m.m[6], m.m[10]);
    scale.x = c0.normalizeLength();
    scale.y = c1.normalizeLength();
    scale.z = c2.normalizeLength();

    // A negative determinant means the matrix mirrors; keep the rotation proper by putting the
    // reflection into the X scale.
    const f32 det = c0.dot(c1.cross(c2));
    if (scale.x > 0.0f && det < 0.0f)
    {
        scale.x = -scale.x;
        c0 = -c0;
    }

    Matrix4 r;
    r.m[0] = c0.x;
    r.m[4] = c0.y;
    r.m[8] = c0.z;
    r.m[1] = c1.x;
    r.m[5] = c1.y;
    r.m[9] = c1.z;
    r.m[2] = c2.x;
    r.m[6] = c2.y;
    r.m[10] = c2.z;
    rotation.setMatrix(r);

    position = Vector3(m.m[3], m.m[7], m.m[11]);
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
