#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class PlatformAudioDriver;

// What the mixer calls in the layers above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them.
struct AudioHooks
{
    // A new output driver for the mixer, which owns it; null when none can be made. Unset, the
    // mixer renders through a headless driver that plays only what its owner pulls.
    PlatformAudioDriver* (*createDriver)() = nullptr;

    static constexpr u32 COUNT = 1;
    u32 countSet() const { return createDriver ? 1u : 0u; }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force; set before the engine starts.
    static AudioHooks& registered()
    {
        static AudioHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(AudioHooks) == AudioHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
