#include "VideoTestSupport.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
// The reading thread blocks while four frames wait; Stop must release and join it.
TEST(VideoPlayerConcurrencyTest, StopEndsTheReadingThreadWhileTheQueueIsFull)
{
    TempDir dir;
    const std::string movie = writeBandMovie(dir, "bands.mp4", 128, 64, 30, 2);
    VideoPlayer player;
    ASSERT_TRUE(player.OpenOnce(movie.c_str()));
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(player.Play(0, 0, round % 2 == 0));
        ASSERT_TRUE(waitForQueued(player, 4));
        EXPECT_EQ(4u, player.GetQueuedFrameCount()) << "never more than four";
        EXPECT_TRUE(player.Stop());
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(0u, player.GetQueuedFrameCount());
    }
}

// Draining from the main thread while the reader refills: every frame of a pass arrives in order.
TEST(VideoPlayerConcurrencyTest, FramesArriveInOrderWhileTheMainThreadDrains)
{
    TempDir dir;
    const std::string movie = writeBandMovie(dir, "bands.mp4", 64, 32, 30, 2);
    VideoPlayer player;
    ASSERT_TRUE(player.OpenOnce(movie.c_str()));
    ASSERT_TRUE(player.Play(0, 0, false));
    float last = -1.0f;
    uint32_t seen = 0;
    while (player.IsPlaying() || player.GetQueuedFrameCount() > 0)
    {
        float times[4] = {};
        const uint32_t count = player.GetQueuedFrameTimes(times);
        for (uint32_t i = 0; i + 1 < count; ++i)
            EXPECT_LE(times[i], times[i + 1]);
        if (count > 0 && times[0] > last)
        {
            last = times[0];
            ++seen;
        }
        player.DropQueuedFrames();
        if (!player.IsPlaying())
            break;
    }
    EXPECT_GT(seen, 0u);
    EXPECT_GE(player.GetQueuedFrameTotal(), seen);
    player.Close();
}
} // namespace ZORBEL::test
