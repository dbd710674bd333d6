#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// What the engine calls in the layers above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them.
struct EngineHooks
{
    // Creates the engine's services in their fixed order (EngineLocator::initialize). devices is
    // false when the platform has no render or audio device, subdivision false without the
    // subdivision service. Unset, only the Locator is set up.
    void (*serviceList)(bool devices, bool subdivision) = nullptr;

    static constexpr u32 COUNT = 1;
    u32 countSet() const { return serviceList ? 1u : 0u; }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force, read and written on the engine's thread.
    static EngineHooks& registered()
    {
        static EngineHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(EngineHooks) == EngineHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
