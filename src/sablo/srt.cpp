/*
 * Composes scale-rotation-position transforms and turns one into a 4x4 matrix.
 */
#include "sablo/srt.h"

namespace sablo
{
SRT operator*(const SRT& a, const SRT& b)
{
    SRT r;
    r.scale = a.scale.scaled(b.scale);
    r.rotation = a.rotation * b.rotation;
    // a applies first: a's position (1,0,0), under a b with scale 2, no rotation and position
    // (0,5,0), lands at (2,5,0).
    r.position = b.scale.scaled(a.position).rotateBy(b.rotation) + b.position;
    return r;
}

void SRT::mul_inline(const SRT& a, const SRT& b)
{
    *this = a * b;
}

Matrix SRT::getMatrix() const
{
    const Matrix r = rotation.toMatrix();
    Matrix out;
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            out.m[4 * row + c] = r.m[4 * row + c] * s[c];
    out.m[3] = position.x;
    out.m[7] = position.y;
    out.m[11] = position.z;
    out.m[12] = out.m[13] = out.m[14] = 0.0f;
    out.m[15] = 1.0f;
    return out;
}
} // namespace sablo
