#include "math/FastNoise.h"

namespace ZORBEL
{
u32 FastNoise::s_permutation[512];
f32 FastNoise::s_gradient[512];
bool FastNoise::s_initialized = false;

namespace
{
constexpr u8 PERLIN[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,
    69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,
    94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161,
    1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126,
    255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193,
    238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

inline f32 fade(f32 f)
{
    return f * f * (3.0f - 2.0f * f);
}

inline f32 lerp(f32 t, f32 a, f32 b)
{
    return a + t * (b - a);
}

// Cell index and fraction of one coordinate. The cell is (C, C + 1] at and below 0 and [C, C + 1)
// above it, so that 0 lies in the cell (-1, 0] and its fraction is 1.
inline i32 cell(f32 c, f32& fraction)
{
    // Beyond the range of i32 (where the conversion is undefined) every float is a multiple of
    // 256, so only the side of zero matters: the cell ...00 with fraction 0 above, ...FF with
    // fraction 1 below. NaN takes the cell above.
    if (!(c > -2147483648.0f && c < 2147483648.0f))
    {
        const bool below = c < 0.0f;
        fraction = below ? 1.0f : 0.0f;
        return below ? -1 : 0;
    }
    i32 i = static_cast<i32>(c);
    if (!(c > 0.0f))
    {
        --i;
    }
    fraction = c - static_cast<f32>(i);
    return i;
}
} // namespace

FastNoise::FastNoise()
{
    if (s_initialized)
    {
        return;
    }
    for (u32 i = 0; i < 512; ++i)
    {
        s_permutation[i] = PERLIN[i & 255];
        s_gradient[i] = static_cast<f32>(s_permutation[i]) / 255.0f * 2.0f - 1.0f;
    }
    s_initialized = true;
}

// The value at one point; inlined into both entries (forced: left to itself the compiler calls it
// three times from noise3, which then runs the three lookup chains one after the other).
[[gnu::always_inline]] inline f32 valueNoise(f32 x, f32 y, f32 z)
{
    f32 fx, fy, fz;
    const u32 X = static_cast<u32>(cell(x, fx)) & 255u;
    const u32 Y = static_cast<u32>(cell(y, fy)) & 255u;
    const u32 Z = static_cast<u32>(cell(z, fz)) & 255u;
    const f32 u = fade(fx);
    const f32 v = fade(fy);
    const f32 w = fade(fz);

    const u32* P = FastNoise::s_permutation;
    const f32* G = FastNoise::s_gradient;
    const u32 A = P[X] + Y;
    const u32 B = P[X + 1] + Y;
    const u32 AA = P[A] + Z;
    const u32 AB = P[A + 1] + Z;
    const u32 BA = P[B] + Z;
    const u32 BB = P[B + 1] + Z;

    const f32 c00 = lerp(u, G[AA], G[BA]);
    const f32 c01 = lerp(u, G[AA + 1], G[BA + 1]);
    const f32 c10 = lerp(u, G[AB], G[BB]);
    const f32 c11 = lerp(u, G[AB + 1], G[BB + 1]);
    const f32 c0 = lerp(v, c00, c10);
    const f32 c1 = lerp(v, c01, c11);
    return lerp(w, c0, c1);
}

f32 FastNoise::noise(f32 x, f32 y, f32 z) const
{
    return valueNoise(x, y, z);
}

void FastNoise::noise3(const f32 (&x)[3], const f32 (&y)[3], const f32 (&z)[3], f32 (&out)[3]) const
{
    out[0] = valueNoise(x[0], y[0], z[0]);
    out[1] = valueNoise(x[1], y[1], z[1]);
    out[2] = valueNoise(x[2], y[2], z[2]);
}

void FastNoise::noiseMany(const f32* x, const f32* y, const f32* z, f32* out, u32 count) const
{
    for (u32 i = 0; i < count; ++i)
        out[i] = valueNoise(x[i], y[i], z[i]);
}
} // namespace ZORBEL
