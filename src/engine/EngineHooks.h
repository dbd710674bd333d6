#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class Camera;
class ParticleSystemResource;
class SGParticleEmitter;

// What the engine calls in the layers above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them.
struct EngineHooks
{
    // Creates the engine's services in their fixed order (EngineLocator::initialize). devices is
    // false when the platform has no render or audio device, subdivision false without the
    // subdivision service. Unset, only the Locator is set up.
    void (*serviceList)(bool devices, bool subdivision) = nullptr;
    // Runs a particle file and reads its ParticleSystem table into the resource (the Lua
    // layer's reader); false when the file cannot be run or read. Unset, particle files fail.
    bool (*readParticleSystem)(ParticleSystemResource& resource, const char* path) = nullptr;
    // Render command 1: the emitter draws its particles for the camera. The render layer sits
    // below the emitters.
    void (*drawParticleEmitter)(SGParticleEmitter* emitter, const Camera* camera) = nullptr;

    static constexpr u32 COUNT = 3;
    u32 countSet() const
    {
        return (serviceList ? 1u : 0u) + (readParticleSystem ? 1u : 0u) + (drawParticleEmitter ? 1u : 0u);
    }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force: written before the engine starts and after it stops, read on its
    // threads (the "load" thread reads particle files).
    static EngineHooks& registered()
    {
        static EngineHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(EngineHooks) == EngineHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
