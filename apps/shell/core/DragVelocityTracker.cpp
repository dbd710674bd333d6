/*
 * Samples are appended in time order to a deque that addSample prunes, and velocity reads the
 * first and last samples that lie inside the 100 ms window ending at the time it is given.
 */
#include "shell/core/DragVelocityTracker.h"

#include <algorithm>

namespace ZORBEL
{

void DragVelocityTracker::addSample(std::int64_t timeMs, double position)
{
    if (!m_samples.empty())
    {
        // Clamping keeps the deque sorted by time, which the first/last pick in velocity relies
        // on.
        timeMs = std::max(timeMs, m_samples.back().timeMs);
    }
    m_samples.push_back({timeMs, position});
    // Older samples can never fall in a window again.
    while (m_samples.size() > 2 && m_samples.front().timeMs < timeMs - WINDOW_MS)
    {
        m_samples.pop_front();
    }
}

double DragVelocityTracker::velocity(std::int64_t nowMs) const
{
    const Sample* first = nullptr;
    const Sample* last = nullptr;
    for (const Sample& sample : m_samples)
    {
        // Samples later than nowMs are skipped as well, so asking for an earlier time ignores what
        // came after it.
        if (sample.timeMs < nowMs - WINDOW_MS || sample.timeMs > nowMs)
        {
            continue;
        }
        if (!first)
        {
            first = &sample;
        }
        last = &sample;
    }
    // Two samples with the same time give 0 instead of a division by zero.
    if (!first || first == last || last->timeMs <= first->timeMs)
    {
        return 0.0;
    }
    // Example: position 10 at 1000 ms and 40 at 1060 ms give 30 * 1000 / 60 = 500 units per
    // second.
    return (last->position - first->position) * 1000.0 / static_cast<double>(last->timeMs - first->timeMs);
}

} // namespace ZORBEL
