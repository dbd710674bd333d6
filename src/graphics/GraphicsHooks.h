#pragma once

#include "core/Types.h"

#include <atomic>

namespace ZORBEL
{
// What the graphics layer calls in the layers above it. The composition library sets them
// (registerEngineLayers) and zorbel_shutdown clears them. Without them a device keeps its draw
// counters but does not publish them.
struct GraphicsHooks
{
    // Publishes one of a device's counters as a named statistic ("graphics::numDrawCalls", ...)
    // and answers the statistic, which destroyStatistic deletes.
    void* (*createStatistic)(const char* name, const std::atomic<int>* counter) = nullptr;
    void (*destroyStatistic)(void* statistic) = nullptr;

    static constexpr u32 COUNT = 2;
    u32 countSet() const { return (createStatistic ? 1u : 0u) + (destroyStatistic ? 1u : 0u); }
    bool isComplete() const { return countSet() == COUNT; }

    // The hooks in force, read and written on the engine's thread.
    static GraphicsHooks& registered()
    {
        static GraphicsHooks s_registered;
        return s_registered;
    }
};
// A hook added to the struct must be counted in countSet.
static_assert(sizeof(GraphicsHooks) == GraphicsHooks::COUNT * sizeof(void (*)()));
} // namespace ZORBEL
