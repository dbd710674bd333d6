// Math hot paths beside straightforward references: transform composition, vector rotation and
// value noise.
#include "math/FastNoise.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Transform.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

using namespace ZORBEL;

namespace
{
// Every benchmark here runs through 1,024 elements per iteration and reports that number as items
// processed.
constexpr size_t COUNT = 1024;

std::vector<Transform> makeTransforms()
{
    std::vector<Transform> out;
    out.reserve(COUNT);
    for (size_t i = 0; i < COUNT; ++i)
    {
        const f32 f = static_cast<f32>(i);
        Quaternion q;
        // The angle grows with the index, from 0 up to 10.23 for the last element. The axis
        // components also vary with the index, so every rotation differs.
        q.setAxisAngle(Vector3(std::sin(f), std::cos(f * 0.7f), 0.5f), f * 0.01f);
        // The first vector's x rises from 1.0 by 0.001 per index, and the last vector is (i, -i,
        // 0.5i).
        out.emplace_back(Vector3(1.0f + 0.001f * f, 1.0f, 2.0f), q, Vector3(f, -f, 0.5f * f));
    }
    return out;
}

std::vector<Vector3> makeVectors()
{
    std::vector<Vector3> out;
    out.reserve(COUNT);
    for (size_t i = 0; i < COUNT; ++i)
    {
        const f32 f = static_cast<f32>(i);
        out.emplace_back(std::sin(f) * 10.0f, std::cos(f * 1.3f) * 10.0f, f * 0.01f);
    }
    return out;
}

// Each local transform placed under a parent, as a scene update does.
void BM_TransformCompose(benchmark::State& state)
{
    const std::vector<Transform> locals = makeTransforms();
    // A copy of one of the same transforms, fixed for the whole run, so every composition uses the
    // same parent.
    const Transform parent = locals[17];
    for (auto _ : state)
    {
        for (const Transform& local : locals)
        {
            // The local is on the left and the parent on the right; the matrix reference
            // multiplies in the same order.
            Transform world = local * parent;
            benchmark::DoNotOptimize(world);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(COUNT));
}
BENCHMARK(BM_TransformCompose);

// Reference: the same composition through matrices.
void BM_TransformComposeViaMatrices(benchmark::State& state)
{
    const std::vector<Transform> locals = makeTransforms();
    const Transform parent = locals[17];
    for (auto _ : state)
    {
        for (const Transform& local : locals)
        {
            // Both matrices are rebuilt from their transforms for every element, the parent's
            // included, so the reference also pays for those conversions.
            Matrix4 world = local.getMatrix() * parent.getMatrix();
            benchmark::DoNotOptimize(world);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(COUNT));
}
BENCHMARK(BM_TransformComposeViaMatrices);

void BM_QuaternionRotate(benchmark::State& state)
{
    const std::vector<Vector3> vectors = makeVectors();
    Quaternion q;
    q.setAxisAngle(Vector3(1.0f, 2.0f, 3.0f), 0.8f);
    for (auto _ : state)
    {
        for (const Vector3& v : vectors)
        {
            Vector3 r = q.rotate(v);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(COUNT));
}
BENCHMARK(BM_QuaternionRotate);

// Reference: the rotation matrix built once, then applied to each vector.
void BM_MatrixRotate(benchmark::State& state)
{
    const std::vector<Vector3> vectors = makeVectors();
    Quaternion q;
    q.setAxisAngle(Vector3(1.0f, 2.0f, 3.0f), 0.8f);
    // Built before the loop, so the timed work is only the per-vector product.
    const Matrix4 m = q.getMatrix();
    for (auto _ : state)
    {
        for (const Vector3& v : vectors)
        {
            Vector3 r = m.applyRotation(v);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(COUNT));
}
BENCHMARK(BM_MatrixRotate);

// Reference value noise: std::floor cells and std::array tables, same lattice and blend.
class ReferenceNoise
{
public:
    ReferenceNoise()
    {
        // Constructed before the static tables are read, so anything the FastNoise constructor
        // sets up is done by then.
        const FastNoise init;
        for (size_t i = 0; i < 512; ++i)
        {
            m_perm[i] = FastNoise::s_permutation[i];
            m_value[i] = FastNoise::s_gradient[i];
        }
    }

    f32 noise(f32 x, f32 y, f32 z) const
    {
        const f32 fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
        // Masking with 255 wraps cells into 0..255. For x = -0.5, floor gives -1, X becomes 255,
        // and the fraction is 0.5.
        const int X = static_cast<int>(fx) & 255, Y = static_cast<int>(fy) & 255,
                  Z = static_cast<int>(fz) & 255;
        // fade is 3f^2 - 2f^3, which has zero slope at 0 and 1. For example, fade(0.5) = 0.25 * 2
        // = 0.5.
        const f32 u = fade(x - fx), v = fade(y - fy), w = fade(z - fz);
        // Hashes the cell through the permutation table one axis at a time. AA, AB, BA and BB are
        // the corners (x, y), (x, y+1), (x+1, y) and (x+1, y+1), each with z added.
        const int A = m_perm[X] + Y, B = m_perm[X + 1] + Y;
        const int AA = m_perm[A] + Z, AB = m_perm[A + 1] + Z, BA = m_perm[B] + Z, BB = m_perm[B + 1] + Z;
        // c0 blends the four corners at z, first along x with u and then along y with v. c1 does
        // the same at z + 1 through the indices plus one, and w blends c0 and c1.
        const f32 c0 = lerp(v, lerp(u, m_value[AA], m_value[BA]), lerp(u, m_value[AB], m_value[BB]));
        const f32 c1 =
            lerp(v, lerp(u, m_value[AA + 1], m_value[BA + 1]), lerp(u, m_value[AB + 1], m_value[BB + 1]));
        return lerp(w, c0, c1);
    }

private:
    static f32 fade(f32 f) { return f * f * (3.0f - 2.0f * f); }
    static f32 lerp(f32 t, f32 a, f32 b) { return a + t * (b - a); }

    std::array<int, 512> m_perm{};
    std::array<f32, 512> m_value{};
};

template <typename TNoise> void runNoise(benchmark::State& state, const TNoise& noise)
{
    const std::vector<Vector3> points = makeVectors();
    for (auto _ : state)
    {
        // Summing the samples keeps each noise call from being dropped by the optimizer.
        f32 sum = 0.0f;
        for (const Vector3& p : points)
        {
            sum += noise.noise(p.x, p.y, p.z);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(COUNT));
}

void BM_FastNoise(benchmark::State& state)
{
    // The temporary lives until runNoise returns.
    runNoise(state, FastNoise());
}
BENCHMARK(BM_FastNoise);

void BM_ReferenceNoise(benchmark::State& state)
{
    runNoise(state, ReferenceNoise());
}
BENCHMARK(BM_ReferenceNoise);
} // namespace
