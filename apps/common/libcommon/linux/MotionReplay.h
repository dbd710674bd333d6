#pragma once

#include "core/TArray.h"
#include "core/Types.h"

namespace ZORBEL
{
class MotionManager;

// Plays a recorded device attitude back into the motion manager: an orientation log in CSV with
// the columns "time" (seconds since the recording began) and "orientation" (x, y, z, w), as the
// engine's orientation replay writes it; other columns are ignored.
class MotionReplay
{
public:
    explicit MotionReplay(MotionManager* motion);

    // Replaces the samples with the log's. False, keeping no samples, when the file cannot be read
    // or lacks either column.
    bool load(const char* path);
    // Feeds, in order, every sample not fed yet whose time is at or before seconds since playback
    // began; answers how many were fed.
    u32 advance(f64 seconds);
    // Starts the playback over.
    void rewind() { m_next = 0; }

    bool isFinished() const { return m_next >= m_samples.count(); }
    u32 getSampleCount() const { return m_samples.count(); }

private:
    struct Sample
    {
        f64 time = 0.0;
        f32 orientation[4] = {};
    };

    MotionManager* m_motion;
    TArray<Sample> m_samples;
    u32 m_next = 0;
};
} // namespace ZORBEL
