/*
 * Plays a real engine's test story twice through installShellServices. It uses a facade that
 * counts calls and an audio source whose values never change. After each play it reads the state
 * file the script wrote. After both plays it checks what reached the facade across the whole
 * process: how many set-ups, which trackers, which hits and how many dispatches.
 */
#include "shell/platform/IAudio.h"
#include "shell/platform/IOSAnalytics.h"
#include "shell/platform/ShellServices.h"

#include "libzorbelclient/ZorbelClient.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace ZORBEL;
using ZORBEL::test::TempDir;
using ZORBEL::test::WorkingDirectory;

namespace
{
class CountingFacade : public IAnalyticsFacade
{
public:
    void start(double, unsigned) override { ++starts; }
    void createDefaultTracker(const std::string& id, bool) override { trackers.push_back(id); }
    void setParameter(const std::string& name, const std::string& value) override
    {
        parameters.push_back(name + "=" + value);
    }
    void send(const QRWParameters& hit) override
    {
        const auto category = hit.find("&ec");
        // A hit without &ec is counted as "view". A hit whose &ec has no value is counted as "".
        hits.push_back(category == hit.end() ? "view" : category->second.value_or(""));
    }
    void dispatch() override { ++dispatches; }

    int starts = 0;
    int dispatches = 0;
    std::vector<std::string> trackers;
    std::vector<std::string> parameters;
    std::vector<std::string> hits;
};

class FixedAudio : public IAudio
{
public:
    // These three values, 4, 1 and 1, are the last three fields of the string the script saves.
    int getVolumeLevel() const override { return 4; }
    int getHeadsetState() const override { return 1; }
    int isMusicPlaying() const override { return 1; }
};

// The shell's analytics and audio reach a real engine's story script, in two plays in a row.
TEST(ShellServices, AStoryScriptReachesTheShellsAnalyticsAndAudioInTwoPlaysInARow)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    std::filesystem::copy(std::string(ZORBEL_TEST_STORIES) + "/shell", dir.file("shell"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("shared"));
    WorkingDirectory cwd(dir.path());
    CountingFacade facade;
    IOSAnalytics analytics(facade, "UA-shell");
    FixedAudio audio;
    // The services are installed once, before the loop, so both plays reach the same analytics
    // object.
    installShellServices(&analytics, &audio);
    const std::string commandLine =
        "dummy_arg -package shell -root " + dir.path() + " -shared " + dir.file("shared");
    for (int play = 0; play < 2; ++play)
    {
        zorbelConfig_t config{};
        config.arguments = "";
        ASSERT_EQ(zorbelLoad(0, nullptr, &config), 1);
        EXPECT_EQ(zorbelStoryPlay(0, 0, commandLine.c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(zorbelWindowDraw(), 1);
        EXPECT_EQ(zorbelStoryStop(), 1);
        zorbelUnload();
        // The script writes this file under the shared directory during each play. The check runs
        // after every unload, so a second play that failed to write would show the first play's
        // text only if that text still matched.
        const std::string state = TempDir::read(dir.file("shared/persist.lua"));
        EXPECT_NE(state.find("UA-shell,true,true,4,1,1"), std::string::npos) << state;
    }
    // The services are removed only after both plays, because the second play still needs them.
    removeShellServices();
    // One set-up and one tracker for the process; the session ended in each play.
    EXPECT_EQ(facade.starts, 1);
    EXPECT_EQ(facade.trackers, std::vector<std::string>{"UA-shell"});
    // Each play gives a view, an event in category "cat" and the session end. The second play's
    // hits arrive only because initializing after a session end makes the object ready again.
    EXPECT_EQ(facade.hits,
              (std::vector<std::string>{"view", "cat", "SessionFinish", "view", "cat", "SessionFinish"}));
    // One dispatch is recorded per play.
    EXPECT_EQ(facade.dispatches, 2);
}
} // namespace
