#pragma once

#include "engine/particles/ParticleDefinition.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/resources/ResourceHandle.h"
#include "core/RTTI.h"

#include <vector>

namespace ZORBEL::test
{
// Replaces the particles' generator with a scripted sequence of raw rand() values for its
// lifetime; the sequence repeats when it runs out, and every draw is counted.
class ScriptedRandom
{
public:
    explicit ScriptedRandom(std::vector<int> values)
    {
        s_values = std::move(values);
        s_next = 0;
        s_draws = 0;
        m_before = Particle::setRandomSource(&next);
    }
    ~ScriptedRandom() { Particle::setRandomSource(m_before); }
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;

    static u32 draws() { return s_draws; }
    // The raw value that scales to u.
    static int raw(f32 u) { return int(f64(u) * 2147483648.0); }

private:
    static int next()
    {
        ++s_draws;
        const int value = s_values.empty() ? 0 : s_values[s_next % s_values.size()];
        ++s_next;
        return value;
    }

    Particle::RandomSource m_before;
    static inline std::vector<int> s_values;
    static inline size_t s_next = 0;
    static inline u32 s_draws = 0;
};

// A particle system set up by the test and handed out as a loaded resource, without a file.
inline ResourceHandle makeLoadedSystem(ParticleSystemResource*& out)
{
    out = new ParticleSystemResource();
    out->setStatus(Resource::STATUS_LOADED);
    return ResourceHandle(out, hashstr("test:particles.lua"), ParticleSystemResource::_RTTI()->hash);
}
} // namespace ZORBEL::test
