#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class String;

// What the Lua layer calls in the story layer above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them.
struct LuaHooks
{
    // Starts a streamed story: the manifest, chunk 0 within limitSeconds, then the initialised
    // state. False when the story cannot start; unset, a streamed story does not start.
    bool (*streamedStart)(const String& manifestPath, f64 limitSeconds) = nullptr;
    // Runs first in every frame of the Lua application: the story layer's frame start.
    void (*frameBegin)() = nullptr;
    // Takes the non-empty segment name a script hands Scene.setActiveSegment; unset, the name
    // goes nowhere.
    void (*segmentName)(const String& name) = nullptr;

    static constexpr u32 COUNT = 3;
    u32 countSet() const
    {
        return (streamedStart ? 1u : 0u) + (frameBegin ? 1u : 0u) + (segmentName ? 1u : 0u);
    }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force, read and written on the engine's thread.
    static LuaHooks& registered()
    {
        static LuaHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(LuaHooks) == LuaHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
