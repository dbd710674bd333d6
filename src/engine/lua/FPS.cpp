/*
 * Tracks frame times: each call's gap from the previous call is the raw value, and a period's
 * frames become the averages once their total time reaches the period length.
 */
#include "engine/lua/FPS.h"

#include "core/Time.h"

#include <algorithm>

namespace ZORBEL
{
void FPS::sample()
{
    sample(static_cast<f32>(Time::now() / 1000));
}

void FPS::sample(f32 nowMs)
{
    if (!m_started)
    {
        m_started = true;
        m_previousMs = nowMs;
        return;
    }
    // Example: 50 frames totalling 1000 ms give 50 fps and 20 ms. The cast truncates, so 999.9 ms
    // waits one more frame, and min and max restart from this frame.
    if (static_cast<u32>(m_accumulatedMs) >= m_periodMs && m_frameCount != 0)
    {
        m_averageFps = static_cast<f32>(m_frameCount) * 1000.0f / m_accumulatedMs;
        m_averageMs = m_accumulatedMs / static_cast<f32>(m_frameCount);
        m_frameCount = 0;
        m_accumulatedMs = 0.0f;
        m_minMs = m_minFps = 1e10f;
        m_maxMs = m_maxFps = -1e10f;
    }
    m_rawMs = nowMs - m_previousMs;
    m_rawFps = m_rawMs > 0.0f ? 1000.0f / m_rawMs : 0.0f;
    m_minFps = std::min(m_minFps, m_rawFps);
    m_maxFps = std::max(m_maxFps, m_rawFps);
    m_minMs = std::min(m_minMs, m_rawMs);
    m_maxMs = std::max(m_maxMs, m_rawMs);
    m_accumulatedMs += m_rawMs;
    ++m_frameCount;
    m_previousMs = nowMs;
}
} // namespace ZORBEL
