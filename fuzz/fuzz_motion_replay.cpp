// Motion replay over untrusted orientation logs (CSV with "time" and "orientation" columns; the
// replay reads only from a path, so the bytes go to a file in the scratch directory first), then
// played back into a motion manager over a run of times.

#include "FuzzSupport.h"

#include "libcommon/linux/MotionManager.h"
#include "libcommon/linux/MotionReplay.h"

#include <cmath>
#include <limits>
#include <string>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_path = scratchFile("orientation.csv");
    if (!writeFile(s_path, data, size))
        return 0;

    MotionManager motion;
    motion.startDeviceMotionUpdates();
    MotionReplay replay(&motion);
    if (!replay.load(s_path.c_str()))
    {
        FUZZ_CHECK(replay.getSampleCount() == 0);
        return 0;
    }

    // Each sample is fed at most once per playback, whatever the times in the log.
    const u32 samples = replay.getSampleCount();
    const f64 times[] = {-1.0, 0.0, 0.25, 0.5, 1.0, 10.0, 1e9, std::numeric_limits<f64>::infinity()};
    u32 fed = 0;
    for (const f64 seconds : times)
    {
        fed += replay.advance(seconds);
        FUZZ_CHECK(fed <= samples);
        f64 attitude[4];
        motion.getAttitude(attitude);
    }
    replay.rewind();
    FUZZ_CHECK(replay.advance(std::numeric_limits<f64>::infinity()) <= samples);
    FUZZ_CHECK(replay.advance(std::numeric_limits<f64>::infinity()) == 0);

    // Loading again replaces the samples.
    FUZZ_CHECK(replay.load(s_path.c_str()));
    FUZZ_CHECK(replay.getSampleCount() == samples);
    return 0;
}
