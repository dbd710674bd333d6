// The 360-degree video player component on the resource services and a headless context: movies
// made with libavcodec, a real sound as the clock master, the manager's list, and the background
// read back at known view directions.
#include "assetgen/MovieWriter.h"
#include "audio/AudioHooks.h"
#include "audio/AudioPlayer.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "core/Uri.h"
#include "engine/audio/Sound.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/resources/AudioResource.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SceneGraph.h"
#include "engine/videocube/VideoCubeManager.h"
#include "engine/videoplayer/SGVideoCubePlayer.h"
#include "graphics/gl/GLHeaders.h"
#include "math/Quaternion.h"
#include "scene/SceneTestSupport.h"
#include "support/SoundFileWriter.h"
#include "video/MappedYUVTexture.h"
#include "video/VideoImage.h"
#include "video/VideoPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace ZORBEL::test
{
namespace
{
constexpr u32 SIZE = 64; // the test program's frame buffer

// The colour of band (0..3 of longitude) in second s of the test movies.
Rgba bandColour(u32 band, u32 second)
{
    static const Rgba PALETTE[6] = {{200, 40, 40, 255},  {40, 200, 40, 255},  {40, 40, 200, 255},
                                    {200, 200, 40, 255}, {40, 200, 200, 255}, {200, 40, 200, 255}};
    return PALETTE[(band + second) % 6];
}

void writeBands(const std::string& path, u32 width, u32 height, u32 fps, u32 seconds)
{
    moviewriter::MovieSettings settings;
    settings.width = width;
    settings.height = height;
    settings.framesPerSecond = fps;
    settings.frameCount = fps * seconds;
    settings.keyFrameInterval = fps;
    std::string error;
    ASSERT_TRUE(moviewriter::writeMovie(
        path, settings,
        [=](u32 frame, u32 x, u32, u8 rgb[3])
        {
            const Rgba c = bandColour(x * 4 / width, frame / fps);
            rgb[0] = u8(c.r);
            rgb[1] = u8(c.g);
            rgb[2] = u8(c.b);
        },
        error))
        << error;
}

// The stopwatch's time source, stepped by the tests.
u64 s_clock = 1000000;
u64 testClock(void*)
{
    return s_clock;
}

class VideoCubePlayerTest : public SceneResourceFixture
{
protected:
    void SetUp() override
    {
        // No driver hook: the audio device renders through the headless driver.
        AudioHooks::registered() = {};
        SceneResourceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_handles = Locator::getGeneric<TObjectManager<void>>();
        ASSERT_TRUE(m_handles->onStartup());
        m_videos = Locator::getGeneric<VideoCubeManager>();
        ASSERT_NE(m_videos, nullptr);
        writeBands(m_directory.path() + "/sky.mp4", 256, 128, 30, 3);
        std::filesystem::create_directories(m_directory.path() + "/musicvideo/videos/briskel_1024_v20");
        writeBands(m_directory.path() + "/musicvideo/videos/briskel_1024_v20/NoVideoBanner.mp4", 64, 32, 10,
                   1);
        std::filesystem::create_directories(m_directory.path() + "/pkg");
        std::filesystem::copy_file(m_directory.path() + "/sky.mp4", m_directory.path() + "/pkg/sky.mp4");
        m_scene = std::make_unique<SceneGraph>(nullptr);
        m_node = m_scene->createNode<SGTransform>(String("video"), nullptr);
        m_camera = m_scene->createNode<SGCamera>(String("camera"), nullptr);
        m_camera->getCamera().setPerspective(Radian(1.5707964f), 0.1f, 100.0f);
        s_clock = 1000000;
    }
    void TearDown() override
    {
        m_scene.reset();
        SceneResourceFixture::TearDown();
    }

    // A player on the node, playing uri, with the test clock.
    SGVideoCubePlayer* addPlayer(const char* uri)
    {
        auto player = std::make_unique<SGVideoCubePlayer>(testClock, nullptr);
        player->setVideo(Uri(uri));
        SGVideoCubePlayer* added = player.get();
        m_node->addComponent(player.release());
        return added;
    }

    // Late updates until the player shows a frame, giving the reading thread time.
    static bool showFrame(SGVideoCubePlayer* player)
    {
        for (int i = 0; i < 2000; ++i)
        {
            player->onLateUpdate();
            const MappedYUVTexture* texture = player->getVideoPlayer()->GetMappedTexture();
            if (texture && texture->GetImage())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static u32 shownWidth(SGVideoCubePlayer* player)
    {
        const MappedYUVTexture* texture = player->getVideoPlayer()->GetMappedTexture();
        return texture && texture->GetImage() ? texture->GetImage()->width : 0;
    }

    TObjectManager<void>* m_handles = nullptr;
    VideoCubeManager* m_videos = nullptr;
    std::unique_ptr<SceneGraph> m_scene;
    SGTransform* m_node = nullptr;
    SGCamera* m_camera = nullptr;
};

TEST_F(VideoCubePlayerTest, AMovieThatDoesNotOpenFallsBackToTheBanner)
{
    const struct
    {
        const char* uri;
        u32 width;
    } cases[] = {
        {"pkg:sky.mp4", 256},
        {"pkg:missing.mp4", 64},
        // Outside the story root: refused as a missing file would be, although the file exists.
        {"pkg:../sky.mp4", 64},
        {"pkg:/sky.mp4", 64},
    };
    for (const auto& c : cases)
    {
        SGVideoCubePlayer* player = addPlayer(c.uri);
        player->play();
        EXPECT_TRUE(player->isPlaying()) << c.uri;
        ASSERT_TRUE(showFrame(player)) << c.uri;
        EXPECT_EQ(c.width, shownWidth(player)) << c.uri;
        player->stop();
    }
    EXPECT_EQ(String("https://example.invalid/a.mp4"),
              SGVideoCubePlayer::getFileName(Uri("https://example.invalid/a.mp4")));
    EXPECT_EQ(String("pkg/videos/a.mp4"), SGVideoCubePlayer::getFileName(Uri("pkg:videos/a.mp4")));
}

// A story names its movie as it names its textures and sounds: "*:" is the first search package
// that holds the file, and the path is under the story root the engine runs in.
TEST_F(VideoCubePlayerTest, AStoryMovieIsFoundInItsSearchPackage)
{
    std::filesystem::create_directories(m_directory.path() + "/story/movies");
    writeBands(m_directory.path() + "/story/movies/sky.mp4", 128, 64, 10, 1);
    m_manager->addSearchPackage(String("extra"));
    m_manager->addSearchPackage(String("story"));
    EXPECT_EQ(String("story/movies/sky.mp4"), SGVideoCubePlayer::getFileName(Uri("*:movies/sky.mp4")));
    // Not in any package: the name stays unresolved and opens nothing.
    EXPECT_EQ(String("*/movies/none.mp4"), SGVideoCubePlayer::getFileName(Uri("*:movies/none.mp4")));
    EXPECT_EQ(String(), SGVideoCubePlayer::getFileName(Uri("*:../story/movies/sky.mp4")));

    SGVideoCubePlayer* player = addPlayer("*:movies/sky.mp4");
    player->play();
    ASSERT_TRUE(showFrame(player));
    EXPECT_EQ(128u, shownWidth(player)) << "the story's movie, not the banner";
}

// The background is there from the first frame drawn after play, whatever the decoding's pace.
TEST_F(VideoCubePlayerTest, TheFirstLateUpdateAfterPlayShowsTheFirstFrame)
{
    SGVideoCubePlayer* player = addPlayer("pkg:sky.mp4");
    player->play();
    player->onLateUpdate();
    const MappedYUVTexture* texture = player->getVideoPlayer()->GetMappedTexture();
    ASSERT_TRUE(texture && texture->GetImage());
    EXPECT_EQ(0.0f, texture->GetImage()->presentationTime);
}

TEST_F(VideoCubePlayerTest, TheClockFollowsItsStopwatchAndJumpsToASoundFarAhead)
{
    WaveShape shape;
    shape.channels = 1;
    writeFile("snd/bed.wav", makeWave(makeSamples(48000 * 3, 1), shape));
    Sound sound(make("snd:bed.wav", AudioResource::_RTTI()->hash), 0, 0, false, false);
    sound.init();
    ASSERT_NE(sound.getPlayer(), nullptr);

    SGVideoCubePlayer* player = addPlayer("pkg:sky.mp4");
    player->setSound(&sound);
    player->play();
    sound.getPlayer()->setSeekPosition(0);
    // 2.5 s on the stopwatch, the sound within 0.1 s of it: the stopwatch's time stands.
    s_clock += 2500000;
    sound.getPlayer()->setSeekPosition(2400);
    player->onLateUpdate();
    EXPECT_DOUBLE_EQ(2.5, player->getTime());
    EXPECT_EQ(75, player->getFrame());
    // The sound 0.2 s ahead: the clock jumps to it.
    sound.getPlayer()->setSeekPosition(2700);
    player->onLateUpdate();
    EXPECT_DOUBLE_EQ(2.7, player->getTime());
    EXPECT_EQ(81, player->getFrame());
    // And runs on from there.
    s_clock += 100000;
    player->onLateUpdate();
    EXPECT_NEAR(2.8, player->getTime(), 1e-9);
}

TEST_F(VideoCubePlayerTest, ASoundThatGoesCountsAsNone)
{
    WaveShape shape;
    shape.channels = 1;
    writeFile("snd/bed.wav", makeWave(makeSamples(48000, 1), shape));
    auto sound =
        std::make_unique<Sound>(make("snd:bed.wav", AudioResource::_RTTI()->hash), 0, 0, false, false);
    sound->init();
    SGVideoCubePlayer* player = addPlayer("pkg:sky.mp4");
    player->setSound(sound.get());
    EXPECT_EQ(sound.get(), player->getSound());
    player->play();
    sound.reset();
    EXPECT_EQ(nullptr, player->getSound());
    s_clock += 1000000;
    player->onLateUpdate();
    EXPECT_DOUBLE_EQ(1.0, player->getTime()) << "the stopwatch alone";
}

TEST_F(VideoCubePlayerTest, PlayRegistersOnceAndStopOrDestroyingTheNodeUnregisters)
{
    SGVideoCubePlayer* player = addPlayer("pkg:sky.mp4");
    EXPECT_EQ(0u, m_videos->getPlayerCount());
    player->play();
    player->play();
    EXPECT_EQ(1u, m_videos->getPlayerCount());
    player->pause();
    EXPECT_TRUE(player->isPaused());
    player->pause();
    EXPECT_FALSE(player->isPaused());
    player->stop();
    EXPECT_EQ(0u, m_videos->getPlayerCount());
    EXPECT_FALSE(player->isPlaying());
    player->play();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(1u, m_videos->getPlayerCount());
    ASSERT_TRUE(showFrame(player)) << "play after stop decodes again";

    // The node goes with its component while the movie plays: the manager forgets it.
    m_node->requestDestroy();
    m_scene->update(0);
    m_node = nullptr;
    EXPECT_EQ(0u, m_videos->getPlayerCount());
    m_videos->render();
}

TEST_F(VideoCubePlayerTest, DebugModeAndQualityAreClampedAndCubeFiguresAreZero)
{
    SGVideoCubePlayer player;
    player.setDebugMode(9);
    EXPECT_EQ(4u, player.getDebugMode());
    player.setDebugMode(2);
    EXPECT_EQ(2u, player.getDebugMode());
    player.setQualityLevel(3);
    EXPECT_EQ(0u, player.getQualityLevel());
    EXPECT_EQ(0u, player.getFrameCount());
    EXPECT_EQ(0.0f, player.getFPS());
    EXPECT_TRUE(player.setTime(5));
    EXPECT_EQ(0.0, player.getTime());
    // Without a movie nothing plays and nothing registers.
    player.play();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(0u, m_videos->getPlayerCount());
}

class VideoCubeDrawTest : public VideoCubePlayerTest
{
protected:
    void SetUp() override
    {
        VideoCubePlayerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_manager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_manager, nullptr);
        ASSERT_TRUE(m_manager->onStartup());
        m_view = m_manager->createRenderView(String("main"));
        ASSERT_NE(m_view, nullptr);
        m_view->setClearColor(Color(0, 0, 0, 255));
        m_view->setFlags(1);
        m_view->setCamera(&m_camera->getCamera());
        m_view->resize(SIZE, SIZE);
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->onShutdown();
        VideoCubePlayerTest::TearDown();
    }

    Rgba centre()
    {
        m_scene->update(0);
        m_view->begin();
        m_view->clear();
        m_scene->render(m_view, 0);
        m_manager->draw();
        m_view->end();
        u8 pixel[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(SIZE / 2, SIZE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return Rgba{pixel[0], pixel[1], pixel[2], pixel[3]};
    }

    // The band of longitude the camera's forward direction lies in.
    u32 forwardBand()
    {
        Matrix4 world;
        EXPECT_TRUE(m_camera->getCamera().getViewMatrix().getInverse(world));
        const Vector3 forward = world.applyRotation(Vector3(0, 0, -1));
        const f32 u = std::atan2(forward.x, -forward.z) / 3.14159265f * 0.5f + 0.5f;
        return std::min(3u, u32(u * 4.0f));
    }

    RenderManager* m_manager = nullptr;
    RenderView* m_view = nullptr;
};

TEST_F(VideoCubeDrawTest, TheBackgroundShowsTheMovieAtTheViewDirection)
{
    SGVideoCubePlayer* player = addPlayer("pkg:sky.mp4");
    EXPECT_EQ(Rgba({0, 0, 0, 255}).r, centre().r) << "not playing: nothing drawn";
    player->play();
    ASSERT_TRUE(showFrame(player));
    EXPECT_TRUE(near(centre(), Rgba{0, 0, 0, 255})) << "no camera: nothing drawn";
    player->setCamera(m_camera);

    u32 seen = 0;
    for (f32 yaw : {0.7853982f, -0.7853982f, 2.3561945f})
    {
        m_camera->setLocalRotation(Quaternion(Vector3(0, 1, 0), Radian(yaw)));
        const Rgba shown = centre();
        const u32 band = forwardBand();
        EXPECT_TRUE(near(shown, bandColour(band, 0), 14)) << "yaw " << yaw << ", band " << band;
        seen |= 1u << band;
    }
    EXPECT_EQ(3u, u32(__builtin_popcount(seen))) << "three different bands";

    // The camera node goes: nothing is drawn rather than a freed camera read.
    m_view->setCamera(nullptr);
    m_camera->requestDestroy();
    m_scene->update(0);
    m_camera = nullptr;
    EXPECT_EQ(nullptr, player->getCamera());
    m_videos->render();
}
} // namespace
} // namespace ZORBEL::test
