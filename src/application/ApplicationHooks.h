#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// What the application calls in the layers above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them; an unset hook does nothing.
struct ApplicationHooks
{
    // "-luaprofile" turns the story layer's Lua profiler on, a reset of the settings off.
    void (*luaProfilerSwitch)(bool on) = nullptr;

    static constexpr u32 COUNT = 1;
    u32 countSet() const { return luaProfilerSwitch ? 1u : 0u; }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force, read and written on the engine's thread.
    static ApplicationHooks& registered()
    {
        static ApplicationHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(ApplicationHooks) == ApplicationHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
