#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// Three-dimensional value noise: pseudo-random lattice values in -1 ... 1, smoothly interpolated
// between the corners of the integer lattice, with a period of 256 along every axis.
//
// The tables are process-wide and built by the first constructor without a lock: construct one
// FastNoise before several threads use it. noise() itself only reads.
class FastNoise
{
public:
    FastNoise();

    f32 noise(f32 x, f32 y, f32 z) const;
    // noise() at three points, out[i] at (x[i], y[i], z[i]) exactly as noise() gives it: one call
    // instead of three, and the three chains of table lookups interleaved.
    void noise3(const f32 (&x)[3], const f32 (&y)[3], const f32 (&z)[3], f32 (&out)[3]) const;
    // noise() at count points, out[i] at (x[i], y[i], z[i]) exactly as noise() gives it: one call
    // for a batch, whose lookups the processor overlaps from one point to the next.
    void noiseMany(const f32* x, const f32* y, const f32* z, f32* out, u32 count) const;

    // Ken Perlin's reference permutation, stored twice in a row.
    static u32 s_permutation[512];
    // Lattice values: s_permutation[i] / 255 * 2 - 1.
    static f32 s_gradient[512];
    static bool s_initialized;
};
} // namespace ZORBEL
