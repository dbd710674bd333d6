#pragma once

#include "core/RTTI.h"
#include "core/TArray.h"
#include "engine/particles/ParticleDefinition.h"
#include "engine/resources/ResourceHandle.h"
#include "engine/scene/SGTransform.h"
#include "math/Vector4.h"

namespace ZORBEL
{
class Camera;
class Material;
class ParticleSystemResource;
class RenderView;

// The scene node that runs one particle system: it emits at the system's rate, moves the
// particles under the system's fields and colliders, keeps its bounds around them and queues
// one draw of them per render. Constructed inactive; setParticleSystem activates it.
class SGParticleEmitter : public SGTransform
{
    ZORBEL_RTTI(SGParticleEmitter, SGTransform)

public:
    static constexpr u32 INITIAL_CAPACITY = 1024;

    SGParticleEmitter();
    ~SGParticleEmitter() override;

    void setParticleSystem(const ResourceHandle& system);
    const ResourceHandle& getParticleSystem() const { return m_particleSystem; }
    // The loaded system (loading it when needed), or null.
    ParticleSystemResource* getSystem() const;
    // The system's material; null without one.
    Material* getMaterial() const;
    // The system's definition, or the defaults while none is loaded.
    const ParticleDefinition& getDefinition() const;
    const TArray<Particle>& getParticles() const { return m_particles; }
    TArray<Particle>& getParticles() { return m_particles; }

    void setEmitRate(f32 rate)
    {
        m_emitRate = rate;
        m_emitRateSet = true;
    }
    f32 getEmitRate() const { return m_emitRateSet ? m_emitRate : getDefinition().emitRate; }
    void setTimeScale(f32 scale) { m_timeScale = scale; }
    f32 getTimeScale() const { return m_timeScale; }
    void setColor(const Vector4& color) { m_color = color; }
    const Vector4& getColor() const { return m_color; }
    f32 getAge() const { return m_age; }
    u32 getNumEmitted() const { return m_numEmitted; }

    // Restarts emission timing: the next update emits the start burst again; live particles stay.
    void reset();

    // Render command 1: draws the particles through the system's buffer.
    void draw(const Camera* camera);

    // Appends count new particles spawned from def. False when the array cannot hold them
    // (its count would overflow or memory runs out): nothing is emitted then.
    bool emitParticles(u32 count, const ParticleDefinition& def);
    void integrateParticles(f32 dt);

    // Whether the particles switch of the enable manager is on (on without the service).
    static bool isParticlesEnabled();
    // The sort depth of bounds with the centre at view-space z: along the view direction, past
    // the near side of the bounds, over the far distance, in [0, 1].
    static f32 sortDepth(f32 viewZ, f32 radius, f32 zFar);

protected:
    void internalUpdate(u32 flags) override;
    void internalRender(RenderView* view, u32 flags) override;

private:
    TArray<Particle> m_particles;
    ResourceHandle m_particleSystem;
    f32 m_age = 0.0f;
    f32 m_timeScale = 1.0f;
    f32 m_emitRate = 0.0f;
    bool m_emitRateSet = false;
    f32 m_emitAccumulator = 0.0f;
    u32 m_numEmitted = 0;
    Vector4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
    // The start burst is owed once after construction and after each reset: a clock that does
    // not advance must not emit it again every frame.
    bool m_burstPending = true;
    // An emission that could not be stored is logged once per emitter.
    bool m_growthFailureLogged = false;
};
} // namespace ZORBEL
