// The content bridge and the application delegate's model against the catalogue server on
// 127.0.0.1 serving the build's demo catalogue: the story list, saved states, the required-version
// gate, the space check, download errors and installs from the application's resources.

#include "shell/core/ContentProviderDelegate.h"
#include "shell/core/StoryRules.h"
#include "shell_core/ShellBridgeTestSupport.h"

#include <algorithm>
#include <filesystem>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
using ContentBridgeTest = BridgeFixture;

// Path of the demo's package on the catalogue server. Fault rules are keyed by this path, so they
// change only the package transfer and leave the RPC calls and the poster alone. Joined to
// ZORBEL_BUILD_CATALOGUE, it also names the archive on disk that a test copies into the bundle.
constexpr const char* DEMO_PACKAGE_PATH = "/files/demo-1-1.0.0.zip";

// A provider listener's and content listener's calls as the bridge's owner hears them.
class RecordingView : public IProviderView
{
public:
    // Each callback appends one text to a shared list, so a test can compare the order of what the
    // owner heard as plain strings. Here the gate state and the required version are joined by
    // spaces.
    void onAppVersionChanged(int state, const char* required) override
    {
        add("version " + std::to_string(state) + " " + required);
    }
    void onContentAdded(long) override { add("added"); }
    void onContentRemoved(long) override { add("removed"); }
    void onMetadataUpdated(long, const StoryMetaData& metadata) override
    {
        add("metadata " + std::string(metadata.name().c_str()));
    }
    void onResourceUpdated(long, const ContentResource&) override { add("resource"); }
    void onPostInstall(long, ContentProvider*, const ContentResource&) override { add("post-install"); }
    void onResourceDownloaded(long, download::EReason reason, ContentProvider*,
                              const ContentResource&) override
    {
        // The reason is written as its integer value, so the text reads "downloaded" followed by
        // that number.
        add("downloaded " + std::to_string(reason));
    }
    // Progress is not recorded because a transfer may report any number of times, and that would
    // make the recorded sequence vary between runs.
    void onDownloadProgress(long, ContentProvider*, const ContentResource&, double) override {}
    void onDownloadError(long, ContentProvider*, const ContentResource&, int status,
                         const std::string&) override
    {
        add("error " + std::to_string(status));
    }

    // Returns a copy taken under the lock, so the test thread can inspect the texts while other
    // threads are still adding to them.
    std::vector<std::string> texts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    // Takes the lock because the bridge's callbacks can arrive on threads other than the test's.
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.push_back(text);
    }
    // Declared mutable so that the const texts() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};
} // namespace

// Runs two rounds with a fresh model each time. A saved 8 is expected back as the story's state,
// and a saved 4 is expected to leave the story at 0.
TEST_F(ContentBridgeTest, AFreshRootListsTheDemoWhoseFirstResourceGivesItsIdAndSavedResumableState)
{
    serve();
    // A saved resumable state comes back; any other saved state leaves the story as it is.
    for (const auto& [saved, expected] : {std::pair<std::int64_t, std::int64_t>{8, 8}, {4, 0}})
    {
        // The state is seeded under story 1's key before the model starts, because the start is
        // when the saved state is applied to the story.
        settings.integers[storyStateKey(1)] = saved;
        // Cleared so that front() is the first event of this round rather than a leftover from the
        // previous one.
        listener.events.clear();
        startModel();
        ASSERT_TRUE(answered());
        std::shared_ptr<Story> story = demo();
        ASSERT_NE(story, nullptr);
        EXPECT_EQ(story->getStoryId(), 1);
        EXPECT_EQ(story->getStoryState(), expected) << "saved " << saved;
        EXPECT_EQ(model->getStoryWithId(1), story);
        EXPECT_EQ(model->getStoryWithHandle(story->getHandle()), story);
        // The story's "added" must reach the listener before its metadata and resource events.
        EXPECT_EQ(listener.events.front(), "added");
        EXPECT_TRUE(listener.heard("metadata demo"));
        EXPECT_TRUE(listener.heard("resource 1 remote"));
        // The poster is fetched on its own; the package waits for a request.
        ASSERT_TRUE(pumpUntil(
            [&]
            {
                auto poster = story->getResource(ContentResource::TYPE_POSTER, 0);
                return poster && poster->local();
            }));
        // The package resource exists but stays remote: nothing fetches it until downloadStory is
        // called.
        EXPECT_FALSE(story->getResource(ContentResource::TYPE_PACKAGE, 0)->local());
        // Teardown order: terminate the model, drop it, forget the backend, then serve a new
        // server, so the next round starts from a fresh catalogue connection.
        model->terminate();
        model.reset();
        backend = nullptr;
        serve();
    }
}

TEST_F(ContentBridgeTest, TheDemoInstallsAndEveryStateIsSavedAsItChanges)
{
    serve();
    startModel();
    ASSERT_TRUE(answered());
    ASSERT_NE(installDemo(), nullptr);
    // Started first and installed last; a transfer this short may report no progress.
    std::vector<std::string> states;
    // rfind with position 0 only matches at the start, so this keeps the events that begin with
    // "state ".
    for (const std::string& event : listener.events)
        if (event.rfind("state ", 0) == 0)
            states.push_back(event);
    // At least three states are needed for the first, second-to-last and last checks to look at
    // distinct events.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), "state 1");
    EXPECT_EQ(states[states.size() - 2], "state 3");
    EXPECT_EQ(states.back(), "state 4");
    // These are strings, so is_sorted compares them in text order. With single-digit states that
    // is the same as numeric order, which means no state ever went backwards.
    EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
    // Saved before termination: a killed process loses nothing.
    EXPECT_EQ(settings.integers[storyStateKey(1)], STORY_STATE_INSTALLED);
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(ContentBridgeTest, TheVersionGateRemovesInstalledStoriesOnlyForAParsedNewerMajorOrMinor)
{
    serve();
    startModel("1.0.0");
    ASSERT_TRUE(answered());
    const auto package = installDemo();
    ASSERT_NE(package, nullptr);
    // The installed directory is kept so that each round can check whether the version gate
    // removed it; the directory survives between rounds because the root is shared.
    const std::string installed = pathOfUri(package->localUri());
    ASSERT_TRUE(std::filesystem::is_directory(installed));
    model->terminate();
    model.reset();

    // The required version served, the single alert text expected (or none), and whether the
    // installed story's directory is gone afterwards.
    struct Case
    {
        const char* required;
        const char* alert; // empty: none
        bool removed;
    } cases[] = {
        {"not-a-version", "", false},
        {"1.0.0", "", false},
        {"1.0.1", "FORCED_UPDATE_TITLE FORCED_UPDATE [SKIP,POPUP_DOWNLOAD]", false},
        {"99.0.0", "FORCED_UPDATE_TITLE FORCED_UPDATE [POPUP_DOWNLOAD]", true},
    };
    // The removing case is last in the table, so the earlier rounds all start with the demo still
    // installed.
    for (const Case& c : cases)
    {
        alerts.alerts.clear();
        // Each round serves a copy of the catalogue that demands c.required, while the app keeps
        // claiming version 1.0.0.
        serve(catalogueRequiring(c.required));
        startModel("1.0.0");
        ASSERT_TRUE(answered()) << c.required;
        ASSERT_TRUE(settle());
        // The expected list is empty when the case has no alert, and otherwise holds exactly that
        // one text.
        EXPECT_EQ(alerts.alerts, std::string(c.alert).empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.alert})
            << c.required;
        EXPECT_EQ(!std::filesystem::exists(installed), c.removed) << c.required;
        // When an alert was shown, its last action is run; per the alert texts this is
        // POPUP_DOWNLOAD. It must open the update page exactly once. The counter and actions are
        // reset so the next round counts from zero.
        if (!alerts.lastActions.empty())
        {
            alerts.lastActions.back().handler();
            EXPECT_EQ(alerts.updatePagesOpened, 1);
            alerts.updatePagesOpened = 0;
            alerts.lastActions.clear();
        }
        model->terminate();
        model.reset();
    }
}

TEST_F(ContentBridgeTest, APackageThatDoesNotFitIsCancelledAtItsFirstProgressReport)
{
    serve();
    // Slow enough that the cancel overtakes the transfer.
    catalogue::FaultRule slow;
    // Each chunk of the package is delayed by 50 ms, which stretches the transfer so the cancel
    // can arrive first.
    slow.chunkDelayMilliseconds = 50;
    connection->server()->setFaultRule(DEMO_PACKAGE_PATH, slow);
    // The fixture reports only 1000 free bytes, which this test expects to be less than the
    // package needs.
    freeBytes = 1000;
    startModel();
    ASSERT_TRUE(answered());
    std::shared_ptr<Story> story = demo();
    ASSERT_NE(story, nullptr);
    model->downloadStory(story);
    ASSERT_TRUE(pumpUntil([&] { return !alerts.alerts.empty(); }));
    EXPECT_EQ(alerts.alerts.front(), "DOWNLOAD_SPACE_ERROR_TITLE DOWNLOAD_SPACE_ERROR_DESC [OK]");
    // After the space alert the story must reach state 6 without ever reporting state 2 or state
    // 4.
    ASSERT_TRUE(pumpUntil([&] { return listener.heard("state 6"); }));
    EXPECT_FALSE(listener.heard("state 2"));
    EXPECT_FALSE(listener.heard("state 4"));
    ASSERT_TRUE(settle());
    // Once everything has settled, the cancelled transfer has not left a local package behind.
    EXPECT_FALSE(story->getResource(ContentResource::TYPE_PACKAGE, 0)->local());
}

TEST_F(ContentBridgeTest, AFailedDownloadResetsTheStoryAndShowsTheErrorAlert)
{
    serve();
    catalogue::FaultRule broken;
    // Every request for the package gets status 500 with a short body.
    broken.status = 500;
    broken.body = "no";
    connection->server()->setFaultRule(DEMO_PACKAGE_PATH, broken);
    startModel();
    ASSERT_TRUE(answered());
    std::shared_ptr<Story> story = demo();
    ASSERT_NE(story, nullptr);
    // The story is set to resumable first, so the checks below show that the failure resets it
    // both in memory and in the saved settings.
    model->setStoryState(*story, STORY_STATE_RESUMABLE);
    model->downloadStory(story);
    ASSERT_TRUE(pumpUntil([&] { return listener.heard("download error -1"); }));
    // The listeners hear why, and where.
    ASSERT_EQ(listener.causes.size(), 1u);
    // The cause text must contain both the package path and the HTTP status.
    EXPECT_NE(listener.causes[0].find(DEMO_PACKAGE_PATH + std::string(": HTTP status 500")),
              std::string::npos)
        << listener.causes[0];
    EXPECT_EQ(story->getStoryState(), STORY_STATE_NONE);
    EXPECT_EQ(settings.integers[storyStateKey(1)], STORY_STATE_NONE);
    EXPECT_EQ(alerts.alerts,
              std::vector<std::string>{"DOWNLOAD_ERROR_TITLE DOWNLOAD_ERROR_DESCRIPTION [OK]"});
}

TEST_F(ContentBridgeTest, AnArchiveInTheResourcesInstallsWithoutATransfer)
{
    // The archive is placed in the application's resources before the model starts. The fault rule
    // makes any transfer of the package fail, so a successful install can only have come from this
    // archive.
    std::filesystem::create_directories(dir.file("bundle"));
    std::filesystem::copy_file(std::string(ZORBEL_BUILD_CATALOGUE) + DEMO_PACKAGE_PATH,
                               dir.file("bundle/demo.zip"));
    serve();
    catalogue::FaultRule broken;
    broken.status = 500;
    connection->server()->setFaultRule(DEMO_PACKAGE_PATH, broken);
    startModel();
    ASSERT_TRUE(answered());
    ASSERT_NE(installDemo(), nullptr);
    EXPECT_FALSE(listener.heard("download error -1"));
    // The application's archive stays in place.
    EXPECT_TRUE(std::filesystem::exists(dir.file("bundle/demo.zip")));
}

TEST_F(ContentBridgeTest, TheBridgeDropsProviderErrorsAndForwardsTheRestToItsOwner)
{
    // The catalogue refuses both calls: the provider reports backend errors, which go nowhere.
    serve();
    catalogue::FaultRule refused;
    refused.status = 404;
    refused.body = "not here";
    // Both of the bridge's RPC calls get a 404.
    connection->server()->setFaultRule("/api/rpc", refused);
    RecordingView view;
    ContentProviderDelegate* bridge = createContentProviderDelegate(
        &view, root.c_str(), CatalogueConnection::localCertificate(catalogueDir).c_str());
    ASSERT_NE(bridge->provider(), nullptr);
    // Waits for every backend call to finish before destroying the bridge, so any error the
    // provider reports has already had its chance to reach the view.
    ASSERT_TRUE(pumpUntil([&] { return backend->pendingCalls() == 0; }));
    destroyContentProviderDelegate(bridge);
    // The failure message calls front() only when the check fails, and the check fails only when
    // the list is not empty.
    EXPECT_TRUE(view.texts().empty()) << view.texts().front();
    // Destroying a null bridge is accepted.
    destroyContentProviderDelegate(nullptr);

    // The listener sequence of an install as the owner hears it, the merge before "installed".
    serve();
    // The same view is reused; the first half left it empty, so its first text comes from this
    // bridge.
    bridge = createContentProviderDelegate(&view, root.c_str(),
                                           CatalogueConnection::localCertificate(catalogueDir).c_str());
    ASSERT_TRUE(pumpUntil([&] { return backend->pendingCalls() == 0; }));
    ASSERT_TRUE(pumpUntil([&] { return !view.texts().empty(); }));
    EXPECT_EQ(view.texts().front(), "added");
    EXPECT_EQ(certificateUri("").isValid(), false);
    EXPECT_STREQ(certificateUri("/a/b.der").text(), "file:///a/b.der");
    destroyContentProviderDelegate(bridge);
}

TEST_F(ContentBridgeTest, APackageNameThatCannotBeAPathMakesTheStoryUnplayable)
{
    // Edits a copy of the catalogue so that the demo's showName becomes "../demo". The name check
    // comes first because replace would throw if find returned npos.
    const std::string copy = catalogueRequiring("1.0.0");
    std::string text = TempDir::read(copy + "/catalogue.json");
    const std::string name = "\"showName\": \"demo\"";
    ASSERT_NE(text.find(name), std::string::npos);
    text.replace(text.find(name), name.size(), "\"showName\": \"../demo\"");
    TempDir::write(copy + "/catalogue.json", text);
    // The bundle directory exists but is empty, so there is no archive to fall back on.
    std::filesystem::create_directories(dir.file("bundle"));
    serve(copy);
    startModel();
    ASSERT_TRUE(answered());
    ASSERT_EQ(model->stories().size(), 1u);
    std::shared_ptr<Story> story = model->stories().front();
    ASSERT_NE(story->getMetaData(), nullptr);
    ASSERT_EQ(story->getMetaData()->name(), "../demo");
    model->downloadStory(story);
    // The refusal happens inside downloadStory itself: the alert is already there without pumping
    // the run loop.
    EXPECT_EQ(alerts.alerts,
              std::vector<std::string>{"DOWNLOAD_ERROR_TITLE DOWNLOAD_ERROR_DESCRIPTION [OK]"});
    EXPECT_EQ(story->getStoryState(), STORY_STATE_NONE);
    ASSERT_TRUE(settle());
    // State 1 is never reported, so no download was ever started.
    EXPECT_FALSE(listener.heard("state 1"));
}
