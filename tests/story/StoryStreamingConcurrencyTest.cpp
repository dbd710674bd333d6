#include "StoryTestSupport.h"

#include "core/FileSystemLocator.h"
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/NetworkFileSystem.h"
#include "core/String.h"
#include "core/Time.h"
#include "engine/Engine.h"
#include "engine/lua/LApplication.h"
#include "player/story/StoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// With the reason "fsm" the script drives the state machine itself and tells the host what it saw
// through the states it reports.
const std::string APP_LUA = R"(print('hello from chunk 0')
Application = {}
if Platform.reason == "fsm" then
    local fsm
    function Application.onInitialize()
        fsm = StoryManager.getFSM("story")
        StoryManager.sendEvent("story_state_error", "lower case reports nothing")
        StoryManager.sendEvent("STORY_STATE_SEGMENT_START", "same=" .. tostring(StoryManager.getFSM("story") == fsm)
            .. " name=" .. StoryFSM.getName(fsm) .. " missing=" .. tostring(StoryManager.getFSM("none") == nil))
        return true
    end
    function Application.onUpdate()
        if fsm and StoryFSM.setState(fsm, "forest") then
            StoryManager.sendEvent("STORY_STATE_SEGMENT_END", "entered " .. StoryFSM.getState(fsm))
            StoryFSM.destroy(fsm)
            StoryManager.sendEvent("STORY_STATE_SEGMENT_START", "dead=" .. tostring(StoryFSM.getName(fsm) == nil)
                .. " again=" .. tostring(StoryFSM.getName(StoryManager.getFSM("story"))))
            fsm = nil
        end
    end
end
)";
const std::string FOREST = std::string(50000, 'f') + "forest";
const std::string RIVER = "river flows";

// A story in three chunks, served from a loopback server, played through the client library as a
// host plays it. The working directory is the test's own, so the chunk archives land there.
class StoryStreamingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.isListening());
        // A server that stops sending fails its transfer after a second.
        HTTPDownloader::getInstance()->setTimeouts(5, 1);
        serve("/c0.zip", makeArchive(m_dir.path(), {{"demo/scripts/app.lua", APP_LUA, false}}));
        serve("/c1.zip", makeArchive(m_dir.path(), {{"demo/forest.txt", FOREST, false}}));
        serve("/c2.zip", makeArchive(m_dir.path(), {{"demo/river.txt", RIVER, true}}));
        serve("/manifest.xml", manifest());
        zorbelConfig_t config{};
        config.arguments = "";
        ASSERT_EQ(zorbelLoad(0, nullptr, &config), 1);
    }

    void TearDown() override
    {
        zorbelStoryStop();
        zorbelUnload();
        HTTPDownloader::getInstance()->setTimeouts(HTTPDownloader::DEFAULT_CONNECT_TIMEOUT_SECONDS,
                                                   HTTPDownloader::DEFAULT_STALL_TIMEOUT_SECONDS);
        // Transfers the stop cancelled end on their own threads; the server goes after them.
        m_server.stop();
    }

    void serve(const std::string& path, const std::string& body, std::size_t chunkSize = 0,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        HttpRoute route;
        route.body = body;
        route.chunkSize = chunkSize;
        route.chunkDelay = delay;
        m_server.route(path, route);
    }

    void stall(const std::string& path)
    {
        HttpRoute route;
        route.stall = true;
        m_server.route(path, route);
    }

    std::string manifest() const
    {
        return "<StoryManifest><Chunks>"
               "<Chunk ID=\"0\" URL=\"" +
               m_server.url("/c0.zip") +
               "\" Hash=\"a\"/>"
               "<Chunk ID=\"1\" URL=\"" +
               m_server.url("/c1.zip") +
               "\" Hash=\"b\"/>"
               "<Chunk ID=\"2\" URL=\"" +
               m_server.url("/c2.zip") +
               "\" Hash=\"c\"/>"
               "</Chunks><Resources>"
               "<Resource Name=\"demo/scripts/app.lua\" SizeInBytes=\"" +
               std::to_string(APP_LUA.size()) +
               "\"><ChunkID>0</ChunkID></Resource>"
               "<Resource Name=\"demo/forest.txt\" SizeInBytes=\"" +
               std::to_string(FOREST.size()) +
               "\"><ChunkID>1</ChunkID></Resource>"
               "<Resource Name=\"demo/river.txt\" SizeInBytes=\"" +
               std::to_string(RIVER.size()) +
               "\"><ChunkID>2</ChunkID></Resource>"
               "</Resources><StateMachines><StateMachine Name=\"story\" Root=\"intro\"><States>"
               "<State Name=\"intro\"><ChunkID>0</ChunkID></State>"
               "<State Name=\"forest\"><ChunkID>2</ChunkID><ChunkID>1</ChunkID></State>"
               "<State Name=\"empty\"/>"
               "</States><Transitions><Transition From=\"intro\" To=\"forest\"/></Transitions>"
               "</StateMachine></StateMachines></StoryManifest>";
    }

    int play(const std::string& extra = "")
    {
        const std::string commandLine =
            "dummy_arg -package demo -reason browser_play -manifest " + m_server.url("/manifest.xml") + extra;
        return zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log);
    }

    static StoryManager* storyManager() { return Locator::find<StoryManager>(); }
    static bool clockPaused()
    {
        return Locator::m_cachedGlobalTime && Locator::m_cachedGlobalTime->getTime(0)->isPaused();
    }
    static bool readable(const char* name, std::string* text = nullptr)
    {
        String out;
        FileSystem* fs = FileSystemLocator::getDefault();
        if (!fs || !fs->readTextFile(out, name))
            return false;
        if (text)
            *text = out.c_str();
        return true;
    }
    static bool sendStory(u32 type)
    {
        const zorbelStoryEvent_t record = zorbelMakePackedEvent(type, nullptr);
        return gZorbelFuncs.zorbel_on_event(ZORBEL_EVENT_STORY, &record);
    }

    TempDir m_dir;
    WorkingDirectory m_cwd{m_dir.path()};
    LoopbackHttpServer m_server;
    StateLog m_log;
};

TEST_F(StoryStreamingTest, AStateWaitsForItsChunksAndTheStoryStopsCleanly)
{
    // Chunk 1 trickles in, so the forest state has to wait for it.
    serve("/c1.zip", makeArchive(m_dir.path(), {{"demo/forest.txt", FOREST, false}}), 4096,
          std::chrono::milliseconds(20));
    ASSERT_EQ(play(), 1);
    // Start-up: paused for chunk 0, resumed, initialised; nothing else fetched yet.
    EXPECT_EQ(m_log.codes(), (std::vector<unsigned>{4, 5, 0}));
    EXPECT_EQ(m_log.states[0].second, "<null>");
    EXPECT_EQ(m_server.requestCount("/c1.zip"), 0u);
    std::string text;
    ASSERT_TRUE(readable("demo/scripts/app.lua", &text));
    EXPECT_EQ(text, APP_LUA);
    // Known before its chunk arrives, but not readable.
    FileSystem* fs = FileSystemLocator::getDefault();
    EXPECT_EQ(fs->size("demo/forest.txt"), FOREST.size());
    EXPECT_FALSE(readable("demo/forest.txt"));

    StoryManager* manager = storyManager();
    ASSERT_NE(manager, nullptr);
    StoryFSM* fsm = manager->getFSM("story");
    ASSERT_NE(fsm, nullptr);
    EXPECT_STREQ(fsm->getStateName(), "intro");
    EXPECT_FALSE(fsm->setState("forest"));
    EXPECT_TRUE(manager->isStoryPaused());
    EXPECT_TRUE(clockPaused());
    // Asking again while the chunks download reports nothing new.
    EXPECT_FALSE(fsm->setState("forest"));
    EXPECT_EQ(m_log.codes(), (std::vector<unsigned>{4, 5, 0, 4}));

    // The host's own pause and resume leave the story's pause in place.
    ASSERT_TRUE(sendStory(ZORBEL_STORY_PAUSE));
    ASSERT_TRUE(sendStory(ZORBEL_STORY_RESUME));
    EXPECT_TRUE(clockPaused());
    EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_RUNNING);

    // Frames go on while paused; the service update mounts each archive as it completes.
    ASSERT_TRUE(drawUntil([&] { return fsm->setState("forest"); }));
    EXPECT_STREQ(fsm->getStateName(), "forest");
    EXPECT_FALSE(manager->isStoryPaused());
    EXPECT_FALSE(clockPaused());
    EXPECT_EQ(m_log.codes(), (std::vector<unsigned>{4, 5, 0, 4, 5}));
    ASSERT_TRUE(readable("demo/forest.txt", &text));
    EXPECT_EQ(text, FOREST);
    ASSERT_TRUE(readable("demo/river.txt", &text));
    EXPECT_EQ(text, RIVER);
    EXPECT_EQ(manager->getArchiveState(1), StoryManager::ARCHIVE_MOUNTED);
    // A state without chunks and an unknown one.
    EXPECT_TRUE(fsm->setState("empty"));
    EXPECT_FALSE(fsm->setState("nowhere"));
    EXPECT_FALSE(fsm->prefetchState("nowhere"));
    EXPECT_EQ(storyManager()->getFSM("nowhere"), nullptr);

    // Stop: no callback afterwards, no archive left on the device.
    const size_t reported = m_log.states.size();
    ASSERT_EQ(zorbelStoryStop(), 1);
    EXPECT_EQ(Locator::getCount(), 0u);
    zorbelWindowDraw();
    EXPECT_EQ(m_log.states.size(), reported);
    EXPECT_TRUE(archiveFiles(m_dir.path()).empty());
    EXPECT_FALSE(m_log.offThread);
}

TEST_F(StoryStreamingTest, LostChunksEndInTheNetworkErrorState)
{
    const std::string river = makeArchive(m_dir.path(), {{"demo/river.txt", std::string(3000, 'r'), false}});
    std::string damaged = river;
    // A byte inside the stored member: the archive downloads whole but fails its checksum.
    const size_t member = damaged.find(std::string(3000, 'r'));
    ASSERT_NE(member, std::string::npos);
    damaged[member + 1500] = 'X';

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        // What the lost chunk's log line says after its URL; empty for libcurl's own words.
        std::string cause;
    };
    const Case cases[] = {
        {"missing",
         [&] {
             m_server.route("/c2.zip", HttpRoute{404, "gone"});
         },
         "HTTP status 404"},
        {"damaged", [&] { serve("/c2.zip", damaged); }, "member \"demo/river.txt\" is damaged"},
        {"not an archive", [&] { serve("/c2.zip", std::string(2000, 'z')); }, "it is no readable archive"},
        {"stalled", [&] { stall("/c2.zip"); }, ""},
    };
    const std::string logFile = m_dir.file("log.txt");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        m_log.states.clear();
        const size_t logged = TempDir::read(logFile).size();
        ASSERT_EQ(play(), 1);
        StoryManager* manager = storyManager();
        StoryFSM* fsm = manager->getFSM("story");
        EXPECT_FALSE(fsm->setState("forest"));
        // The lost chunk counts as ready, so the state is entered once the other one is in.
        ASSERT_TRUE(drawUntil([&] { return fsm->setState("forest"); }));
        EXPECT_EQ(manager->getArchiveState(2), StoryManager::ARCHIVE_FAILED);
        EXPECT_EQ(manager->getArchiveState(1), StoryManager::ARCHIVE_MOUNTED);
        ASSERT_EQ(m_log.codes(), (std::vector<unsigned>{4, 5, 0, 4, 8, 5}));
        EXPECT_EQ(m_log.states[4].second, "Network error");
        // The log says which chunk was lost, from where and why.
        const std::string log = TempDir::read(logFile).substr(logged);
        const std::string lost = "StoryManager: chunk 2 is lost: " + m_server.url("/c2.zip") + ": " + c.cause;
        const size_t at = log.find(lost);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        if (c.cause.empty())
            EXPECT_GT(line.size(), lost.size()) << line;
        else
            EXPECT_EQ(line, lost);
        // Its files are withdrawn, and nothing of it stays on the device.
        EXPECT_FALSE(readable("demo/river.txt"));
        EXPECT_EQ(FileSystemLocator::getDefault()->exists("demo/river.txt"), 0);
        std::vector<std::string> files = archiveFiles(m_dir.path());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"archive_000.zip", "archive_001.zip"}));
        ASSERT_EQ(zorbelStoryStop(), 1);
        EXPECT_TRUE(archiveFiles(m_dir.path()).empty());
        EXPECT_FALSE(m_log.offThread);
    }
}

TEST_F(StoryStreamingTest, AChunkWhoseFileCannotBeMadeIsLostWithTheCause)
{
    // A directory where the chunk's temporary file would go.
    const std::string part = m_dir.file("archive_002.zip.part");
    ASSERT_TRUE(std::filesystem::create_directory(part));
    ASSERT_EQ(play(), 1);
    StoryFSM* fsm = storyManager()->getFSM("story");
    ASSERT_TRUE(drawUntil([&] { return fsm->setState("forest"); }));
    EXPECT_EQ(storyManager()->getArchiveState(2), StoryManager::ARCHIVE_FAILED);
    EXPECT_EQ(m_server.requestCount("/c2.zip"), 0u);
    // Lost as a chunk whose transfer failed: the error state, and its files withdrawn.
    ASSERT_EQ(m_log.codes(), (std::vector<unsigned>{4, 5, 0, 4, 8, 5}));
    EXPECT_EQ(m_log.states[4].second, "Network error");
    EXPECT_FALSE(readable("demo/river.txt"));
    EXPECT_EQ(FileSystemLocator::getDefault()->exists("demo/river.txt"), 0);
    const std::string log = TempDir::read(m_dir.file("log.txt"));
    EXPECT_NE(log.find("StoryManager: chunk 2 is lost: " + m_server.url("/c2.zip") + ": cannot create \"" +
                       part + "\": " + std::strerror(EISDIR) + "\n"),
              std::string::npos)
        << log;
    // What stood in the way is not the story's to remove.
    EXPECT_TRUE(std::filesystem::is_directory(part));
}

TEST_F(StoryStreamingTest, AManifestThatCannotBeReadFailsThePlayQuietly)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"stalled", [&] { stall("/manifest.xml"); }},
        {"missing",
         [&] {
             m_server.route("/manifest.xml", HttpRoute{404, ""});
         }},
        {"malformed", [&] { serve("/manifest.xml", "<StoryManifest><Chunks>"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(play(), 0);
        EXPECT_TRUE(m_log.states.empty());
        EXPECT_EQ(Engine::getInstance()->getState(), Engine::STATE_UNINITIALIZED);
        EXPECT_EQ(zorbelWindowDraw(), 0);
        EXPECT_TRUE(archiveFiles(m_dir.path()).empty());
    }
    // The engine is still there for the next story.
    serve("/manifest.xml", manifest());
    ASSERT_EQ(play(), 1);
    EXPECT_EQ(m_log.codes(), (std::vector<unsigned>{4, 5, 0}));
}

TEST_F(StoryStreamingTest, AConfigurationPicksTheFirstCompatibleManifest)
{
    const std::string config = "<StoryConfig><ZorbelAPI zorbelApiLevel=\"1\"/>"
                               "<Exclusions><Exclusion><Param Name=\"pellux.os.Build.MODEL\" "
                               "Value=\"Banned\"/></Exclusion></Exclusions>"
                               "<Manifests>"
                               "<Manifest URL=\"" +
                               m_server.url("/tablet.xml") +
                               "\"><Param Name=\"pellux.os.Build.MODEL\" Match=\"^iPad\"/>"
                               "</Manifest>"
                               "<Manifest URL=\"" +
                               m_server.url("/manifest.xml") +
                               "\"><Param Name=\"pellux.os.Build.VERSION.SDK_INT\" "
                               "Min=\"21\"/></Manifest>"
                               "<Manifest URL=\"" +
                               m_server.url("/other.xml") +
                               "\"/>"
                               "</Manifests></StoryConfig>";
    serve("/config.xml", config);
    serve("/other.xml", manifest());

    const std::string base = "dummy_arg -package demo -storyConfig " + m_server.url("/config.xml");
    const std::string chosen =
        base + " -cap pellux.os.Build.MODEL=iPhone -cap pellux.os.Build.VERSION.SDK_INT=23";
    ASSERT_EQ(zorbelStoryPlay(0, 0, chosen.c_str(), &StateLog::onState, &m_log), 1);
    EXPECT_EQ(m_server.requestCount("/manifest.xml"), 1u);
    EXPECT_EQ(m_server.requestCount("/tablet.xml"), 0u);
    EXPECT_EQ(m_server.requestCount("/other.xml"), 0u);
    EXPECT_EQ(m_log.codes(), (std::vector<unsigned>{4, 5, 0}));
    ASSERT_EQ(zorbelStoryStop(), 1);

    // An excluded device gets no manifest: the play fails before any is fetched.
    m_log.states.clear();
    const std::string excluded =
        base + " -cap pellux.os.Build.MODEL=Banned -cap pellux.os.Build.VERSION.SDK_INT=23";
    EXPECT_EQ(zorbelStoryPlay(0, 0, excluded.c_str(), &StateLog::onState, &m_log), 0);
    EXPECT_EQ(m_server.requestCount("/manifest.xml"), 1u);
    EXPECT_EQ(m_server.requestCount("/other.xml"), 0u);
    EXPECT_TRUE(m_log.states.empty());

    // A manifest on the command line wins: the configuration is not fetched.
    const size_t configRequests = m_server.requestCount("/config.xml");
    const std::string both = base + " -manifest " + m_server.url("/other.xml");
    ASSERT_EQ(zorbelStoryPlay(0, 0, both.c_str(), &StateLog::onState, &m_log), 1);
    EXPECT_EQ(m_server.requestCount("/config.xml"), configRequests);
    EXPECT_EQ(m_server.requestCount("/other.xml"), 1u);
}
} // namespace

namespace
{
TEST_F(StoryStreamingTest, AStalledFirstChunkGivesUpWithTheNetworkError)
{
    // The transfer alone would wait much longer than the story's limit.
    HTTPDownloader::getInstance()->setTimeouts(30, 30);
    stall("/c0.zip");
    auto* application = static_cast<LApplication*>(Application::s_instance);
    application->setFirstChunkLimit(0.2);
    const int played = play();
    application->setFirstChunkLimit(LApplication::DEFAULT_FIRST_CHUNK_LIMIT);
    EXPECT_EQ(played, 0);
    ASSERT_FALSE(m_log.states.empty());
    EXPECT_EQ(m_log.states.back(), (std::pair<unsigned, std::string>{8u, "Network error"}));
    for (const auto& state : m_log.states)
        EXPECT_NE(state.first, 0u) << "a story that never got its first chunk was reported initialised";
}
} // namespace

namespace
{
TEST_F(StoryStreamingTest, AScriptDrivesTheStateMachineAndReportsToTheHost)
{
    // The forest's chunks arrive slowly, so the script's requests wait for them with the story
    // paused.
    serve("/c1.zip", makeArchive(m_dir.path(), {{"demo/forest.txt", FOREST, false}}), 4096,
          std::chrono::milliseconds(20));
    ASSERT_EQ(play(" -reason fsm"), 1);
    ASSERT_TRUE(drawUntil(
        [&]
        {
            return std::any_of(m_log.states.begin(), m_log.states.end(),
                               [](const auto& s) { return s.first == 7u; });
        }));
    zorbelWindowDraw();
    const std::vector<std::pair<unsigned, std::string>> scripted = {
        {6u, "same=true name=story missing=true"},
        {7u, "entered forest"},
        {6u, "dead=true again=story"},
    };
    std::vector<std::pair<unsigned, std::string>> fromScript;
    unsigned pauses = 0;
    unsigned resumes = 0;
    for (const auto& state : m_log.states)
    {
        if (state.first == 6u || state.first == 7u || state.first == 8u)
            fromScript.push_back(state);
        pauses += state.first == 4u ? 1 : 0;
        resumes += state.first == 5u ? 1 : 0;
    }
    EXPECT_EQ(fromScript, scripted);
    // Once for the first chunk at start-up, once while the forest's chunks were missing.
    EXPECT_EQ(pauses, 2u);
    EXPECT_EQ(resumes, 2u);
    EXPECT_FALSE(m_log.offThread);
}
} // namespace
