#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class LEnvironment;

// What the story player calls in the layers above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them.
struct PlayerHooks
{
    // Binds the platform modules and the story layer into every Lua environment a story
    // application creates; unset, a story sees the engine's modules only.
    void (*registerLuaModules)(LEnvironment* environment) = nullptr;

    static constexpr u32 COUNT = 1;
    u32 countSet() const { return registerLuaModules ? 1u : 0u; }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force, read and written on the engine's thread.
    static PlayerHooks& registered()
    {
        static PlayerHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(PlayerHooks) == PlayerHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
