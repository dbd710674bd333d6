// The Replay module and Transform.record / Transform.replay, driven by scripts in a story whose
// root is the working directory: files inside the story reach the recorders, files outside are
// refused and never touched.
#include "LuaTestSupport.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "core/Time.h"
#include "engine/scene/SceneManager.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/ReplayManager.h"
#include "engine/scene/SGReplay.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <filesystem>
#include <memory>
#include <string>

namespace ZORBEL::test
{
namespace
{
// A CSV log with a header and two rows. It is written outside the story, and its text is compared
// afterwards to show that no recorder wrote there.
const char* const ORIENTATION_LOG = "time,orientation,marker\n0,\"0,0,0,1\",\n1,\"0,1,0,0\",\n";

// SetUp makes story/replays and outside.csv under a temporary directory and moves the working
// directory into story. The script root option points at story. TearDown restores the working
// directory last.
class LuaReplayModule : public LuaFixture<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::filesystem::create_directories(m_dir.file("story/replays"));
        TempDir::write(m_dir.file("outside.csv"), ORIENTATION_LOG);
        m_cwd = std::make_unique<WorkingDirectory>(m_dir.file("story"));
        ASSERT_TRUE(Locator::initialize());
        // Two frames at this fixed step bring the replay time to 0.125, as the first test expects.
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(62500);
        m_scenes = Locator::getGeneric<SceneManager>();
        m_options.root = m_dir.file("story").c_str();
        // The options are passed so that the Replay and Transform modules check script paths
        // against the story root.
        openEnvironment(&m_options);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        // The order matters: the environment is closed, then the services are terminated, and only
        // then is the working directory restored.
        closeEnvironment();
        Locator::terminate();
        m_cwd.reset();
    }

    // One frame: the clock's step, the services, then the scripts' scene.
    void frame()
    {
        Locator::updateAll();
        // Only the second test creates `scene`, so the guard lets frame() serve both tests.
        ASSERT_EQ(run("if scene then Scene.update(scene) end"), "");
    }
    std::string outsideText() const { return TempDir::read(m_dir.file("outside.csv")); }

    TempDir m_dir;
    std::unique_ptr<WorkingDirectory> m_cwd;
    TObjectManager<void> m_handles;
    SceneManager* m_scenes = nullptr;
    LPlatformOptions m_options;
};

TEST_F(LuaReplayModule, RecordPlayAndMarkersReachTheServiceForFilesInsideTheStory)
{
    // No ReplayManager exists until the first Replay call; setMarker brings one into being.
    EXPECT_EQ(Locator::find<ReplayManager>(), nullptr);
    ASSERT_EQ(run("Replay.setMarker('intro')"), "");
    ReplayManager* replay = Locator::find<ReplayManager>();
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(replay->getMarker(), "intro");

    EXPECT_TRUE(check("Replay.record('replays/orientation.csv') == true"));
    EXPECT_EQ(replay->getState(), ReplayManager::STATE_RECORDING);
    // Four frames are recorded while the marker is 'intro'.
    for (int i = 0; i < 4; ++i)
        frame();

    // Outside the story: refused before the service sees it, so the recording goes on and the
    // file outside keeps its text.
    for (const char* path : {"../outside.csv", "/etc/replay.csv", "replays/../../outside.csv"})
    {
        SCOPED_TRACE(path);
        // Each refused path returns false for both record and play, and the state stays at
        // recording.
        EXPECT_TRUE(check(std::string("Replay.record('") + path + "') == false"));
        EXPECT_TRUE(check(std::string("Replay.play('") + path + "') == false"));
        EXPECT_EQ(replay->getState(), ReplayManager::STATE_RECORDING);
    }
    EXPECT_EQ(outsideText(), ORIENTATION_LOG);
    // play with no path, and play of a missing file inside the story, both return false as well.
    EXPECT_TRUE(check("Replay.play() == false and Replay.play('replays/absent.csv') == false"));
    EXPECT_EQ(replay->getState(), ReplayManager::STATE_RECORDING);

    // The recorded file is inside the story and exists, so playing it switches the service to
    // playing.
    EXPECT_TRUE(check("Replay.play('replays/orientation.csv') == true"));
    EXPECT_EQ(replay->getState(), ReplayManager::STATE_PLAYING);
    frame();
    frame();
    // The four rows carry the scripts' marker, which is still current.
    EXPECT_EQ(replay->getLastMatchedMarker(), "intro");
    // After two frames the hold time is 0 and the time is two steps, 0.125.
    EXPECT_EQ(replay->getHoldTime(), 0.0f);
    EXPECT_EQ(replay->getTime(), 0.125f);
}

TEST_F(LuaReplayModule, TransformRecordAndReplayAddARecorderOnlyForAFileInsideTheStory)
{
    ASSERT_EQ(run("scene = Scene.create()\n"
                  "hero = Scene.createTransform(scene, 'hero')\n"
                  "double = Scene.createTransform(scene, 'double')\n"),
              "");
    SceneGraph* graph = m_scenes->getScene(0);
    SGTransform* hero = graph->findByName<SGTransform>("hero");
    SGTransform* twin = graph->findByName<SGTransform>("double");
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(twin, nullptr);

    // Four calls and no recorder: two paths leave the story, one replays a file that does not
    // exist, and one records into a directory that does not exist.
    ASSERT_EQ(run("Transform.record(hero, '../outside.csv')\n"
                  "Transform.replay(hero, '../outside.csv')\n"
                  "Transform.replay(hero, 'replays/absent.csv')\n"
                  "Transform.record(hero, 'replays/missing/hero.csv')\n"),
              "");
    EXPECT_EQ(hero->getComponentCount(), 0u);
    EXPECT_EQ(outsideText(), ORIENTATION_LOG);

    ASSERT_EQ(run("Transform.record(hero, 'replays/hero.csv')"), "");
    // A path inside the story to an existing directory adds exactly one component, the SGReplay
    // recorder.
    ASSERT_EQ(hero->getComponentCount(), 1u);
    const SGReplay* recorder = hero->getComponentByType<SGReplay>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->getState(), SGReplay::STATE_RECORDING);
    // Positions 1 to 4 go in, one per frame.
    for (int n = 1; n <= 4; ++n)
    {
        ASSERT_EQ(run("Transform.setPosition(hero, {x = " + std::to_string(n) + ", y = 0, z = 0})"), "");
        frame();
    }
    // The destroyed node's recorder writes its rows.
    ASSERT_EQ(run("Transform.destroy(hero)\nScene.update(scene)"), "");

    // The script calls the second node `double`; the C++ side holds it as twin.
    ASSERT_EQ(run("Transform.replay(double, 'replays/hero.csv')"), "");
    ASSERT_EQ(twin->getComponentCount(), 1u);
    // After n frames, twin's local x equals n, the position the hero had on that recorded frame.
    for (int n = 1; n <= 3; ++n)
    {
        frame();
        EXPECT_FLOAT_EQ(twin->getLocalTransform().position.x, static_cast<f32>(n));
    }
    // The world position reaches the same 3 without an extra Scene.update from the test.
    EXPECT_TRUE(check("Transform.getWorld(double).position.x == 3"));
}
} // namespace
} // namespace ZORBEL::test
