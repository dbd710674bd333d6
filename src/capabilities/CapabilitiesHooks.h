#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class DeviceCapabilities;

// What the capabilities table calls in the layers above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them; an unset hook does nothing.
struct CapabilitiesHooks
{
    // Adds the graphics facts at DeviceCapabilities::parse (the render device's, which this
    // layer cannot name).
    void (*addGraphicsCapabilities)(DeviceCapabilities* table) = nullptr;

    static constexpr u32 COUNT = 1;
    u32 countSet() const { return addGraphicsCapabilities ? 1u : 0u; }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force, read and written on the engine's thread.
    static CapabilitiesHooks& registered()
    {
        static CapabilitiesHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(CapabilitiesHooks) == CapabilitiesHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
