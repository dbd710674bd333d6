// Arbitrary bytes played as a movie through the FFmpeg backend: one Open try, Play, the reading
// thread decoding and converting into the frame queue (no GL), and Close. The queue never holds
// more than four frames, and Close leaves the player with nothing playing or queued.

#include "FuzzSupport.h"

#include "video/VideoPlayer.h"

#include <chrono>
#include <cstdint>
#include <thread>

using namespace ZORBEL;

namespace
{
// How long one input may decode before it is stopped (in 1 ms waits).
constexpr int DECODE_WAITS = 300;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::scratchFile("movie.mp4");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    VideoPlayer player;
    if (!player.OpenOnce(path.c_str()))
        return 0;
    const bool looping = size > 0 && (data[size - 1] & 1) != 0;
    if (player.Play(0.0f, looping ? 1.0f : 0.0f, looping))
    {
        for (int i = 0; i < DECODE_WAITS && player.IsPlaying(); ++i)
        {
            // Nothing shows the frames: they are dropped, so that the reader goes on and a movie
            // read to its end is over.
            const u32 queued = player.GetQueuedFrameCount();
            FUZZ_CHECK(queued <= 4);
            if (queued > 0)
                player.DropQueuedFrames();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    player.Close();
    FUZZ_CHECK(!player.IsPlaying());
    FUZZ_CHECK(player.GetQueuedFrameCount() == 0);
    return 0;
}
