#pragma once

#include "sablo/matrix.h"
#include "sablo/quaternion.h"
#include "sablo/vector.h"

namespace sablo
{
// Scale, rotation, translation; the identity has scale (1, 1, 1, 1) and position w 1.
struct SRT
{
    Vector scale{1.0f, 1.0f, 1.0f, 1.0f};
    Quaternion rotation;
    Vector position{0.0f, 0.0f, 0.0f, 1.0f};

    // a applied first, then b.
    friend SRT operator*(const SRT& a, const SRT& b);
    // this = a x b; this may be a or b.
    void mul_inline(const SRT& a, const SRT& b);
    Matrix getMatrix() const;
};
} // namespace sablo
