/*
 * Tests the engine's lifetime and its service list. An Engine built in a temporary working
 * directory owns the local file system and the log from construction. reinitialize fills the
 * registry in the order fullServiceOrder gives, and pause, resume, terminate and destruction act
 * only from the states checked here. The EngineTest fixture installs each engine as the process
 * instance and clears it in TearDown. The LateProbe service found in the registry records which
 * lifecycle calls reach services. The EngineLocator tests drive the service list directly, with
 * platform flags, without an engine, and without a registered hook list.
 */
#include "EngineTestSupport.h"

#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/NetworkFileSystem.h"
#include "engine/Engine.h"
#include "engine/EngineHooks.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "entry/EngineServices.h"
#include "graphics/RenderDevice.h"
#include "player/story/StoryManager.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// An engine of the test's own, in a temporary working directory, with a recording application.
class EngineTest : public ::testing::Test
{
protected:
    // Probe calls are cleared so each test sees only its own. m_rendering records whether the
    // headless context bound, which decides whether the render services are expected.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        probeCalls().clear();
        registerEngineLayers();
        m_rendering = bindRenderContext();
    }
    void TearDown() override { destroyEngine(); }

    // The engine is set as Engine's instance before it is returned, so code that reaches it
    // through getInstance sees this one.
    Engine* createEngine(const PlatformInfo& info = PlatformInfo())
    {
        m_engine = std::make_unique<Engine>();
        m_engine->setPlatformInfo(&info);
        Engine::setInstance(m_engine.get());
        return m_engine.get();
    }
    // The instance is cleared before the engine is destroyed. Destruction then terminates any
    // services the engine still runs.
    void destroyEngine()
    {
        Engine::setInstance(nullptr);
        m_engine.reset();
    }

    TempDir m_dir;
    WorkingDirectory m_cwd{m_dir.path()};
    RecordingApplication m_app;
    std::unique_ptr<Engine> m_engine;
    bool m_rendering = false;
};

TEST_F(EngineTest, OwnsTheLocalFileSystemAndTheLogForItsLifetime)
{
    Engine* engine = createEngine();
    EXPECT_EQ(engine->getState(), Engine::STATE_UNINITIALIZED);
    // Constructing the engine alone registers one local file system and opens log.txt in the
    // working directory.
    ASSERT_EQ(FileSystemLocator::getCount(), 1u);
    EXPECT_NE(FileSystemLocator::getDefault()->castTo<LocalFileSystem>(), nullptr);
    EXPECT_TRUE(Log::isFileOpen());
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("log.txt")));

    destroyEngine();
    EXPECT_EQ(FileSystemLocator::getCount(), 0u);
    EXPECT_FALSE(Log::isFileOpen());
}

TEST_F(EngineTest, ReinitializeOnlyFromTheUninitializedState)
{
    Engine* engine = createEngine();
    ASSERT_TRUE(engine->reinitialize());
    EXPECT_EQ(engine->getState(), Engine::STATE_RUNNING);
    EXPECT_EQ(serviceNames(), fullServiceOrder(m_rendering));
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);

    // A second one changes nothing: no service is started or added again.
    probeCalls().clear();
    // A second reinitialize returns false and leaves the state, the registry and the probe
    // untouched.
    EXPECT_FALSE(engine->reinitialize());
    EXPECT_EQ(engine->getState(), Engine::STATE_RUNNING);
    EXPECT_EQ(Locator::getCount(), fullServiceOrder(m_rendering).size() + 1);
    EXPECT_TRUE(probeCalls().empty());

    engine->terminate();
    EXPECT_EQ(engine->getState(), Engine::STATE_UNINITIALIZED);
    EXPECT_EQ(Locator::getCount(), 0u);
    EXPECT_FALSE(EngineLocator::isInitialized());
    // Terminating an engine already in the uninitialized state is expected to do nothing.
    engine->terminate(); // nothing left to do

    // The terminated device left the host's context current: no binding is needed again.
    ASSERT_TRUE(engine->reinitialize());
    EXPECT_EQ(serviceNames(), fullServiceOrder(m_rendering));
}

TEST_F(EngineTest, PauseAndResumeActOnlyFromTheirStates)
{
    Engine* engine = createEngine();
    // Pausing an uninitialized engine leaves its state unchanged.
    engine->pause();
    EXPECT_EQ(engine->getState(), Engine::STATE_UNINITIALIZED);
    ASSERT_TRUE(engine->reinitialize());
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
    probeCalls().clear();

    engine->resume(); // running: nothing to resume
    EXPECT_EQ(engine->getState(), Engine::STATE_RUNNING);
    // Pausing twice gives services a single pause call, as the recorded calls show.
    engine->pause();
    engine->pause();
    EXPECT_EQ(engine->getState(), Engine::STATE_PAUSED);
    EXPECT_TRUE(Locator::isPaused());
    EXPECT_EQ(probeCalls(), std::vector<std::string>{"LateProbe.pause"});

    // Terminating a paused engine still shuts its services down before destroying them.
    probeCalls().clear();
    engine->terminate();
    EXPECT_EQ(probeCalls(), (std::vector<std::string>{"LateProbe.shutdown", "LateProbe.destroy"}));
    EXPECT_FALSE(Locator::isPaused());
}

TEST_F(EngineTest, TheStoryPathsChooseTheDefaultFileSystem)
{
    struct Case
    {
        const char* storyConfig;
        const char* manifest;
        bool network;
    };
    // Either path set makes a NetworkFileSystem the default, with the local one still registered,
    // for a count of 2. With both paths empty, only the local file system exists.
    const Case cases[] = {
        {"", "", false},
        {"https://example.invalid/config.xml", "", true},
        {"", "https://example.invalid/manifest.xml", true},
        {"https://example.invalid/config.xml", "https://example.invalid/manifest.xml", true},
    };
    for (const Case& c : cases)
    {
        m_app.m_storyConfigPath = c.storyConfig;
        m_app.m_manifestPath = c.manifest;
        Engine* engine = createEngine();
        ASSERT_TRUE(engine->reinitialize());
        FileSystem* fs = FileSystemLocator::getDefault();
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(fs->castTo<NetworkFileSystem>() != nullptr, c.network)
            << c.storyConfig << " " << c.manifest;
        EXPECT_NE(FileSystemLocator::getSpecific<LocalFileSystem>(), nullptr);
        EXPECT_EQ(FileSystemLocator::getCount(), c.network ? 2u : 1u);
        engine->terminate();

        // Without the paths the next story plays from the local file system again.
        m_app.m_storyConfigPath.clear();
        m_app.m_manifestPath.clear();
        // After terminate, reinitialize reads the application's paths again, so clearing them
        // brings back the local default.
        ASSERT_TRUE(engine->reinitialize());
        EXPECT_NE(FileSystemLocator::getDefault()->castTo<LocalFileSystem>(), nullptr);
        destroyEngine();
    }
}

TEST_F(EngineTest, TheStatisticsSwitchesAreTakenAtReinitialize)
{
    Engine* engine = createEngine();
    // These switches are read at reinitialize, not at construction. The RecordingApplication
    // destructor resets them for later tests.
    Application::s_engineStatLogger = true;
    Application::s_engineRegressionTestStats = true;
    EXPECT_FALSE(engine->getStatLogger());
    ASSERT_TRUE(engine->reinitialize());
    EXPECT_TRUE(engine->getStatLogger());
    EXPECT_TRUE(engine->getRegressionTestStats());
}

TEST_F(EngineTest, DestroyingALiveEngineTerminatesItsServices)
{
    Engine* engine = createEngine();
    ASSERT_TRUE(engine->reinitialize());
    ASSERT_NE(Locator::getGeneric<LateProbe>(), nullptr);
    probeCalls().clear();
    destroyEngine();
    EXPECT_EQ(probeCalls(), (std::vector<std::string>{"LateProbe.shutdown", "LateProbe.destroy"}));
    EXPECT_EQ(Locator::getCount(), 0u);
    EXPECT_FALSE(EngineLocator::isInitialized());
    EXPECT_EQ(EngineLocator::m_cachedUriMgr, nullptr);
}

TEST_F(EngineTest, FileSystemsGoAfterEverythingThatUsesThem)
{
    // A streamed story: the network file system is the default and holds a mounted chunk.
    m_app.m_manifestPath = "https://example.invalid/manifest.xml";
    Engine* engine = createEngine();
    ASSERT_TRUE(engine->reinitialize());
    auto* network = FileSystemLocator::getDefault()->castTo<NetworkFileSystem>();
    ASSERT_NE(network, nullptr);
    const std::string chunk = m_dir.file("archive_000.zip");
    ASSERT_TRUE(writeZip(chunk, {{"scripts/app.lua", "print('hello')"}}));
    // 14 is the byte length of the file's content, print('hello').
    network->registerFile("scripts/app.lua", 14, 0);
    ASSERT_TRUE(network->mountArchive(chunk.c_str(), 0));
    ASSERT_TRUE(network->isFileMounted("scripts/app.lua"));
    Log::message("still logging");

    // Destroying the engine shuts the services, closes the log, then lets the network file system
    // delete its cache while nothing else uses the file systems.
    destroyEngine();
    // Destroying the engine removes the mounted chunk from disk.
    EXPECT_FALSE(std::filesystem::exists(chunk));
    EXPECT_EQ(FileSystemLocator::getCount(), 0u);
    const std::string log = TempDir::read(m_dir.file("log.txt"));
    EXPECT_NE(log.find("still logging"), std::string::npos);
    // The message logged just before destruction and the exit marker both reach the log before it
    // closes.
    EXPECT_NE(log.find("[ EXIT ]"), std::string::npos);
}

TEST(EngineLocator, CreatesTheServicesInOrderLeavingOutWhatThePlatformLacks)
{
    registerEngineLayers();
    struct Case
    {
        bool noDevices;
        bool noSubdivision;
        std::vector<std::string> left;
    };
    // noDevices leaves out the two devices and the two services that draw; noSubdivision leaves
    // out OSDManager. Names already missing from fullServiceOrder(false) without a context simply
    // match nothing.
    const Case cases[] = {
        {false, false, {}},
        {true, false, {"RenderDevice", "AudioDevice", "RenderDebug", "RenderManager"}},
        {false, true, {"OSDManager"}},
        {true, true, {"RenderDevice", "AudioDevice", "RenderDebug", "RenderManager", "OSDManager"}},
    };
    for (const Case& c : cases)
    {
        PlatformInfo info;
        info.noDevices = c.noDevices;
        info.noSubdivision = c.noSubdivision;
        // An engine object is only needed for its flags; it is never re-initialised here.
        TempDir dir;
        WorkingDirectory cwd(dir.path());
        auto engine = std::make_unique<Engine>();
        engine->setPlatformInfo(&info);
        Engine::setInstance(engine.get());

        // Whether the context binds decides whether render services can be made at all, apart from
        // the flags.
        const bool rendering = bindRenderContext();
        ASSERT_TRUE(EngineLocator::initialize());
        std::vector<std::string> expected;
        for (const std::string& name : fullServiceOrder(rendering))
        {
            if (std::find(c.left.begin(), c.left.end(), name) == c.left.end())
                expected.push_back(name);
        }
        EXPECT_EQ(serviceNames(), expected) << c.noDevices << c.noSubdivision;
        EXPECT_EQ(EngineLocator::m_cachedRenderDevice != nullptr, !c.noDevices && rendering);
        EXPECT_EQ(EngineLocator::m_cachedAudioDevice != nullptr, !c.noDevices);
        EXPECT_EQ(EngineLocator::m_cachedRenderDebug != nullptr, !c.noDevices && rendering);
        EXPECT_NE(EngineLocator::m_cachedUriMgr, nullptr);
        EXPECT_NE(EngineLocator::m_cachedResourceMgr, nullptr);
        EXPECT_NE(EngineLocator::m_cachedSceneManager, nullptr);
        // The cached render device is the very object the registry holds. When no render device is
        // made, both are null.
        EXPECT_EQ(static_cast<IService*>(EngineLocator::m_cachedRenderDevice),
                  Locator::find(RenderDevice::_RTTI()));

        // Already initialized: nothing more is made.
        const u32 count = Locator::getCount();
        EXPECT_TRUE(EngineLocator::initialize());
        EXPECT_EQ(Locator::getCount(), count);

        EngineLocator::terminate();
        EXPECT_EQ(Locator::getCount(), 0u);
        EXPECT_EQ(EngineLocator::m_cachedRenderDevice, nullptr);
        EXPECT_EQ(EngineLocator::m_cachedSceneManager, nullptr);
        Engine::setInstance(nullptr);
    }
}

TEST(EngineLocator, WithoutAnEngineEveryServiceIsMadeAndAnEarlierOneKeepsItsPlace)
{
    registerEngineLayers();
    // No engine is installed here, so no platform flags leave anything out.
    ASSERT_EQ(Engine::getInstance(), nullptr);
    const bool rendering = bindRenderContext();
    // A StoryManager is already in the registry before initialize. The expected list keeps it
    // first and every other service in order after it, so initialize reuses it and does not make
    // another.
    ASSERT_NE(Locator::getGeneric<StoryManager>(), nullptr);
    ASSERT_TRUE(EngineLocator::initialize());
    std::vector<std::string> expected = {"StoryManager"};
    for (const std::string& name : fullServiceOrder(rendering))
    {
        if (name != "StoryManager")
            expected.push_back(name);
    }
    EXPECT_EQ(serviceNames(), expected);
    EngineLocator::terminate();
}
} // namespace

TEST(EngineLocator, WithoutARegisteredServiceListOnlyTheLocatorIsSetUp)
{
    // The registered hooks are saved and restored, so later tests get the service list back.
    const EngineHooks registered = EngineHooks::registered();
    EngineHooks::registered() = {};
    ASSERT_TRUE(EngineLocator::initialize());
    // The global time alone.
    EXPECT_EQ(Locator::getCount(), 1u);
    EXPECT_EQ(Locator::find(UriManager::_RTTI()), nullptr);
    EXPECT_EQ(EngineLocator::m_cachedUriMgr, nullptr);
    EngineLocator::terminate();
    EngineHooks::registered() = registered;
}
