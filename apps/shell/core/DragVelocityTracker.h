#pragma once

// The speed of a drag when it is let go: the distance covered over the last 100 ms of samples,
// so that a drag that stopped before the release has no speed left.

#include <cstdint>
#include <deque>

namespace ZORBEL
{

class DragVelocityTracker
{
public:
    static constexpr std::int64_t WINDOW_MS = 100;

    void reset() { m_samples.clear(); }
    // Times in milliseconds, not decreasing; an earlier time than the last is taken as the last.
    void addSample(std::int64_t timeMs, double position);
    // Units per second over the samples of the window that ends at nowMs; 0 with fewer than two
    // samples in it.
    double velocity(std::int64_t nowMs) const;

private:
    struct Sample
    {
        std::int64_t timeMs;
        double position;
    };
    std::deque<Sample> m_samples;
};

} // namespace ZORBEL
