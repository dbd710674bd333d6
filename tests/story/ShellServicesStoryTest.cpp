/*
 * Checks that a host's table of shell callbacks, set with zorbelSetShellServices, reaches the
 * shell story's scripts. The fake shell returns fixed volume, headset and music values and writes
 * each analytics call into s_calls as a line of text. Each play loads an engine, plays the shell
 * story for one frame, stops and unloads it, and returns the quoted record from persist.lua, which
 * holds the default id and the answers the story saw. The table set before the first load stays in
 * force across later loads, and passing a null pointer clears it.
 */
#include "StoryTestSupport.h"

#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

namespace
{
// The shell's side of the record: every call is written down as text.
std::vector<std::string> s_calls;
// What analyticsGetDefaultUID hands back; tests change it between plays.
std::string s_defaultUid;

// Quotes the value or writes null for a null pointer, so calls with and without an argument differ
// in s_calls.
std::string text(const char* value)
{
    return value ? "\"" + std::string(value) + "\"" : "null";
}

zorbelShellServices_t fakeShell()
{
    zorbelShellServices_t services{};
    // These fixed answers show up in the record as 7,1,0.
    services.getVolumeLevel = []() -> int32_t { return 7; };
    services.getHeadsetState = []() -> int32_t { return 1; };
    services.isMusicPlaying = []() -> int32_t { return 0; };
    services.analyticsInitialize = [](const char* id) -> int32_t
    {
        s_calls.push_back("initialize " + text(id));
        return 1;
    };
    // Copies at most size - 1 bytes and terminates, but returns the whole length so a caller can
    // tell its buffer was short, e.g. a 300-character id with a 64-byte buffer copies 63 and
    // returns 300; a size of 0 writes nothing.
    services.analyticsGetDefaultUID = [](char* buffer, size_t size) -> size_t
    {
        if (size > 0)
        {
            const size_t n = std::min(size - 1, s_defaultUid.size());
            std::memcpy(buffer, s_defaultUid.data(), n);
            buffer[n] = '\0';
        }
        return s_defaultUid.size();
    };
    services.analyticsSetVersionString = [](const char* v) { s_calls.push_back("version " + text(v)); };
    services.analyticsDispatch = []() { s_calls.push_back("dispatch"); };
    services.analyticsSendSessionComplete = []() { s_calls.push_back("sessionComplete"); };
    services.analyticsSetEnabled = [](int32_t on) { s_calls.push_back("enabled " + std::to_string(on)); };
    services.analyticsSetAnonymizeMode = [](int32_t on)
    { s_calls.push_back("anonymize " + std::to_string(on)); };
    services.analyticsSetCustomDimension = [](int32_t index, const char* value)
    { s_calls.push_back("dimension " + std::to_string(index) + " " + text(value)); };
    services.analyticsSetCustomMetric = [](int32_t index, int32_t value)
    { s_calls.push_back("metric " + std::to_string(index) + " " + std::to_string(value)); };
    services.analyticsSendView = [](const char* name) { s_calls.push_back("view " + text(name)); };
    services.analyticsSendEvent = [](const char* c, const char* a, const char* l, int32_t value)
    { s_calls.push_back("event " + text(c) + " " + text(a) + " " + text(l) + " " + std::to_string(value)); };
    return services;
}

class ShellServicesStoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/shell", m_dir.file("shell"),
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(m_dir.file("shared"));
        s_calls.clear();
    }
    void TearDown() override
    {
        zorbelUnload();
        // Later tests play as a device without the shell.
        zorbelSetShellServices(nullptr);
    }

    // Loads an engine, plays the story to its first frame and stops and unloads it; the answers
    // the story kept.
    std::string playOnce()
    {
        zorbelConfig_t config{};
        config.arguments = "";
        EXPECT_EQ(zorbelLoad(0, nullptr, &config), 1);
        const std::string commandLine =
            "dummy_arg -package shell -root " + m_dir.path() + " -shared " + m_dir.file("shared");
        EXPECT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), &StateLog::onState, &m_log), 1);
        // One draw, so the calls the first frame makes are counted too.
        EXPECT_EQ(zorbelWindowDraw(), 1);
        EXPECT_EQ(zorbelStoryStop(), 1);
        zorbelUnload();
        // Same extraction as recorded() in the lifecycle tests: the text between the first two
        // double quotes.
        const std::string state = TempDir::read(m_dir.file("shared/persist.lua"));
        const size_t open = state.find('"');
        const size_t close = state.find('"', open + 1);
        return open == std::string::npos || close == std::string::npos
                   ? std::string()
                   : state.substr(open + 1, close - open - 1);
    }

    TempDir m_dir;
    WorkingDirectory m_cwd{m_dir.path()};
    StateLog m_log;
};

TEST_F(ShellServicesStoryTest, EveryAnalyticsCallReachesTheShellInTwoPlaysInARow)
{
    const zorbelShellServices_t services = fakeShell();
    zorbelSetShellServices(&services);
    // Both plays must produce this exact list in this order, including initialize with and without
    // an id.
    const std::vector<std::string> expected = {
        "version \"1.2\"", "initialize null", "initialize \"UA-7\"", "dispatch",
        "enabled 0",       "enabled 1",       "anonymize 1",         "dimension 2 \"blue\"",
        "metric 3 -42",    "view \"Intro\"",  "view null",           "event \"cat\" \"act\" \"lab\" 5",
        "sessionComplete",
    };
    s_defaultUid = "UA-default";
    EXPECT_EQ(playOnce(), "UA-default,true,true,7,1,0");
    EXPECT_EQ(s_calls, expected);

    // The record outlives the engine it was set under; an id longer than the first buffer
    // arrives whole.
    s_calls.clear();
    // Longer than any short first buffer, so the engine has to ask again with the returned length
    // to get it whole.
    s_defaultUid = std::string(300, 'u');
    EXPECT_EQ(playOnce(), s_defaultUid + ",true,true,7,1,0");
    EXPECT_EQ(s_calls, expected);
}

TEST_F(ShellServicesStoryTest, AMissingFunctionOrAClearedRecordAnswersAsWithoutTheShell)
{
    zorbelShellServices_t services = fakeShell();
    // Three callbacks left null: the story gets default answers for them and no call reaches the
    // shell.
    services.analyticsInitialize = nullptr;
    services.getVolumeLevel = nullptr;
    services.analyticsSendEvent = nullptr;
    zorbelSetShellServices(&services);
    s_defaultUid = "UA-default";
    EXPECT_EQ(playOnce(), "UA-default,false,false,0,1,0");
    EXPECT_EQ(std::count_if(s_calls.begin(), s_calls.end(),
                            [](const std::string& call) { return call.rfind("event", 0) == 0; }),
              0);
    // The functions still present are called as before.
    EXPECT_NE(std::find(s_calls.begin(), s_calls.end(), "dispatch"), s_calls.end());

    zorbelSetShellServices(nullptr);
    s_calls.clear();
    // Without any table the default id is empty, every answer falls back to false or 0, and no
    // call is made.
    EXPECT_EQ(playOnce(), ",false,false,0,0,0");
    EXPECT_TRUE(s_calls.empty());
}
} // namespace
