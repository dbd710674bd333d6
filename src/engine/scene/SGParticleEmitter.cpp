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
// Particles per integration batch: 10 KiB of records, well inside the first-level cache.
constexpr u32 INTEGRATION_BATCH = 128;
constexpr uintptr_t CACHE_LINE = 64;
static_assert(sizeof(Particle) <= 2 * CACHE_LINE);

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

// Ages, sprite frames, forces and the half-step integration of size particles, walked backwards
// so that memory is read in one descending stream the prefetcher follows. END_OF_LIFE is the
// definition's behaviour, fixed per call (every behaviour without a rule of its own acts as
// EOL_LIVE_ON).
// With prefetchNext, the batch below this one in memory (the next one walked) is requested while
// this one computes: the stream alone leaves the loop waiting on memory at every batch. Addresses,
// not pointers, as the request never reads and may reach below the array.
template <i32 END_OF_LIFE>
void stepBatch(Particle* batch, u32 size, const ParticleDefinition& def, ParticleField* const* fields,
               u32 fieldCount, f32 dt, bool prefetchNext)
{
    const bool animateFrames = def.frameRate > 0.0f;
    u32 k = size;
    while (k-- > 0)
    {
        Particle& p = batch[k];
        if (prefetchNext)
        {
            // A record is at most 80 bytes: its first line and the next hold all of it that the
            // record above it does not start.
            const uintptr_t below = reinterpret_cast<uintptr_t>(&p) - INTEGRATION_BATCH * sizeof(Particle);
            __builtin_prefetch(reinterpret_cast<const void*>(below), 1);
            __builtin_prefetch(reinterpret_cast<const void*>(below + CACHE_LINE), 1);
        }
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
            continue;
        if (animateFrames)
            p.frame = advanceFrame(p.frame, def, dt);
        Vector3 force(0.0f, 0.0f, 0.0f);
        for (u32 f = 0; f < fieldCount; ++f)
            force += fields[f]->getForce(p, dt);
        const Vector3 a = (force + p.velocity * p.negativeDrag) * p.inverseMass;
        const Vector3 dv = a * dt;
        p.previousPosition = p.position;
        p.position += (p.velocity + dv * 0.5f) * dt;
        p.velocity += dv;
    }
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

    dt = std::fabs(dt);
    // Read once: stores into the particles could otherwise alias them for the compiler.
    const i32 endOfLife = def.particleEolBehavior;
    ParticleField* const* fieldList = fields.data();
    const u32 fieldCount = fields.count();
    f32 loX = bounds.min.x, loY = bounds.min.y, loZ = bounds.min.z;
    f32 hiX = bounds.max.x, hiY = bounds.max.y, hiZ = bounds.max.z;
    // Batches small enough to stay in the first-level cache: each stage runs over the whole batch
    // (one virtual collider call per batch, not per particle), then the last pass removes the
    // dead. Batches run from the end, and the last pass walks each batch backwards, so a particle
    // swapped into a hole is always one already done: the array ends as a walk from the last
    // particle to the first would leave it.
    // The array and its count in locals while the batches run: stores into the particles could
    // otherwise alias the array's own fields, which would then be read again for every particle.
    Particle* const particles = m_particles.data();
    u32 live = m_particles.count();
    u32 end = live;
    while (end > 0)
    {
        const u32 begin = end > INTEGRATION_BATCH ? end - INTEGRATION_BATCH : 0;
        Particle* batch = particles + begin;
        const u32 size = end - begin;
        switch (endOfLife)
        {
        case ParticleDefinition::EOL_DIE:
            stepBatch<ParticleDefinition::EOL_DIE>(batch, size, def, fieldList, fieldCount, dt, begin > 0);
            break;
        case ParticleDefinition::EOL_RESTART:
            stepBatch<ParticleDefinition::EOL_RESTART>(batch, size, def, fieldList, fieldCount, dt,
                                                       begin > 0);
            break;
        case ParticleDefinition::EOL_PING_PONG:
            stepBatch<ParticleDefinition::EOL_PING_PONG>(batch, size, def, fieldList, fieldCount, dt,
                                                         begin > 0);
            break;
        default:
            stepBatch<ParticleDefinition::EOL_LIVE_ON>(batch, size, def, fieldList, fieldCount, dt,
                                                       begin > 0);
            break;
        }
        for (const ParticleCollider* collider : colliders)
            collider->collideParticles(batch, size, dt);
        u32 i = end;
        while (i-- > begin)
        {
            Particle& p = particles[i];
            // The last guard: a particle the arithmetic broke (a zero mass) is dropped, so no NaN
            // reaches the bounds, the sort key or a vertex. x * 0 is 0 exactly when x is finite.
            const f32 x = p.position.x;
            const f32 y = p.position.y;
            const f32 z = p.position.z;
            const f32 zero = (x * 0.0f + y * 0.0f) + (z * 0.0f + p.velocity.x * 0.0f) +
                             (p.velocity.y * 0.0f + p.velocity.z * 0.0f);
            if (!p.isDead() && zero == 0.0f)
            {
                loX = std::min(loX, x);
                loY = std::min(loY, y);
                loZ = std::min(loZ, z);
                hiX = std::max(hiX, x);
                hiY = std::max(hiY, y);
                hiZ = std::max(hiZ, z);
            }
            else
            {
                const u32 last = --live;
                if (i != last)
                    particles[i] = particles[last];
            }
        }
        end = begin;
    }
    m_particles.setCount(live);
    bounds = AABBox(Vector3(loX, loY, loZ), Vector3(hiX, hiY, hiZ));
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
        if (m_burstPending)
        {
            m_burstPending = false;
            if (def.initialNumParticles != 0)
                emitParticles(def.initialNumParticles, def);
        }
        const f32 dt = m_timeScale * GlobalTime::getFrameSeconds();
        m_age += dt;
        if (def.emitTime == 0.0f || m_age < def.emitTime)
        {
            m_emitAccumulator += dt * (m_emitRateSet ? m_emitRate : def.emitRate);
            if (m_emitAccumulator >= 1.0f)
            {
                const u32 live = m_particles.count();
                u32 allowed = 0xFFFFFFFFu - live;
                if (def.maxParticles != 0)
                    allowed = live < def.maxParticles ? def.maxParticles - live : 0;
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
