#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// The application's frame-rate sampler: the last frame's time and rate, and the average,
// minimum and maximum of the last full period.
class FPS
{
public:
    static constexpr u32 DEFAULT_PERIOD_MS = 1000;

    // One frame: now is the clock in milliseconds.
    void sample(f32 nowMs);
    // The same with the system clock.
    void sample();

    f32 getRawMs() const { return m_rawMs; }
    f32 getRawFps() const { return m_rawFps; }
    f32 getAverageFps() const { return m_averageFps; }
    f32 getAverageMs() const { return m_averageMs; }
    f32 getMinFps() const { return m_minFps; }
    f32 getMaxFps() const { return m_maxFps; }
    f32 getMinMs() const { return m_minMs; }
    f32 getMaxMs() const { return m_maxMs; }

    void setPeriod(u32 ms) { m_periodMs = ms; }

private:
    bool m_started = false;
    f32 m_previousMs = 0.0f;
    f32 m_accumulatedMs = 0.0f;
    u32 m_frameCount = 0;
    u32 m_periodMs = DEFAULT_PERIOD_MS;
    f32 m_rawMs = 0.0f;
    f32 m_rawFps = 0.0f;
    f32 m_averageFps = 0.0f;
    f32 m_averageMs = 0.0f;
    // Zero, not extreme, until the first period ends: scripts show them from the first frame.
    f32 m_minFps = 0.0f;
    f32 m_maxFps = 0.0f;
    f32 m_minMs = 0.0f;
    f32 m_maxMs = 0.0f;
};
} // namespace ZORBEL
