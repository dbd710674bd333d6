#pragma once

#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace ZORBEL
{
// Scale, rotation and position, applied in that order (the matrix is T * R * S).
struct Transform
{
    Vector3 scale{1.0f, 1.0f, 1.0f};
    Quaternion rotation;
    Vector3 position;

    constexpr Transform() = default;
    constexpr Transform(const Vector3& s, const Quaternion& r, const Vector3& p)
        : scale(s), rotation(r), position(p)
    {
    }

    static const Transform& getIdentity();

    // T * R * S: the rotation block's column j scaled by the j-th scale component.
    Matrix4 getMatrix() const;
    // Decomposes into column lengths (scale), the rotation of the unit columns and the translation.
    // A mirroring matrix gets a negative X scale.
    void setMatrix(const Matrix4& m);

    // The point p scaled, rotated and moved by this transform.
    Vector3 apply(const Vector3& p) const { return position + rotation.rotate(scale * p); }

    bool operator==(const Transform& t) const
    {
        return scale == t.scale && rotation == t.rotation && position == t.position;
    }
    bool operator!=(const Transform& t) const { return !(*this == t); }
};

// `a` placed inside `b`: callers pass a child's local transform first and its parent's world
// transform second. The scales multiply per component, the rotation is b.rotation * a.rotation
// (normalised) and the position is b applied to a's position.
Transform operator*(const Transform& a, const Transform& b);

static_assert(sizeof(Transform) == 40);
} // namespace ZORBEL
