#include "VideoTestSupport.h"

#include "core/Log.h"
#include "graphics/egl/HeadlessEGL.h"
#include "video/MappedYUVTexture.h"
#include "video/VideoFrameQueue.h"
#include "video/VideoImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// One headless context for the program: Update uploads the frames it shows.
bool haveContext()
{
    static std::unique_ptr<HeadlessEGL> s_context = HeadlessEGL::create();
    return s_context != nullptr;
}

#define REQUIRE_CONTEXT()                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!haveContext())                                                                                  \
            GTEST_SKIP() << "no EGL display with OpenGL ES 3 on this machine";                               \
    } while (0)

constexpr float FRAME = 1.0f / 30.0f;

// The time of the frame on show.
float shownTime(const VideoPlayer& player)
{
    const VideoImage* image = player.GetMappedTexture() ? player.GetMappedTexture()->GetImage() : nullptr;
    return image ? image->presentationTime : -1.0f;
}

// The colour at the middle of band `region` of the frame on show, through the player's matrix.
Colour shownColour(const VideoPlayer& player, uint32_t region)
{
    const VideoImage& image = *player.GetMappedTexture()->GetImage();
    const uint32_t x = image.width * (2 * region + 1) / 8;
    const uint32_t y = image.height / 2;
    const uint8_t* uv =
        image.chroma.get() + (static_cast<size_t>(y / 2) * image.getChromaWidth() + x / 2) * 2;
    return yuvToRgb(image.luma[static_cast<size_t>(y) * image.width + x], uv[0], uv[1]);
}

// Steps now until Update maps a frame, waiting for the reading thread between tries.
bool updateUntilShown(VideoPlayer& player, float now)
{
    for (int i = 0; i < 50; ++i)
    {
        waitForQueued(player, 1);
        if (player.Update(now))
            return true;
    }
    return false;
}

class VideoPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        s_movie = writeBandMovie(*s_dir, "bands.mp4", 256, 128, 30, 5);
        s_long = writeBandMovie(*s_dir, "long.mp4", 64, 32, 10, 8);
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::unique_ptr<TempDir> s_dir;
    static std::string s_movie;
    static std::string s_long;
};
std::unique_ptr<TempDir> VideoPlayerTest::s_dir;
std::string VideoPlayerTest::s_movie;
std::string VideoPlayerTest::s_long;
} // namespace

TEST(VideoFrameQueueTest, KeepsFramesSortedAndTakesTheLastOneDue)
{
    VideoFrameQueue queue;
    for (float time : {0.2f, 0.1f, 0.1f, 0.3f})
    {
        DecodedFrame frame;
        frame.image = std::make_unique<VideoImage>();
        frame.image->width = queue.getCount(); // the arrival order
        frame.presentationTime = time;
        ASSERT_TRUE(queue.add(std::move(frame)));
    }
    float times[VideoFrameQueue::CAPACITY] = {};
    ASSERT_EQ(4u, queue.getTimes(times));
    EXPECT_EQ((std::vector<float>{0.1f, 0.1f, 0.2f, 0.3f}), std::vector<float>(times, times + 4));

    // The two frames of 0.1 keep their arrival order: the later one is due at 0.15.
    DecodedFrame taken;
    ASSERT_TRUE(queue.take(0.15f, false, &taken));
    EXPECT_EQ(2u, taken.image->width);
    EXPECT_EQ(2u, queue.getCount());
    // Everything lies ahead: nothing unless the caller has no frame yet.
    EXPECT_FALSE(queue.take(0.05f, false, &taken));
    ASSERT_TRUE(queue.take(0.05f, true, &taken));
    EXPECT_FLOAT_EQ(0.2f, taken.presentationTime);

    queue.requestStop();
    EXPECT_EQ(0u, queue.getCount());
    DecodedFrame refused;
    refused.presentationTime = 1.0f;
    EXPECT_FALSE(queue.add(std::move(refused)));
    queue.clearStop();
    EXPECT_TRUE(queue.add(DecodedFrame()));
}

TEST_F(VideoPlayerTest, OpenFailsOnWhatIsNotAReadableMovie)
{
    TempDir::write(s_dir->file("noise.mp4"), std::string(4000, 'x'));
    const struct
    {
        std::string path;
        const char* what;
    } cases[] = {
        {s_dir->file("missing.mp4"), "a missing file"},
        {s_dir->file("noise.mp4"), "bytes that are no movie"},
        {s_dir->path(), "a directory"},
        // Addresses are file names: nothing is fetched.
        {"http://127.0.0.1:9/movie.mp4", "an address"},
    };
    for (const auto& c : cases)
    {
        VideoPlayer player;
        EXPECT_FALSE(player.OpenOnce(c.path.c_str())) << c.what;
        EXPECT_FALSE(player.Play(0, 0, false)) << c.what;
        EXPECT_FALSE(player.IsPlaying()) << c.what;
    }
}

TEST_F(VideoPlayerTest, OpenOfAMissingFileTriesFiveTimes)
{
    VideoPlayer player;
    const unsigned errors = Log::getErrorCount();
    EXPECT_FALSE(player.Open(s_dir->file("missing.mp4").c_str()));
    EXPECT_EQ(VideoPlayer::OPEN_ATTEMPTS, Log::getErrorCount() - errors);
}

TEST_F(VideoPlayerTest, ShowsTheFirstFrameAtOnceAndLaterOnesByTheClock)
{
    REQUIRE_CONTEXT();
    VideoPlayer player;
    ASSERT_TRUE(player.Open(s_movie.c_str()));
    EXPECT_FALSE(player.Update(100.0f)) << "nothing plays before Play";
    ASSERT_TRUE(player.Play(0, 0, false));
    EXPECT_TRUE(player.Play(0, 0, false)) << "already playing";
    ASSERT_TRUE(updateUntilShown(player, 100.0f));
    EXPECT_FLOAT_EQ(0.0f, shownTime(player));
    EXPECT_FALSE(player.Update(100.0f + FRAME / 2)) << "the next frame is not due";
    ASSERT_TRUE(player.BindMappedTextures());
    for (int second = 0; second < 4; ++second)
        EXPECT_TRUE(
            nearColour(shownColour(player, static_cast<uint32_t>(second)), patternColour(second, 0), 12))
            << second;

    // Frame by frame, then a jump over frames that are dropped as late.
    for (int frame = 1; frame <= 3; ++frame)
    {
        ASSERT_TRUE(updateUntilShown(player, 100.0f + frame * FRAME + 0.001f));
        EXPECT_NEAR(frame * FRAME, shownTime(player), 1e-4);
    }
    float now = 100.0f;
    while (shownTime(player) < 1.0f)
    {
        now += 0.25f;
        ASSERT_TRUE(updateUntilShown(player, now));
        EXPECT_LE(shownTime(player), now - 100.0f + 1e-4f);
    }
    EXPECT_TRUE(nearColour(shownColour(player, 0), patternColour(0, 1), 12)) << "second 1's colours";
}

TEST_F(VideoPlayerTest, PlayFromAStartReadsFromOneSecondLater)
{
    REQUIRE_CONTEXT();
    VideoPlayer player;
    ASSERT_TRUE(player.Open(s_long.c_str()));
    ASSERT_TRUE(player.Play(5, 10, false));
    ASSERT_TRUE(updateUntilShown(player, 100.0f));
    EXPECT_NEAR(6.0f, shownTime(player), 1e-4) << "the first frame read, shown at once";
    EXPECT_NEAR(5.0f, player.GetPlaybackTime(100.0f), 1e-4) << "the clock starts at the start";
    waitForQueued(player, 2);
    EXPECT_FALSE(player.Update(100.95f)) << "6.1 s is not due at 5.95 s";
    ASSERT_TRUE(updateUntilShown(player, 101.15f));
    EXPECT_NEAR(6.1f, shownTime(player), 1e-4);
}

TEST_F(VideoPlayerTest, PauseKeepsTheFrameAndResumeGoesOnWhereTheClockStopped)
{
    REQUIRE_CONTEXT();
    VideoPlayer player;
    ASSERT_TRUE(player.Open(s_movie.c_str()));
    ASSERT_TRUE(player.Play(0, 0, false));
    ASSERT_TRUE(updateUntilShown(player, 10.0f));
    ASSERT_TRUE(updateUntilShown(player, 10.0f + FRAME + 0.001f));
    player.Pause();
    EXPECT_TRUE(player.IsPaused());
    EXPECT_FALSE(player.Update(11.0f));
    EXPECT_FALSE(player.Update(20.0f));
    EXPECT_NEAR(FRAME, shownTime(player), 1e-4) << "the last frame stays";
    player.Resume();
    EXPECT_FALSE(player.IsPaused());
    // Paused from 11 to 20: the clock resumes at 1 s.
    ASSERT_TRUE(updateUntilShown(player, 20.0f));
    EXPECT_NEAR(1.0f - 0.001f, player.GetPlaybackTime(20.0f), 1e-3);
    EXPECT_LE(shownTime(player), 1.0f);
}

TEST_F(VideoPlayerTest, LoopingRestartsTheClockAndEmptiesTheQueue)
{
    REQUIRE_CONTEXT();
    VideoPlayer player;
    ASSERT_TRUE(player.Open(s_movie.c_str()));
    ASSERT_TRUE(player.Play(0, 4, true));
    ASSERT_TRUE(updateUntilShown(player, 50.0f));
    // Run the clock to near the end of the range so that the queue holds the range's last frames.
    float now = 50.0f;
    while (now < 53.9f)
    {
        now += 0.1f;
        updateUntilShown(player, now);
    }
    // Show the range's last frames, then let the reader start its next pass, so that the queue
    // holds early frames whatever the decoding speed.
    updateUntilShown(player, 53.99f);
    bool wrapped = false;
    for (int i = 0; i < 5000 && !wrapped; ++i)
    {
        float times[VideoFrameQueue::CAPACITY] = {};
        const u32 count = player.GetQueuedFrameTimes(times);
        wrapped = count > 0 && times[0] < 1.0f;
        // A reader slower than this test's clock (a loaded machine, the sanitizers) may still be
        // filling the queue with the range's tail, which blocks it before its next pass: take what
        // is due, as a player's frames would.
        if (!wrapped && count == VideoFrameQueue::CAPACITY)
            (void)player.Update(53.99f);
        if (!wrapped)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(wrapped);
    EXPECT_FALSE(player.Update(54.5f));
    EXPECT_NEAR(0.5f, player.GetPlaybackTime(54.5f), 1e-3);
    // The range's tail was dropped: the next pass's early frames show within a few steps.
    ASSERT_TRUE(updateUntilShown(player, 54.6f));
    EXPECT_LT(shownTime(player), 0.6f + 1e-4f);
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(VideoPlayerTest, PlayAfterStopDecodesAgain)
{
    REQUIRE_CONTEXT();
    VideoPlayer player;
    ASSERT_TRUE(player.Open(s_movie.c_str()));
    ASSERT_TRUE(player.Play(0, 0, false));
    ASSERT_TRUE(updateUntilShown(player, 1.0f));
    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.Update(2.0f));
    ASSERT_TRUE(player.Play(0, 0, false));
    EXPECT_TRUE(waitForQueued(player, 4)) << "the decoder was made again";
    EXPECT_TRUE(updateUntilShown(player, 3.0f));
    EXPECT_FLOAT_EQ(0.0f, shownTime(player));
    player.Close();
    EXPECT_FALSE(player.Play(0, 0, false)) << "nothing to play after Close";
    EXPECT_FALSE(player.BindMappedTextures());
}

// A movie that does not loop plays to its last frame: the frames still queued when the reader
// reaches the end (of the file or of the range) are shown by the clock, and only then does it stop.
// Played again, it starts from its first frame.
TEST_F(VideoPlayerTest, WithoutLoopingTheLastQueuedFramesAreShown)
{
    REQUIRE_CONTEXT();
    const std::string path = writeBandMovie(*s_dir, "short.mp4", 64, 32, 10, 1);
    const struct
    {
        float duration;
        float last;
    } cases[] = {{0.0f, 0.9f}, {0.5f, 0.4f}};
    for (const auto& c : cases)
    {
        VideoPlayer player;
        ASSERT_TRUE(player.Open(path.c_str()));
        ASSERT_TRUE(player.Play(0, c.duration, false));
        ASSERT_TRUE(updateUntilShown(player, 10.0f));
        std::vector<float> shown{shownTime(player)};
        // Frame by frame: each step waits until its frame is queued or the player is over.
        for (u32 frame = 1; frame <= 12; ++frame)
        {
            for (int i = 0; i < 20000 && player.GetQueuedFrameTotal() <= frame && player.IsPlaying(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (player.Update(10.0f + static_cast<float>(frame) * 0.1f + 0.001f))
                shown.push_back(shownTime(player));
        }
        EXPECT_NEAR(c.last, shown.back(), 1e-4) << "duration " << c.duration;
        EXPECT_EQ(static_cast<size_t>(std::lround(c.last * 10.0f)) + 1, shown.size())
            << "every frame in order, duration " << c.duration;
        EXPECT_FALSE(player.IsPlaying()) << "over once the last frame is shown";
        EXPECT_FALSE(player.Update(20.0f));
        ASSERT_TRUE(player.Play(0, c.duration, false));
        ASSERT_TRUE(updateUntilShown(player, 30.0f));
        EXPECT_FLOAT_EQ(0.0f, shownTime(player)) << "played again from the start";
    }
}

TEST_F(VideoPlayerTest, OddSizedFramesKeepTheirLastChromaColumnAndRow)
{
    REQUIRE_CONTEXT();
    // The built-in MPEG-4 encoder takes only even sizes; FFV1 in Matroska takes any.
    const std::string path = writeBandMovie(*s_dir, "odd.mkv", 65, 33, 10, 1, "ffv1");
    VideoPlayer player;
    ASSERT_TRUE(player.Open(path.c_str()));
    ASSERT_TRUE(player.Play(0, 0, false));
    ASSERT_TRUE(updateUntilShown(player, 1.0f));
    const VideoImage& image = *player.GetMappedTexture()->GetImage();
    ASSERT_EQ(65u, image.width);
    ASSERT_EQ(33u, image.height);
    EXPECT_EQ(33u, image.getChromaWidth());
    EXPECT_EQ(17u, image.getChromaHeight());
    const size_t last = (static_cast<size_t>(16) * 33 + 32) * 2;
    const Colour corner =
        yuvToRgb(image.luma[static_cast<size_t>(32) * 65 + 64], image.chroma[last], image.chroma[last + 1]);
    EXPECT_TRUE(nearColour(corner, patternColour(3, 0), 12));
    EXPECT_TRUE(player.BindMappedTextures());
}

TEST_F(VideoPlayerTest, PlaysH264WhereTheEncoderExists)
{
    REQUIRE_CONTEXT();
    if (!moviewriter::hasEncoder("libx264"))
        GTEST_SKIP() << "this FFmpeg build has no libx264 encoder";
    const std::string path = writeBandMovie(*s_dir, "bands264.mp4", 128, 64, 30, 1, "libx264");
    VideoPlayer player;
    ASSERT_TRUE(player.Open(path.c_str()));
    ASSERT_TRUE(player.Play(0, 0, false));
    ASSERT_TRUE(updateUntilShown(player, 1.0f));
    EXPECT_FLOAT_EQ(0.0f, shownTime(player));
    EXPECT_TRUE(nearColour(shownColour(player, 2), patternColour(2, 0), 12));
}
} // namespace ZORBEL::test
