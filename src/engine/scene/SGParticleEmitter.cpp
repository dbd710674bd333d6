#include "engine/scene/SGParticleEmitter.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleFields.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/render/RenderCommands.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "graphics/Camera.h"
#include "graphics/EnableManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ZORBEL
{
namespace
{
// Particles per batch while fields run: 10 KiB of records and 1.5 KiB of forces, well inside the
// first-level cache.
constexpr u32 INTEGRATION_BATCH = 128;
// How many records ahead of the walk (below it: the walk runs backwards) are requested from memory:
// the stream alone leaves the loop waiting on memory.
constexpr u32 PREFETCH_AHEAD = 16;
constexpr uintptr_t CACHE_LINE = 64;
static_assert(sizeof(Particle) <= 2 * CACHE_LINE);

// g++ packs the x and y of the vector arithmetic into vector registers and shuffles them back for
// every particle, which costs more than it saves (about a fifth of the loop): plain scalar code.
#if defined(__GNUC__) && !defined(__clang__)
#define ZORBEL_SCALAR_LOOP __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define ZORBEL_SCALAR_LOOP
#endif

// How the colliders run: none, a single plane tested inline (the usual ground), or each collider's
// own call per particle.
enum ECollision : u32
{
    COLLISION_NONE = 0,
    COLLISION_ONE_PLANE = 1,
    COLLISION_ANY = 2,
};

// One integration: its inputs, and the bounds and live count the walk leaves.
struct Walk
{
    Particle* particles = nullptr;
    const ParticleDefinition* def = nullptr;
    ParticleField* const* fields = nullptr;
    u32 fieldCount = 0;
    ParticleCollider* const* colliders = nullptr;
    u32 colliderCount = 0;
    // The single plane of COLLISION_ONE_PLANE.
    const PlaneCollider* plane = nullptr;
    f32 dt = 0.0f;
    f32 lo[3] = {0.0f, 0.0f, 0.0f};
    f32 hi[3] = {0.0f, 0.0f, 0.0f};
    u32 live = 0;
};

// Requests the two cache lines that hold the record ahead records below p. Addresses, not
// pointers: the request never reads and may reach below the array.
inline void prefetchBelow(const Particle* p, u32 ahead)
{
    const uintptr_t below = reinterpret_cast<uintptr_t>(p) - uintptr_t(ahead) * sizeof(Particle);
    __builtin_prefetch(reinterpret_cast<const void*>(below), 1);
    __builtin_prefetch(reinterpret_cast<const void*>(below + CACHE_LINE), 1);
}

// The sprite frame after dt of animation.
f32 advanceFrame(f32 frame, const ParticleDefinition& def, f32 dt)
{
    frame += dt * def.frameRate;
    const f32 frames = f32(def.numFrames);
    if (!def.frameLoop)
        return frame < frames - 1.0f ? frame : frames - 1.0f;
    if (def.numFrames == 0 || !std::isfinite(frame))
        return 0.0f;
    if (frame > frames)
    {
        // What subtracting the frame count while the frame exceeds it leaves, in one step.
        const f32 wrapped = std::fmod(frame, frames);
        frame = wrapped > 0.0f ? wrapped : frames;
    }
    return frame;
}

// Ages p by dt under END_OF_LIFE, the definition's behaviour (every behaviour without a rule of its
// own acts as EOL_LIVE_ON), and with ANIMATE (a frame rate above 0) advances its sprite frame.
// False when p is dead.
template <i32 END_OF_LIFE, bool ANIMATE>
inline bool ageParticle(Particle& p, const ParticleDefinition& def, f32 dt)
{
    p.age += dt * p.ageDirection;
    if constexpr (END_OF_LIFE == ParticleDefinition::EOL_PING_PONG)
    {
        if (p.ageDirection > 0.0f)
        {
            if (p.age > p.lifeSpan)
            {
                p.age = p.lifeSpan;
                p.ageDirection = -1.0f;
            }
        }
        else if (p.age < 0.0f)
        {
            p.age = 0.0f;
            p.ageDirection = 1.0f;
        }
    }
    else
    {
        if constexpr (END_OF_LIFE == ParticleDefinition::EOL_DIE)
        {
            if (p.age > p.lifeSpan)
                p.age = Particle::DEAD_AGE;
        }
        else if constexpr (END_OF_LIFE == ParticleDefinition::EOL_RESTART)
        {
            if (p.age > p.lifeSpan)
                p.age = 0.0f;
        }
        if (p.age < 0.0f)
            p.age = 0.0f;
        p.ageDirection = 1.0f;
    }
    if (p.isDead())
        return false;
    if constexpr (ANIMATE)
        p.frame = advanceFrame(p.frame, def, dt);
    return true;
}

// The half-step integration of a live particle under force, then the colliders in order. plane is
// the single plane's own, held by the caller where stores into particles cannot reach it.
template <u32 COLLISION>
inline void moveParticle(Particle& p, const Vector3& force, f32 dt, const Plane& plane, const Walk& walk)
{
    const Vector3 a = (force + p.velocity * p.negativeDrag) * p.inverseMass;
    const Vector3 dv = a * dt;
    p.previousPosition = p.position;
    p.position += (p.velocity + dv * 0.5f) * dt;
    p.velocity += dv;
    if constexpr (COLLISION == COLLISION_ONE_PLANE)
    {
        const f32 d = plane.distance(p.position);
        if (d < 0.0f)
            walk.plane->collideBehind(&p, d);
    }
    else if constexpr (COLLISION == COLLISION_ANY)
    {
        for (u32 c = 0; c < walk.colliderCount; ++c)
        {
            if (!p.isDead())
                walk.colliders[c]->collideParticle(&p, dt);
        }
    }
}

// The bounds and live count of a walk, in locals of the loop so that stores into the particles
// cannot alias them.
struct Running
{
    f32 loX, loY, loZ, hiX, hiY, hiZ;
    u32 live;
};

// A live, finite particle i widens the bounds; any other is removed by moving the last live one
// into its place (one the walk has already done, as it runs from the end).
inline void keepOrRemove(Particle* particles, u32 i, Running& r)
{
    const Particle& p = particles[i];
    // The last guard: a particle the arithmetic broke (a zero mass) is dropped, so no NaN reaches
    // the bounds, the sort key or a vertex. x * 0 is 0 exactly when x is finite.
    const f32 x = p.position.x;
    const f32 y = p.position.y;
    const f32 z = p.position.z;
    const f32 zero = (x * 0.0f + y * 0.0f) + (z * 0.0f + p.velocity.x * 0.0f) +
                     (p.velocity.y * 0.0f + p.velocity.z * 0.0f);
    if (!p.isDead() && zero == 0.0f)
    {
        r.loX = std::min(r.loX, x);
        r.loY = std::min(r.loY, y);
        r.loZ = std::min(r.loZ, z);
        r.hiX = std::max(r.hiX, x);
        r.hiY = std::max(r.hiY, y);
        r.hiZ = std::max(r.hiZ, z);
    }
    else
    {
        const u32 last = --r.live;
        if (i != last)
            particles[i] = particles[last];
    }
}

// Steps every particle of the walk from the last to the first. Without fields each record is
// aged, moved, collided, checked and counted in one visit. With fields the walk runs in batches
// from the end: ages, then each field once over the batch (one call per field and batch), then
// the rest in one backwards pass; a particle swapped into a hole is always one already done, so
// the array ends as the one-visit walk would leave it.
template <i32 END_OF_LIFE, bool ANIMATE, u32 COLLISION> ZORBEL_SCALAR_LOOP void walkParticles(Walk& walk)
{
    Particle* const particles = walk.particles;
    const ParticleDefinition& def = *walk.def;
    const f32 dt = walk.dt;
    const Plane plane = walk.plane ? walk.plane->getPlane() : Plane();
    Running r{walk.lo[0], walk.lo[1], walk.lo[2], walk.hi[0], walk.hi[1], walk.hi[2], walk.live};
    const u32 count = walk.live;
    if (walk.fieldCount == 0)
    {
        const Vector3 none(0.0f, 0.0f, 0.0f);
        u32 i = count;
        while (i-- > 0)
        {
            Particle& p = particles[i];
            prefetchBelow(&p, PREFETCH_AHEAD);
            if (ageParticle<END_OF_LIFE, ANIMATE>(p, def, dt))
                moveParticle<COLLISION>(p, none, dt, plane, walk);
            keepOrRemove(particles, i, r);
        }
    }
    else
    {
        Vector3 forces[INTEGRATION_BATCH];
        u32 end = count;
        while (end > 0)
        {
            const u32 begin = end > INTEGRATION_BATCH ? end - INTEGRATION_BATCH : 0;
            Particle* batch = particles + begin;
            const u32 size = end - begin;
            u32 k = size;
            while (k-- > 0)
            {
                ageParticle<END_OF_LIFE, ANIMATE>(batch[k], def, dt);
                forces[k] = Vector3(0.0f, 0.0f, 0.0f);
            }
            for (u32 f = 0; f < walk.fieldCount; ++f)
                walk.fields[f]->addForces(batch, size, dt, forces);
            u32 i = end;
            while (i-- > begin)
            {
                Particle& p = particles[i];
                // The batch below this one (the next one walked) is requested while this one
                // finishes: spread over this longer pass, the requests do not queue up behind
                // each other as they would in the short age pass.
                if (begin > 0)
                    prefetchBelow(&p, INTEGRATION_BATCH);
                if (!p.isDead())
                    moveParticle<COLLISION>(p, forces[i - begin], dt, plane, walk);
                keepOrRemove(particles, i, r);
            }
            end = begin;
        }
    }
    walk.lo[0] = r.loX;
    walk.lo[1] = r.loY;
    walk.lo[2] = r.loZ;
    walk.hi[0] = r.hiX;
    walk.hi[1] = r.hiY;
    walk.hi[2] = r.hiZ;
    walk.live = r.live;
}

// The walk specialised on the settings that are constant for it.
template <i32 END_OF_LIFE, bool ANIMATE> void walkByCollision(Walk& walk, u32 collision)
{
    switch (collision)
    {
    case COLLISION_NONE:
        walkParticles<END_OF_LIFE, ANIMATE, COLLISION_NONE>(walk);
        break;
    case COLLISION_ONE_PLANE:
        walkParticles<END_OF_LIFE, ANIMATE, COLLISION_ONE_PLANE>(walk);
        break;
    default:
        walkParticles<END_OF_LIFE, ANIMATE, COLLISION_ANY>(walk);
        break;
    }
}

template <i32 END_OF_LIFE> void walkByAnimation(Walk& walk, bool animate, u32 collision)
{
    if (animate)
        walkByCollision<END_OF_LIFE, true>(walk, collision);
    else
        walkByCollision<END_OF_LIFE, false>(walk, collision);
}
} // namespace

SGParticleEmitter::SGParticleEmitter()
{
    setActive(false);
    m_particles.reserve(INITIAL_CAPACITY, false);
}

SGParticleEmitter::~SGParticleEmitter() = default;

void SGParticleEmitter::setParticleSystem(const ResourceHandle& system)
{
    m_particleSystem = system;
    setActive(true);
}

ParticleSystemResource* SGParticleEmitter::getSystem() const
{
    return m_particleSystem.getResource<ParticleSystemResource>();
}

Material* SGParticleEmitter::getMaterial() const
{
    ParticleSystemResource* system = getSystem();
    return system ? &system->material : nullptr;
}

const ParticleDefinition& SGParticleEmitter::getDefinition() const
{
    const ParticleSystemResource* system = getSystem();
    return system ? system->definition : ParticleDefinition::DEFAULT;
}

void SGParticleEmitter::reset()
{
    m_age = 0.0f;
    m_burstPending = true;
}

bool SGParticleEmitter::isParticlesEnabled()
{
    const EnableManager* switches = Locator::find<EnableManager>();
    return !switches || switches->isEnabled(EnableManager::SWITCH_PARTICLES);
}

f32 SGParticleEmitter::sortDepth(f32 viewZ, f32 radius, f32 zFar)
{
    // In front of the camera view-space z is negative: the distance runs along -z.
    const f32 near = -viewZ - radius;
    if (!(near > 0.0f) || !(zFar > 0.0f))
        return 0.0f;
    const f32 depth = near / zFar;
    return depth < 1.0f ? depth : 1.0f;
}

void SGParticleEmitter::draw(const Camera* camera)
{
    if (!isParticlesEnabled())
        return;
    Resource* resource = m_particleSystem.peek();
    if (!resource || resource->getStatus() != Resource::STATUS_LOADED)
        return;
    ParticleSystemResource* system = m_particleSystem.getResource<ParticleSystemResource>();
    if (!system || !system->getBuffer())
        return;
    ParticleDrawInput input;
    input.particles = m_particles.data();
    input.count = m_particles.count();
    input.definition = &system->definition;
    input.material = &system->material;
    input.emitterWorld = getWorldTransform().getMatrix();
    input.color = m_color;
    RenderManager* manager = Locator::find<RenderManager>();
    input.lights = manager ? &manager->getLights() : nullptr;
    system->getBuffer()->draw(camera, input);
}

bool SGParticleEmitter::emitParticles(u32 count, const ParticleDefinition& def)
{
    if (!isParticlesEnabled() || count == 0)
        return count == 0;
    const u32 live = m_particles.count();
    if (count > 0xFFFFFFFFu - live)
    {
        if (!m_growthFailureLogged)
            Log::error("SGParticleEmitter '%s': %u more particles overflow the count", getName().c_str(),
                       count);
        m_growthFailureLogged = true;
        return false;
    }
    const u32 total = live + count;
    if (total > m_particles.capacity())
    {
        // Doubling keeps a steady emission from growing the array every frame.
        const u32 doubled = m_particles.capacity() > 0x7FFFFFFFu ? 0xFFFFFFFFu : m_particles.capacity() * 2;
        const u32 wanted = total > doubled ? total : doubled;
        const u64 bytes = u64(wanted) * sizeof(Particle);
        if (bytes < (u64(1) << 40))
            m_particles.reserve(wanted, true);
        if (m_particles.capacity() < total)
        {
            m_particles.setCount(live);
            if (!m_growthFailureLogged)
                Log::error("SGParticleEmitter '%s': no memory for %u particles", getName().c_str(), total);
            m_growthFailureLogged = true;
            return false;
        }
    }
    m_particles.setCount(total);
    const Transform& spawn = def.worldSpace ? getLocalTransform() : Transform::getIdentity();
    Particle::initialize(m_particles.data() + live, count, def, spawn);
    m_numEmitted += count;
    return true;
}

void SGParticleEmitter::integrateParticles(f32 dt)
{
    if (!isParticlesEnabled())
        return;
    Resource* resource = m_particleSystem.peek();
    if (!resource || resource->getStatus() != Resource::STATUS_LOADED)
        return;
    ParticleSystemResource* system = static_cast<ParticleSystemResource*>(resource);
    const ParticleDefinition& def = system->definition;
    const TArray<ParticleField*>& fields = system->getFields();
    const TArray<ParticleCollider*>& colliders = system->getColliders();

    const Matrix4 world = getWorldTransform().getMatrix();
    AABBox bounds = AABBox::getEmpty();
    for (ParticleField* field : fields)
        field->update(world);

    Walk walk;
    walk.particles = m_particles.data();
    walk.def = &def;
    walk.fields = fields.data();
    walk.fieldCount = fields.count();
    walk.colliders = colliders.data();
    walk.colliderCount = colliders.count();
    walk.dt = std::fabs(dt);
    walk.lo[0] = bounds.min.x;
    walk.lo[1] = bounds.min.y;
    walk.lo[2] = bounds.min.z;
    walk.hi[0] = bounds.max.x;
    walk.hi[1] = bounds.max.y;
    walk.hi[2] = bounds.max.z;
    walk.live = m_particles.count();
    u32 collision = COLLISION_ANY;
    if (colliders.count() == 0)
        collision = COLLISION_NONE;
    else if (colliders.count() == 1 && colliders[0]->getType() == ParticleCollider::TYPE_PLANE)
    {
        collision = COLLISION_ONE_PLANE;
        walk.plane = static_cast<const PlaneCollider*>(colliders[0]);
    }
    const bool animate = def.frameRate > 0.0f;
    switch (def.particleEolBehavior)
    {
    case ParticleDefinition::EOL_DIE:
        walkByAnimation<ParticleDefinition::EOL_DIE>(walk, animate, collision);
        break;
    case ParticleDefinition::EOL_RESTART:
        walkByAnimation<ParticleDefinition::EOL_RESTART>(walk, animate, collision);
        break;
    case ParticleDefinition::EOL_PING_PONG:
        walkByAnimation<ParticleDefinition::EOL_PING_PONG>(walk, animate, collision);
        break;
    default:
        walkByAnimation<ParticleDefinition::EOL_LIVE_ON>(walk, animate, collision);
        break;
    }
    m_particles.setCount(walk.live);
    bounds = AABBox(Vector3(walk.lo[0], walk.lo[1], walk.lo[2]), Vector3(walk.hi[0], walk.hi[1], walk.hi[2]));
    // World-space particles are held in world coordinates; the node's bounds are in its own
    // space, so they are carried back through the inverse of its world matrix.
    if (def.worldSpace && !bounds.isEmpty())
    {
        Matrix4 inverse;
        if (world.getInverse(inverse))
            bounds = bounds.transformed(inverse);
    }
    setLocalBounds(bounds);
}

void SGParticleEmitter::internalUpdate(u32 flags)
{
    if (!isParticlesEnabled())
        return;
    if (isActive())
    {
        const ParticleDefinition& def = getDefinition();
        // The live count stays within what the system's buffer holds, whatever counts its file
        // gives: a start burst of millions would otherwise size the array from the file alone.
        const u32 limit = ParticleSystemResource::capacityFor(def.maxParticles);
        if (m_burstPending)
        {
            m_burstPending = false;
            const u32 room = m_particles.count() < limit ? limit - m_particles.count() : 0;
            const u32 burst = def.initialNumParticles < room ? def.initialNumParticles : room;
            if (burst != 0)
                emitParticles(burst, def);
        }
        const f32 dt = m_timeScale * GlobalTime::getFrameSeconds();
        m_age += dt;
        if (def.emitTime == 0.0f || m_age < def.emitTime)
        {
            m_emitAccumulator += dt * (m_emitRateSet ? m_emitRate : def.emitRate);
            if (m_emitAccumulator >= 1.0f)
            {
                const u32 live = m_particles.count();
                const u32 allowed = live < limit ? limit - live : 0;
                // Compared as floats first: a conversion of an infinite or huge accumulator
                // would be undefined.
                const u32 n = m_emitAccumulator >= f32(allowed) ? allowed : u32(m_emitAccumulator);
                if (n != 0 && emitParticles(n, def))
                    m_emitAccumulator -= f32(n);
            }
        }
        integrateParticles(dt);
    }
    SGTransform::internalUpdate(flags);
}

void SGParticleEmitter::internalRender(RenderView* view, u32 flags)
{
    Camera* camera = view ? view->getCamera() : nullptr;
    if (isParticlesEnabled() && isVisible() && camera && m_particles.count() > 0)
    {
        const AABBox& bounds = getWorldBounds();
        const Vector3 extents = bounds.getExtents();
        f32 radius = extents.x > extents.y ? extents.x : extents.y;
        radius = radius > extents.z ? radius : extents.z;
        RenderManager* manager = Locator::find<RenderManager>();
        RenderDispatcher* dispatcher = manager ? manager->getDispatcher() : nullptr;
        // Bounds without extent leave nothing to draw: the command is not submitted.
        if (dispatcher && radius > 0.0f && std::isfinite(radius))
        {
            RenderDispatcher::CommandBuffer commands = dispatcher->beginCommands();
            if (DrawParticleSystemState* state = commands.add<DrawParticleSystemState>())
            {
                state->emitter = this;
                state->camera = camera;
                const f32 z = camera->getViewMatrix().applyTransform(bounds.getCenter()).z;
                const f32 depth = sortDepth(z, radius, camera->getZFar());
                ParticleSystemResource* system = getSystem();
                dispatcher->submit(RenderDispatcher::makeSortKey(system ? &system->material : nullptr, depth),
                                   commands);
            }
        }
    }
    SGTransform::internalRender(view, flags);
}
} // namespace ZORBEL
