#include "math/FastNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

using namespace ZORBEL;

namespace
{
// The lattice value at integer corner (i, j, k), written from the definition of the hash rather
// than from the noise's index arithmetic.
f32 latticeValue(i64 i, i64 j, i64 k)
{
    const auto wrap = [](i64 v) { return static_cast<u32>(((v % 256) + 256) % 256); };
    const u32* P = FastNoise::s_permutation;
    return FastNoise::s_gradient[P[P[wrap(i)] + wrap(j)] + wrap(k)];
}

f32 smooth(f64 f)
{
    return static_cast<f32>(f * f * (3.0 - 2.0 * f));
}

// Trilinear blend of the eight surrounding corners, weighted by the faded fractions.
f32 referenceNoise(f32 x, f32 y, f32 z)
{
    const f64 fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const f32 w[3] = {smooth(x - fx), smooth(y - fy), smooth(z - fz)};
    f64 sum = 0.0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const int dx = corner & 1, dy = (corner >> 1) & 1, dz = (corner >> 2) & 1;
        const f64 weight = (dx ? w[0] : 1 - w[0]) * (dy ? w[1] : 1 - w[1]) * (dz ? w[2] : 1 - w[2]);
        sum += weight * latticeValue(i64(fx) + dx, i64(fy) + dy, i64(fz) + dz);
    }
    return static_cast<f32>(sum);
}
} // namespace

TEST(FastNoise, TablesHoldPerlinsPermutationTwice)
{
    const FastNoise noise;
    ASSERT_TRUE(FastNoise::s_initialized);
    const u32 head[] = {151, 160, 137, 91, 90, 15};
    for (u32 i = 0; i < 6; ++i)
    {
        EXPECT_EQ(FastNoise::s_permutation[i], head[i]);
    }
    EXPECT_EQ(FastNoise::s_permutation[255], 180u);

    std::array<int, 256> seen{};
    for (u32 i = 0; i < 256; ++i)
    {
        ASSERT_LT(FastNoise::s_permutation[i], 256u);
        ++seen[FastNoise::s_permutation[i]];
        EXPECT_EQ(FastNoise::s_permutation[i + 256], FastNoise::s_permutation[i]);
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));

    for (u32 i = 0; i < 512; ++i)
    {
        EXPECT_FLOAT_EQ(FastNoise::s_gradient[i], FastNoise::s_permutation[i] / 255.0f * 2.0f - 1.0f);
    }
    EXPECT_EQ(FastNoise::s_gradient[36], -1.0f); // permutation value 0
}

TEST(FastNoise, MatchesTrilinearBlendOfLatticeValues)
{
    const FastNoise noise;
    const f32 coords[] = {-300.7f, -1.5f, -1.0f, -0.25f, 0.0f, 0.3f, 1.0f, 2.75f, 255.5f, 256.0f, 1000.125f};
    for (f32 x : coords)
    {
        for (f32 y : coords)
        {
            for (f32 z : {-3.6f, 0.0f, 0.5f, 17.2f})
            {
                EXPECT_NEAR(noise.noise(x, y, z), referenceNoise(x, y, z), 1e-5f)
                    << x << ", " << y << ", " << z;
            }
        }
    }
}

TEST(FastNoise, LatticePointsGiveTableValues)
{
    const FastNoise noise;
    // Above 0 the fractions are 0: the value is one table entry exactly.
    for (int i : {1, 2, 7, 200, 255})
    {
        EXPECT_EQ(noise.noise(f32(i), f32(i + 3), f32(2 * i)), latticeValue(i, i + 3, 2 * i));
    }
    // At and below 0 the fractions are 1: the far corner of the cell below, up to rounding.
    for (int i : {0, -1, -2, -255})
    {
        EXPECT_NEAR(noise.noise(f32(i), f32(i), 3.0f), latticeValue(i, i, 3), 1e-6f);
    }
}

TEST(FastNoise, ContinuousAcrossZeroAndCellBoundaries)
{
    const FastNoise noise;
    const f32 eps = 1e-4f;
    for (f32 c : {0.0f, 1.0f, -1.0f, 5.0f})
    {
        const f32 at = noise.noise(c, 0.4f, 0.7f);
        EXPECT_NEAR(noise.noise(c - eps, 0.4f, 0.7f), at, 1e-3f) << c;
        EXPECT_NEAR(noise.noise(c + eps, 0.4f, 0.7f), at, 1e-3f) << c;
        EXPECT_NEAR(noise.noise(0.4f, c + eps, 0.7f), noise.noise(0.4f, c - eps, 0.7f), 2e-3f) << c;
        EXPECT_NEAR(noise.noise(0.4f, 0.7f, c + eps), noise.noise(0.4f, 0.7f, c - eps), 2e-3f) << c;
    }
}

TEST(FastNoise, StaysWithinRangeAndRepeatsEvery256)
{
    const FastNoise noise;
    f32 lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 40; ++i)
    {
        for (int j = 0; j < 40; ++j)
        {
            for (int k = 0; k < 10; ++k)
            {
                const f32 v = noise.noise(i * 0.37f - 7.0f, j * 0.53f - 11.0f, k * 1.7f);
                ASSERT_GE(v, -1.0f);
                ASSERT_LE(v, 1.0f);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    // Not a constant: the values spread over most of the range.
    EXPECT_LT(lo, -0.5f);
    EXPECT_GT(hi, 0.5f);

    // Dyadic fractions keep c + 256 exact, so the values match exactly.
    for (f32 c : {-3.25f, 0.5f, 17.75f})
    {
        const f32 v = noise.noise(c, 1.5f, -2.25f);
        EXPECT_EQ(noise.noise(c + 256.0f, 1.5f, -2.25f), v) << c;
        EXPECT_EQ(noise.noise(c, 1.5f + 256.0f, -2.25f), v) << c;
        EXPECT_EQ(noise.noise(c, 1.5f, -2.25f + 256.0f), v) << c;
        EXPECT_EQ(noise.noise(c - 512.0f, 1.5f - 256.0f, -2.25f), v) << c;
    }
    // Integers at or below 0 sit at the far end of their cell and shifted above 0 at the near end;
    // the two agree up to rounding.
    for (f32 c : {-1.0f, 0.0f})
    {
        EXPECT_NEAR(noise.noise(c + 256.0f, 1.5f, -2.25f), noise.noise(c, 1.5f, -2.25f), 1e-6f) << c;
    }
}

TEST(FastNoise, CoordinatesBeyondTheIntegerRangeStayWithinRange)
{
    const FastNoise noise;
    // Past 2^31 every float is a multiple of 256: a lattice point of the cell 0 above zero and of
    // the cell 255 (fraction 1) below it, like 256 and -256.
    for (f32 c : {3.0e9f, 1.0e30f, std::numeric_limits<f32>::infinity()})
    {
        EXPECT_EQ(noise.noise(c, 0.5f, 0.25f), noise.noise(256.0f, 0.5f, 0.25f)) << c;
        EXPECT_EQ(noise.noise(0.5f, -c, 0.25f), noise.noise(0.5f, -256.0f, 0.25f)) << -c;
        EXPECT_EQ(noise.noise(0.5f, 0.25f, c), noise.noise(0.5f, 0.25f, 256.0f)) << c;
    }
    // Just inside the range the ordinary cell arithmetic still holds (2^31 - 128).
    EXPECT_EQ(noise.noise(2147483520.0f, 0.5f, 0.25f), noise.noise(128.0f, 0.5f, 0.25f));
    // A coordinate that is not a number gives a value in range rather than garbage.
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 v = noise.noise(nan, 0.5f, nan);
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
}

TEST(FastNoise, ThreeAtOnceAndBatchesGiveTheSameBitsAsSingleCalls)
{
    const FastNoise noise;
    const f32 big = 3.0e9f;
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Ordinary points, lattice points and zero, negative cells, and coordinates past the integer
    // range or not a number, mixed so that each slot sees a different kind.
    const f32 points[][3] = {{0.3f, 1.7f, -2.2f},   {0.0f, -1.0f, 255.5f}, {-0.5f, 256.0f, 17.25f},
                             {big, -big, 0.125f},   {nan, 0.5f, -0.75f},   {1e-20f, -1e-20f, 99.99f},
                             {-300.1f, 4.4f, 0.0f}, {12.0f, 13.0f, 14.0f}, {-7.9f, nan, big}};
    constexpr size_t COUNT = sizeof(points) / sizeof(points[0]);
    for (size_t first = 0; first + 2 < COUNT; ++first)
    {
        const f32 x[3] = {points[first][0], points[first + 1][0], points[first + 2][0]};
        const f32 y[3] = {points[first][1], points[first + 1][1], points[first + 2][1]};
        const f32 z[3] = {points[first][2], points[first + 1][2], points[first + 2][2]};
        f32 out[3] = {};
        noise.noise3(x, y, z, out);
        for (u32 i = 0; i < 3; ++i)
        {
            const f32 single = noise.noise(x[i], y[i], z[i]);
            EXPECT_EQ(std::memcmp(&out[i], &single, sizeof(f32)), 0)
                << "points from " << first << ", slot " << i;
        }
    }
    // The batch entry over all the points at once, and over none (which writes nothing).
    f32 xs[COUNT], ys[COUNT], zs[COUNT], many[COUNT + 1];
    for (size_t i = 0; i < COUNT; ++i)
    {
        xs[i] = points[i][0];
        ys[i] = points[i][1];
        zs[i] = points[i][2];
    }
    many[COUNT] = 42.0f;
    noise.noiseMany(xs, ys, zs, many, u32(COUNT));
    for (size_t i = 0; i < COUNT; ++i)
    {
        const f32 single = noise.noise(xs[i], ys[i], zs[i]);
        EXPECT_EQ(std::memcmp(&many[i], &single, sizeof(f32)), 0) << "point " << i;
    }
    EXPECT_EQ(many[COUNT], 42.0f);
    many[0] = 42.0f;
    noise.noiseMany(xs, ys, zs, many, 0);
    EXPECT_EQ(many[0], 42.0f);
}
