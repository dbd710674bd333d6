// Particles: integrating 100,000 live particles on the emitter against a flat loop doing the same
// arithmetic on a plain array of 80-byte records (and a memcpy of the array as the bandwidth
// floor), with a turbulence field against its three bare noise calls per particle; spawning per
// emitter shape against the same number of bare rand() calls; the vertex fill of a full batch
// against a memcpy of its bytes; and a 60 fps frame of 10,000 live particles (update and vertex
// fill) on one core.
#include "core/Locator.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleDefinition.h"
#include "engine/particles/ParticleFields.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/resources/ResourceHandle.h"
#include "engine/scene/SGParticleEmitter.h"
#include "math/FastNoise.h"
#include "math/Matrix4.h"
#include "math/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ZORBEL::bench
{
namespace
{
constexpr u32 LIVE = 100000;
constexpr u32 SPAWNED = 10000;
constexpr u32 BATCH = ParticleBuffer::MAX_CAPACITY;
constexpr u32 FRAME_LIVE = 10000;
constexpr f32 DT = 1.0f / 60.0f;

struct NodeRelease
{
    void operator()(SGParticleEmitter* node) const { node->release(); }
};
using EmitterPtr = std::unique_ptr<SGParticleEmitter, NodeRelease>;

// The locator's services for the emitter's update, once per program.
void ensureLocator()
{
    static const bool started = Locator::initialize();
    (void)started;
}

// Particles that live through the whole run, moving slowly upwards, with no drag so that the
// flat loop and the emitter do identical work.
ParticleDefinition longLived()
{
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.lifeSpan[0] = d.lifeSpan[1] = 1.0e9f;
    d.emitRate = 0.0f;
    d.emitterType = ParticleDefinition::EMITTER_BOX;
    d.initialPos[0] = Vector3(-5.0f, 0.0f, -5.0f);
    d.initialPos[1] = Vector3(5.0f, 5.0f, 5.0f);
    d.velocityDirection = ParticleDefinition::DIRECTION_RANGE;
    d.initialVelocity[0] = Vector3(-0.1f, 1.0f, -0.1f);
    d.initialVelocity[1] = Vector3(0.1f, 1.0f, 0.1f);
    d.initialSpeed[0] = d.initialSpeed[1] = 0.001f;
    d.drag[0] = d.drag[1] = 0.0f;
    return d;
}

// An emitter holding count live particles of a system with one plane collider far below them and,
// when asked, one turbulence field.
struct EmitterSetup
{
    EmitterPtr emitter;
    ParticleSystemResource* system = nullptr;

    EmitterSetup(u32 count, bool turbulence, const ParticleDefinition& def = longLived())
    {
        ensureLocator();
        std::srand(7);
        system = new ParticleSystemResource();
        system->setStatus(Resource::STATUS_LOADED);
        system->definition = def;
        system->addCollider(
            new PlaneCollider(Vector3(0.0f, -1.0e6f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 0.5f, 0.5f));
        if (turbulence)
        {
            TurbulenceField3D* field = new TurbulenceField3D();
            field->groundHeight = -1.0f;
            field->fadeDistance = 4.0f;
            system->addField(field);
        }
        emitter.reset(new SGParticleEmitter());
        emitter->addRef();
        emitter->setParticleSystem(
            ResourceHandle(system, hashstr("bench:particles.lua"), ParticleSystemResource::_RTTI()->hash));
        emitter->emitParticles(count, system->definition);
    }
};

// The same 80-byte record as a plain struct, for the reference loop.
struct FlatParticle
{
    f32 px, py, pz, age;
    f32 vx, vy, vz, rotation;
    f32 qx, qy, qz;
    u32 color;
    f32 sx, sy, lifeSpan, frame;
    f32 inverseMass, negativeDrag, phase, ageDirection;
};
static_assert(sizeof(FlatParticle) == sizeof(Particle));

void BM_IntegrateEmitter(benchmark::State& state)
{
    EmitterSetup setup(LIVE, false);
    for (auto _ : state)
    {
        setup.emitter->integrateParticles(DT);
        benchmark::DoNotOptimize(setup.emitter->getParticles().data());
    }
    state.SetItemsProcessed(i64(state.iterations()) * LIVE);
    state.counters["live"] = f64(setup.emitter->getParticles().count());
}
BENCHMARK(BM_IntegrateEmitter);

// Ages, the end-of-life test, the drag force, the half-step integration, the plane test, the
// finiteness guard and the bounds, on plain records.
void BM_IntegrateFlatLoop(benchmark::State& state)
{
    EmitterSetup setup(LIVE, false);
    std::vector<FlatParticle> flat(LIVE);
    std::memcpy(flat.data(), setup.emitter->getParticles().data(), sizeof(FlatParticle) * LIVE);
    const f32 planeY = -1.0e6f;
    for (auto _ : state)
    {
        f32 lo[3] = {1e30f, 1e30f, 1e30f};
        f32 hi[3] = {-1e30f, -1e30f, -1e30f};
        u32 n = u32(flat.size());
        u32 i = n;
        while (i-- > 0)
        {
            FlatParticle& p = flat[i];
            p.age += DT * p.ageDirection;
            if (p.age > p.lifeSpan)
                p.age = Particle::DEAD_AGE;
            if (p.age < 0.0f)
                p.age = 0.0f;
            p.ageDirection = 1.0f;
            if (p.age != Particle::DEAD_AGE)
            {
                const f32 ax = p.vx * p.negativeDrag * p.inverseMass;
                const f32 ay = p.vy * p.negativeDrag * p.inverseMass;
                const f32 az = p.vz * p.negativeDrag * p.inverseMass;
                p.qx = p.px;
                p.qy = p.py;
                p.qz = p.pz;
                p.px += (p.vx + ax * DT * 0.5f) * DT;
                p.py += (p.vy + ay * DT * 0.5f) * DT;
                p.pz += (p.vz + az * DT * 0.5f) * DT;
                p.vx += ax * DT;
                p.vy += ay * DT;
                p.vz += az * DT;
                if (p.py - planeY < 0.0f)
                    p.age = Particle::DEAD_AGE;
                if (!std::isfinite(p.px + p.py + p.pz) || !std::isfinite(p.vx + p.vy + p.vz))
                    p.age = Particle::DEAD_AGE;
            }
            if (p.age != Particle::DEAD_AGE)
            {
                lo[0] = std::min(lo[0], p.px);
                lo[1] = std::min(lo[1], p.py);
                lo[2] = std::min(lo[2], p.pz);
                hi[0] = std::max(hi[0], p.px);
                hi[1] = std::max(hi[1], p.py);
                hi[2] = std::max(hi[2], p.pz);
            }
            else
            {
                flat[i] = flat[--n];
            }
        }
        flat.resize(n);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        benchmark::DoNotOptimize(flat.data());
    }
    state.SetItemsProcessed(i64(state.iterations()) * LIVE);
    state.counters["live"] = f64(flat.size());
}
BENCHMARK(BM_IntegrateFlatLoop);

// The bandwidth floor: the array copied once.
void BM_IntegrateMemcpyFloor(benchmark::State& state)
{
    std::vector<FlatParticle> from(LIVE);
    std::vector<FlatParticle> to(LIVE);
    std::memset(from.data(), 1, sizeof(FlatParticle) * LIVE);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), sizeof(FlatParticle) * LIVE);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * LIVE);
    state.SetBytesProcessed(i64(state.iterations()) * i64(sizeof(FlatParticle)) * LIVE);
}
BENCHMARK(BM_IntegrateMemcpyFloor);

void BM_IntegrateEmitterTurbulence(benchmark::State& state)
{
    EmitterSetup setup(LIVE, true);
    for (auto _ : state)
    {
        setup.emitter->integrateParticles(DT);
        benchmark::DoNotOptimize(setup.emitter->getParticles().data());
    }
    state.SetItemsProcessed(i64(state.iterations()) * LIVE);
}
BENCHMARK(BM_IntegrateEmitterTurbulence);

// The turbulence field's three noise calls per particle, made bare on the same positions.
void BM_TurbulenceNoiseBare(benchmark::State& state)
{
    EmitterSetup setup(LIVE, false);
    const FastNoise noise;
    const f32 scale = 10.0f;
    const f32 frequency = 1.0f;
    const TArray<Particle>& particles = setup.emitter->getParticles();
    for (auto _ : state)
    {
        f32 sum = 0.0f;
        for (const Particle& p : particles)
        {
            const f32 x = p.position.x * scale;
            const f32 y = p.position.y * scale;
            const f32 z = p.position.z * scale;
            const f32 t = p.age * frequency;
            sum += noise.noise(x, t + y, z) + noise.noise(y, t + z, x) + noise.noise(z, t + x, y);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(i64(state.iterations()) * LIVE);
}
BENCHMARK(BM_TurbulenceNoiseBare);

// Spawning: every draw goes through rand() and is counted, so that the reference makes exactly as
// many bare calls.
u64 s_draws = 0;
int countingRand()
{
    ++s_draws;
    return std::rand();
}

ParticleDefinition shape(i64 type)
{
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.emitterType = i32(type);
    d.particleLocation = ParticleDefinition::LOCATION_VOLUME;
    d.minRadius = 0.5f;
    d.maxRadius = 1.0f;
    d.initialPos[0] = Vector3(-1.0f, 0.0f, -1.0f);
    d.initialPos[1] = Vector3(1.0f, 2.0f, 1.0f);
    return d;
}

// Draws per spawned particle for a shape, counted once.
f64 drawsPerParticle(const ParticleDefinition& d)
{
    std::vector<Particle> particles(SPAWNED);
    std::srand(3);
    s_draws = 0;
    const Particle::RandomSource before = Particle::setRandomSource(&countingRand);
    Particle::initialize(particles.data(), SPAWNED, d, Transform::getIdentity());
    Particle::setRandomSource(before);
    return f64(s_draws) / SPAWNED;
}

void BM_SpawnShape(benchmark::State& state)
{
    const ParticleDefinition d = shape(state.range(0));
    std::vector<Particle> particles(SPAWNED);
    std::srand(3);
    for (auto _ : state)
    {
        Particle::initialize(particles.data(), SPAWNED, d, Transform::getIdentity());
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(i64(state.iterations()) * SPAWNED);
    state.counters["draws_per_particle"] = drawsPerParticle(d);
}
BENCHMARK(BM_SpawnShape)->DenseRange(0, 4)->ArgName("shape");

// The same number of rand() calls as the shape's spawning, bare.
void BM_SpawnBareRand(benchmark::State& state)
{
    const ParticleDefinition d = shape(state.range(0));
    const u64 calls = u64(drawsPerParticle(d) * SPAWNED + 0.5);
    std::srand(3);
    for (auto _ : state)
    {
        int sum = 0;
        for (u64 i = 0; i < calls; ++i)
            sum += std::rand();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(i64(state.iterations()) * SPAWNED);
    state.counters["rand_calls"] = f64(calls);
}
BENCHMARK(BM_SpawnBareRand)->DenseRange(0, 4)->ArgName("shape");

// The vertex fill of a full batch: 16,384 particles, 2,621,440 bytes; argument 1 aligns the quads
// with the velocity.
void BM_VertexFill(benchmark::State& state)
{
    ParticleDefinition d = longLived();
    d.velocityAligned = state.range(0) != 0;
    std::vector<Particle> particles(BATCH);
    std::srand(5);
    Particle::initialize(particles.data(), BATCH, d, Transform::getIdentity());
    std::vector<ParticleVertex> vertices(size_t(BATCH) * ParticleBuffer::VERTICES_PER_PARTICLE);
    const Matrix4 view = Matrix4::getIdentity();
    for (auto _ : state)
    {
        ParticleBuffer::fillVertices(particles.data(), BATCH, d, view, vertices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * BATCH);
    state.SetBytesProcessed(i64(state.iterations()) * i64(vertices.size() * sizeof(ParticleVertex)));
}
BENCHMARK(BM_VertexFill)->Arg(0)->Arg(1)->ArgName("velocityAligned");

void BM_VertexFillMemcpy(benchmark::State& state)
{
    const size_t bytes = size_t(BATCH) * ParticleBuffer::VERTICES_PER_PARTICLE * sizeof(ParticleVertex);
    std::vector<u8> from(bytes, 1);
    std::vector<u8> to(bytes);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * BATCH);
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes));
}
BENCHMARK(BM_VertexFillMemcpy);

// One 60 fps frame of 10,000 live particles under gravity, a turbulence field and a ground plane:
// the integration and the vertex fill (the GL upload and draw are the driver's). Particles
// restart at the end of their lives, so the count stays.
void BM_FrameTenThousand(benchmark::State& state)
{
    ParticleDefinition d = longLived();
    d.lifeSpan[0] = 1.0f;
    d.lifeSpan[1] = 3.0f;
    d.particleEolBehavior = ParticleDefinition::EOL_RESTART;
    d.initialSpeed[0] = 1.0f;
    d.initialSpeed[1] = 3.0f;
    EmitterSetup setup(FRAME_LIVE, true, d);
    ForceField* gravity = new ForceField();
    gravity->force = Vector3(0.0f, -9.8f, 0.0f);
    setup.system->addField(gravity);
    std::vector<ParticleVertex> vertices(size_t(FRAME_LIVE) * ParticleBuffer::VERTICES_PER_PARTICLE);
    const Matrix4 view = Matrix4::getIdentity();
    for (auto _ : state)
    {
        setup.emitter->integrateParticles(DT);
        const TArray<Particle>& particles = setup.emitter->getParticles();
        ParticleBuffer::fillVertices(particles.data(), particles.count(), d, view, vertices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * FRAME_LIVE);
    state.counters["live"] = f64(setup.emitter->getParticles().count());
}
BENCHMARK(BM_FrameTenThousand)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace ZORBEL::bench
