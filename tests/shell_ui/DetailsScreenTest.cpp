/*
 * Drives the story details screen end to end through its public hooks, with every outside service
 * replaced by an in-memory recorder: settings go into a map, story actions and player starts go
 * onto vectors, and opened URLs are collected. The fixture builds one screen per test from a
 * DetailsServices bundle whose network checks read two fixture flags, so a test can change
 * connectivity between presses. Animations and the delayed player start run on TestAnimationClock,
 * so tests move time with advanceBy and check the state before and after each step. PlayerState is
 * process-wide, so SetUp clears its engine view and arguments, and TearDown resets the engine view
 * again once the screen is gone.
 */
#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/ModelObjects.h"
#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/Animation.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/ContentDetailsViewController.h"
#include "shell/ui/screens/PlayerState.h"
#include "shell/ui/screens/StoryActions.h"
#include "shell/ui/screens/UIAppBar.h"
#include "shell/ui/screens/UIStoryActionButton.h"
#include "shell/ui/screens/UIStoryDescriptionView.h"
#include "shell/ui/views/ProgressViews.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>

using namespace ZORBEL;

namespace
{
// Settings store backed by a map. A key never written reads as 0, so readBool on it is false, and
// has tells a stored zero apart from an absent key.
class MemoryStore : public ISettingsStore
{
public:
    std::int64_t readInteger(const std::string& key) const override
    {
        const auto found = m_values.find(key);
        return found == m_values.end() ? 0 : found->second;
    }
    bool readBool(const std::string& key) const override { return readInteger(key) != 0; }
    void writeInteger(const std::string& key, std::int64_t value) override { m_values[key] = value; }
    // Booleans share the integer map as 1 or 0, so readInteger on a bool key returns 1 or 0.
    void writeBool(const std::string& key, bool value) override { m_values[key] = value ? 1 : 0; }
    bool has(const std::string& key) const { return m_values.count(key) != 0; }

private:
    std::map<std::string, std::int64_t> m_values;
};

// Records each story action together with the story's state at the moment of the call. This lets
// tests check whether the screen changed the state before handing the story over; for example, a
// download arrives already DOWNLOAD_REQUESTED.
struct RecordingActions : StoryActions
{
    struct Call
    {
        std::string what;
        std::int64_t storyId;
        std::int64_t stateAtCall;
    };
    void downloadStory(const std::shared_ptr<Story>& story) override { record("download", *story); }
    void cancelDownload(const std::shared_ptr<Story>& story) override { record("cancel", *story); }
    void removeStory(const std::shared_ptr<Story>& story) override { record("remove", *story); }
    void record(const char* what, const Story& story)
    {
        calls.push_back({what, story.getStoryId(), story.getStoryState()});
    }
    std::vector<Call> calls;
};

// The player as the details screen sees it: records every start and stands in for the screen.
struct RecordingPlayer : IPlayerHost
{
    struct Start
    {
        std::vector<std::string> arguments;
        std::string contentPath;
        std::string name;
        PlayerContentDelegate* delegate;
    };
    void start(QWidget*, const std::vector<std::string>& arguments, const std::string& contentPath,
               const std::string& name, PlayerContentDelegate* delegate) override
    {
        starts.push_back({arguments, contentPath, name, delegate});
        // start sets the flag and dismiss clears it, so isShowing follows whichever was called
        // last.
        showing = true;
    }
    void dismiss() override
    {
        showing = false;
        ++dismissed;
    }
    bool isShowing() const override { return showing; }

    std::vector<Start> starts;
    bool showing = false;
    // Counts dismiss calls; the play test expects exactly one after contentExit.
    int dismissed = 0;
};

// Neighbour source over a plain vector. Stories are matched by pointer identity, not by id.
struct ListNeighbours : StoryNeighbours
{
    // Steps by `by` from the story's index. A result outside the vector, or a story not in it,
    // gives nullptr. With two stories, step(stories[1], 1) computes index 2, which equals the
    // size, so it returns nullptr; step(stories[0], -1) gives -1, also nullptr.
    std::shared_ptr<Story> step(const std::shared_ptr<Story>& story, int by)
    {
        for (std::size_t i = 0; i < stories.size(); ++i)
        {
            if (stories[i] == story)
            {
                // Signed arithmetic, so a step of -1 from index 0 gives -1 instead of wrapping
                // around as a size_t would.
                const auto next = static_cast<std::ptrdiff_t>(i) + by;
                return next < 0 || next >= static_cast<std::ptrdiff_t>(stories.size())
                           ? nullptr
                           : stories[static_cast<std::size_t>(next)];
            }
        }
        return nullptr;
    }
    std::shared_ptr<Story> getNextStory(const std::shared_ptr<Story>& story) override
    {
        return step(story, 1);
    }
    std::shared_ptr<Story> getPreviousStory(const std::shared_ptr<Story>& story) override
    {
        return step(story, -1);
    }
    std::vector<std::shared_ptr<Story>> stories;
};

std::shared_ptr<ContentResourceObj> package(std::int64_t id, const char* name, bool local)
{
    ContentResource record(ShowId(static_cast<u32>(id)), ContentResource::TYPE_PACKAGE, name,
                           Version(1, 0, 0, ""), Uri("http://127.0.0.1/package.zip"), 0);
    if (local)
    {
        String uri;
        uri.format("file:///tmp/content/%lld-%s", static_cast<long long>(id), name);
        record.setLocalUri(Uri(uri.c_str()));
    }
    return ContentResourceObj::createFromCpp(record);
}

class DetailsScreen : public ::testing::Test
{
protected:
    // String loading is asserted first because every alert check compares against strings.get. The
    // network lambdas capture this, so they read m_internet and m_host at each call, not the
    // values at construction.
    void SetUp() override
    {
        ASSERT_TRUE(m_strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en"));
        // PlayerState is static, so the engine view and arguments left by a previous test are
        // cleared before the screen is built.
        PlayerState::setCurrentEngineView(ENGINE_VIEW_NONE);
        PlayerState::setArguments({});
        DetailsServices services;
        services.bundle = &m_bundle;
        services.strings = &m_strings;
        services.settings = &m_settings;
        services.metaData = &m_metaData;
        services.actions = &m_actions;
        services.player = &m_player;
        services.internetActive = [this] { return m_internet; };
        services.hostActive = [this] { return m_host; };
        m_screen = std::make_unique<ContentDetailsViewController>(std::move(services));
        m_screen->show();
    }

    void TearDown() override
    {
        // The screen is destroyed before the engine view is reset, so the reset is the last change
        // to PlayerState before the next test.
        m_screen.reset();
        PlayerState::setCurrentEngineView(ENGINE_VIEW_NONE);
    }

    // Makes a story with its id and a show record of the same id; the constructor gets id + 100,
    // which is 103 for id 3. The size 157286400 is exactly 150 × 1024 × 1024 bytes, which the
    // download test expects shown as 150 MB. Passing withPackage false leaves the story without a
    // resource, as the server-error test needs.
    std::shared_ptr<Story> makeStory(std::int64_t id, const char* name, bool local, bool withPackage = true)
    {
        auto story = std::make_shared<Story>(static_cast<std::uint64_t>(id) + 100);
        story->setStoryId(id);
        glintway_show show;
        show.id = ShowId(static_cast<u32>(id));
        show.name = name;
        show.size = 157286400;
        story->setMetaData(StoryMetaDataObj::createFromCpp(StoryMetaData(show)));
        if (withPackage)
        {
            story->setResource(package(id, name, local));
        }
        return story;
    }

    // setStory then viewWillAppear is the order used to put a story on screen; the
    // play-immediately test sets its flag between the two.
    void open(const std::shared_ptr<Story>& story)
    {
        m_screen->setStory(story);
        m_screen->viewWillAppear();
    }

    // Taps the inner play control of the action button, the same signal a user tap emits.
    void press() { emit m_screen->playButton()->playButton()->tapped(); }

    // The shown alert's title, after checking its actions are titled as given, in order.
    std::string alertTitle(std::initializer_list<const char*> actions)
    {
        // No alert, or a hidden one, yields the text (none), so a mismatch prints readably instead
        // of dereferencing a null pointer.
        AlertController* alert = m_screen->currentAlert();
        if (!alert || alert->isHidden())
        {
            return "(none)";
        }
        std::vector<std::string> titles;
        for (View* action : alert->actionViews())
        {
            // Each action view holds one QLabel with its title. That label is how actions are told
            // apart here and in tapAlert.
            titles.push_back(action->findChild<QLabel*>()->text().toStdString());
        }
        std::vector<std::string> expected;
        for (const char* key : actions)
        {
            // Keys are looked up in the loaded strings, so the comparison is on the shown English
            // titles, not on the keys.
            expected.push_back(m_strings.get(key));
        }
        EXPECT_EQ(titles, expected);
        return alert->titleLabel()->text().toStdString();
    }

    // Taps the action whose shown title equals the string for key. The test fails if the alert is
    // missing or has no such action.
    void tapAlert(const char* key)
    {
        AlertController* alert = m_screen->currentAlert();
        ASSERT_TRUE(alert);
        for (View* action : alert->actionViews())
        {
            if (action->findChild<QLabel*>()->text().toStdString() == m_strings.get(key))
            {
                emit action->tapped();
                return;
            }
        }
        FAIL() << "no action " << key;
    }

    // With this clock in place, the screen's timers advance only when a test calls advanceBy,
    // which every timed check here relies on.
    TestAnimationClock m_clock;
    Bundle m_bundle{ZORBEL_SHELL_RESOURCES, ZORBEL_SHELL_IMAGES};
    Strings m_strings;
    // Built from the bundle and strings declared above; member order matters, because both must
    // already be constructed.
    MetaDataCache m_metaData{m_bundle, m_strings};
    MemoryStore m_store;
    // Writes go through to m_store, which the last-played test reads directly.
    UserSettings m_settings{m_store};
    RecordingActions m_actions;
    RecordingPlayer m_player;
    // Read by the services' lambdas at each check, so the download-gate test can change them
    // between cases.
    bool m_internet = true;
    bool m_host = true;
    struct RecordingOpener : UrlOpener
    {
        bool openUrl(const QUrl& url) override
        {
            opened.push_back(url);
            return true;
        }
        std::vector<QUrl> opened;
    } m_opener;
    // Routes URL opens to m_opener for the fixture's lifetime. It is declared after m_opener so it
    // is built after it and destroyed before it.
    ScopedUrlOpener m_scopedOpener{m_opener};
    // Alias for the recorder's list, so tests read m_opened directly.
    std::vector<QUrl>& m_opened = m_opener.opened;
    std::unique_ptr<ContentDetailsViewController> m_screen;
};

// Arguments expected for a plain play of the package named Foo. Index 2 is the package name and
// index 4 the reason; other tests check those two entries on their own.
const std::vector<std::string> FOO_PLAY = {"dummy_arg", "-package", "Foo", "-reason", "browser_play"};
} // namespace

TEST_F(DetailsScreen, DownloadThenProgressMovesTheRingAndAPressCancels)
{
    const auto story = makeStory(3, "Foo", false);
    open(story);
    EXPECT_EQ(m_screen->playButton()->image(), ACTION_IMAGE_DOWNLOAD);
    EXPECT_EQ(m_screen->playButton()->sizeText(), QStringLiteral("150 MB"));
    // The first press, with no local package, requests a download. The state is set before the
    // actions call, as stateAtCall shows.
    press();
    EXPECT_EQ(story->getStoryState(), STORY_STATE_DOWNLOAD_REQUESTED);
    ASSERT_EQ(m_actions.calls.size(), 1u);
    EXPECT_EQ(m_actions.calls[0].what, "download");
    EXPECT_EQ(m_actions.calls[0].stateAtCall, STORY_STATE_DOWNLOAD_REQUESTED);
    EXPECT_EQ(m_screen->playButton()->image(), ACTION_IMAGE_STOP_DOWNLOAD);

    const auto resource = story->getResource(1, 0);
    // Progress reports move the state from requested to downloading and set the ring to the
    // reported fraction.
    m_screen->downloadProgress(story, resource, 0.25);
    EXPECT_EQ(story->getStoryState(), STORY_STATE_DOWNLOADING);
    EXPECT_DOUBLE_EQ(m_screen->playButton()->progress(), 0.25);
    m_screen->downloadProgress(story, resource, 0.6);
    EXPECT_DOUBLE_EQ(m_screen->playButton()->progress(), 0.6);
    // Another story's report changes nothing here.
    m_screen->downloadProgress(makeStory(4, "Other", false), resource, 0.9);
    EXPECT_DOUBLE_EQ(m_screen->playButton()->progress(), 0.6);

    // The second press, now on the stop image, cancels the download, resets the ring to 0 and puts
    // back the download image.
    press();
    EXPECT_EQ(story->getStoryState(), STORY_STATE_DOWNLOAD_CANCELLED);
    ASSERT_EQ(m_actions.calls.size(), 2u);
    EXPECT_EQ(m_actions.calls[1].what, "cancel");
    EXPECT_EQ(m_screen->playButton()->image(), ACTION_IMAGE_DOWNLOAD);
    EXPECT_DOUBLE_EQ(m_screen->playButton()->progress(), 0);
}

TEST_F(DetailsScreen, TheInstalledPackageTurnsTheButtonToPlayAndShowsRemove)
{
    const auto story = makeStory(3, "Foo", false);
    open(story);
    EXPECT_TRUE(m_screen->removeButton()->isHidden());
    // Swapping in a local package and reporting the update is what makes the story installed.
    story->setResource(package(3, "Foo", true));
    m_screen->storyResourceUpdated(story, story->getResource(1, 0));
    EXPECT_EQ(story->getStoryState(), STORY_STATE_INSTALLED);
    EXPECT_EQ(m_screen->playButton()->image(), ACTION_IMAGE_PLAY);
    EXPECT_FALSE(m_screen->removeButton()->isHidden());
    const QRectF band = m_screen->shareBackgroundView()->frame();
    // With both share and remove shown, their centres sit at one third and two thirds of the
    // band's width, within a point.
    EXPECT_NEAR(m_screen->shareButton()->geometry().center().x(), band.width() / 3, 1);
    EXPECT_NEAR(m_screen->removeButton()->geometry().center().x(), 2 * band.width() / 3, 1);
    // Both images and titles lie inside their buttons, and the buttons inside the band, which would
    // clip them otherwise.
    for (QWidget* button : {m_screen->shareButton(), m_screen->removeButton()})
    {
        EXPECT_TRUE(QRect(QPoint(0, 0), band.size().toSize()).contains(button->geometry()));
        const auto titles = button->findChildren<QLabel*>();
        ASSERT_EQ(titles.size(), 1);
        EXPECT_TRUE(button->rect().contains(titles[0]->geometry()));
        EXPECT_GE(titles[0]->width(), titles[0]->sizeHint().width());
    }
}

TEST_F(DetailsScreen, TheDownloadGateRefusesWithTheAlertOfTheMissingNetwork)
{
    struct Case
    {
        bool internet, host, wifiOnly;
        const char* message;
    };
    // Rows are internet, host, Wi-Fi only and expected message. Of these rows, only the first two
    // refuse. No internet with Wi-Fi only set gives the Wi-Fi message, and no internet with no
    // host gives the plain network message. The other two rows go through to a download.
    const Case cases[] = {
        {false, true, true, "network_wifi_connection_needed"},
        {false, false, false, "network_connection_needed"},
        {false, true, false, nullptr},
        {true, false, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.internet << c.host << c.wifiOnly);
        m_internet = c.internet;
        m_host = c.host;
        m_settings.setDownloadOnlyOnWifi(c.wifiOnly);
        // A fresh story each round, so every case starts from STORY_STATE_NONE.
        const auto story = makeStory(3, "Foo", false);
        open(story);
        m_actions.calls.clear();
        press();
        if (c.message)
        {
            EXPECT_EQ(alertTitle({"OK"}), m_strings.get("DOWNLOAD_ERROR_TITLE"));
            EXPECT_EQ(m_screen->currentAlert()->messageLabel()->text().toStdString(),
                      m_strings.get(c.message));
            EXPECT_EQ(story->getStoryState(), STORY_STATE_NONE);
            EXPECT_TRUE(m_actions.calls.empty());
            // Dismissing the alert keeps the next case from finding this one as its current alert.
            tapAlert("OK");
        }
        else
        {
            EXPECT_EQ(story->getStoryState(), STORY_STATE_DOWNLOAD_REQUESTED);
            EXPECT_EQ(m_actions.calls.size(), 1u);
        }
    }
}

TEST_F(DetailsScreen, PlayHandsTheArgumentsToThePlayerAQuarterSecondLater)
{
    const auto story = makeStory(3, "Foo", true);
    open(story);
    // The press sets the arguments, marks the engine view pending, makes the story resumable and
    // records it as last played, all at once; the player itself starts later.
    press();
    EXPECT_EQ(PlayerState::arguments(), FOO_PLAY);
    EXPECT_EQ(PlayerState::currentEngineView(), ENGINE_VIEW_PENDING);
    EXPECT_EQ(story->getStoryState(), STORY_STATE_RESUMABLE);
    EXPECT_EQ(m_settings.readLastStoryPlayed(), 3);
    EXPECT_FALSE(m_screen->playButton()->pressable());
    // A second press before the player is up starts nothing more.
    press();
    // After 240 ms the player has not started; 20 ms more passes the delay. So the start comes
    // between 240 and 260 ms, matching the quarter second in the test name.
    m_clock.advanceBy(240);
    EXPECT_TRUE(m_player.starts.empty());
    m_clock.advanceBy(20);
    ASSERT_EQ(m_player.starts.size(), 1u);
    EXPECT_EQ(m_player.starts[0].arguments, FOO_PLAY);
    EXPECT_EQ(m_player.starts[0].contentPath, "/tmp/content/3-Foo");
    EXPECT_EQ(m_player.starts[0].name, "Foo");
    // The screen itself is the content delegate, which is why the tests call contentExit and
    // contentEndOfStory on it.
    EXPECT_EQ(m_player.starts[0].delegate, m_screen.get());
    EXPECT_EQ(PlayerState::currentEngineView(), ENGINE_VIEW_SHOWN);
    // While it plays, a play request is ignored.
    m_screen->showEngine(false);
    m_clock.advanceBy(500);
    EXPECT_EQ(m_player.starts.size(), 1u);

    // The viewer leaves before the end: both areas back at the top, the story stays resumable.
    m_screen->contentScrollView()->verticalScrollBar()->setValue(120);
    ASSERT_GT(m_screen->contentScrollView()->verticalScrollBar()->value(), 0);
    // Leaving before the end dismisses the player once; the scroll offsets are read only after 400
    // ms have passed.
    m_screen->contentExit();
    m_clock.advanceBy(400);
    EXPECT_EQ(m_screen->contentScrollView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(m_screen->imageScrollView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(story->getStoryState(), STORY_STATE_RESUMABLE);
    EXPECT_EQ(m_player.dismissed, 1);
    EXPECT_EQ(PlayerState::currentEngineView(), ENGINE_VIEW_NONE);
    EXPECT_TRUE(m_screen->playButton()->pressable());
    EXPECT_FALSE(m_screen->playButton()->workingIndicatorShown());
}

TEST_F(DetailsScreen, AResumableStoryAsksAndEachAnswerPicksItsReason)
{
    struct Case
    {
        const char* answer;
        const char* reason;
    };
    // RESUME gives the reason test; NO gives browser_play, the same reason as a plain play.
    for (const Case& c : {Case{"RESUME", "test"}, Case{"NO", "browser_play"}})
    {
        SCOPED_TRACE(c.answer);
        // The loop reuses the fixture, so starts and the engine view are reset by hand;
        // contentExit at the end closes the play before the next round.
        m_player.starts.clear();
        PlayerState::setCurrentEngineView(ENGINE_VIEW_NONE);
        const auto story = makeStory(3, "Foo", true);
        story->setStoryState(STORY_STATE_RESUMABLE);
        open(story);
        press();
        EXPECT_EQ(alertTitle({"NO", "RESUME"}), m_strings.get("RESUME_STORY_TITLE"));
        tapAlert(c.answer);
        m_clock.advanceBy(300);
        ASSERT_EQ(m_player.starts.size(), 1u);
        EXPECT_EQ(m_player.starts[0].arguments,
                  (std::vector<std::string>{"dummy_arg", "-package", "Foo", "-reason", c.reason}));
        // Reaching the end makes the story finished, whereas an early exit leaves it resumable.
        m_screen->contentEndOfStory();
        EXPECT_EQ(story->getStoryState(), STORY_STATE_FINISHED);
        m_screen->contentExit();
    }
}

TEST_F(DetailsScreen, APlayNotYetStartedIsDroppedByBackSwipeHidingOrANewStory)
{
    ListNeighbours neighbours;
    neighbours.stories = {makeStory(3, "Foo", true), makeStory(4, "Bar", true)};
    // The screen is its own owner object here, so the neighbours stay reachable for the whole
    // test.
    m_screen->setNeighbours(m_screen.get(), &neighbours);
    int backs = 0;
    QObject::connect(m_screen.get(), &ContentDetailsViewController::backRequested, [&] { ++backs; });
    // Four ways to interrupt a pending play: the back button, a swipe to the next story, hiding
    // the screen and setting another story. Each must drop the play before its delay ends.
    const std::function<void()> interruptions[] = {
        [&] { emit m_screen->appBar()->backButton()->tapped(); },
        [&] { m_screen->onViewSwipeLeft(); },
        [&] { m_screen->hide(); },
        [&] { m_screen->setStory(neighbours.stories[1]); },
    };
    for (const auto& interrupt : interruptions)
    {
        // Shown again each round because the third interruption hides the screen.
        m_screen->show();
        open(neighbours.stories[0]);
        press();
        // 100 ms into the wait, so the player has not started yet.
        m_clock.advanceBy(100);
        interrupt();
        EXPECT_EQ(PlayerState::currentEngineView(), ENGINE_VIEW_NONE);
        m_clock.advanceBy(1000);
        EXPECT_TRUE(m_player.starts.empty());
        EXPECT_TRUE(m_screen->playButton()->pressable());
    }
    // Only the back button emits backRequested; the swipe, hiding and the new story do not.
    EXPECT_EQ(backs, 1);
}

TEST_F(DetailsScreen, ANameThatCouldAddEngineOptionsIsRefused)
{
    // The name holds a space and an option-like word, which would add engine options if it reached
    // the argument list.
    const auto story = makeStory(3, "x -root /other/dir", true);
    open(story);
    // Output is captured so the test can check that the refused name is logged.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    press();
    const std::string log = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("x -root /other/dir"), std::string::npos) << log;
    EXPECT_EQ(alertTitle({"OK"}), m_strings.get("DOWNLOAD_ERROR_TITLE"));
    m_clock.advanceBy(500);
    EXPECT_TRUE(m_player.starts.empty());
    EXPECT_EQ(PlayerState::currentEngineView(), ENGINE_VIEW_NONE);
    // Nothing of the refused play is left in PlayerState, and the story's state is untouched.
    EXPECT_TRUE(PlayerState::arguments().empty());
    EXPECT_EQ(story->getStoryState(), STORY_STATE_NONE);
}

TEST_F(DetailsScreen, BriskelKeepsItsStateButIsTheLastStoryPlayed)
{
    const auto story = makeStory(4, "briskel", true);
    story->setStoryState(STORY_STATE_FINISHED);
    open(story);
    press();
    // The finished state is kept, yet the last-played setting is written; LAST_STORY is read from
    // the store behind UserSettings.
    EXPECT_EQ(story->getStoryState(), STORY_STATE_FINISHED);
    EXPECT_EQ(m_store.readInteger("LAST_STORY"), 4);
    m_clock.advanceBy(300);
    ASSERT_EQ(m_player.starts.size(), 1u);
    // Index 2 is the package name, as in FOO_PLAY.
    EXPECT_EQ(m_player.starts[0].arguments[2], "briskel");
}

TEST_F(DetailsScreen, SwipesSlideThePosterAndShowTheNeighbourAfterHalfASecond)
{
    ListNeighbours neighbours;
    neighbours.stories = {makeStory(2, "Kestramond", false), makeStory(3, "Foo", false)};
    m_screen->setNeighbours(m_screen.get(), &neighbours);
    open(neighbours.stories[0]);
    m_screen->onViewSwipeRight(); // nothing before the first
    m_clock.advanceBy(600);
    EXPECT_EQ(m_screen->story(), neighbours.stories[0]);

    // A left swipe moves to the next story. At 250 ms the poster is sliding off to the left while
    // the old story is still set. By 550 ms the new story is in place, the poster is back at 0 and
    // the title comes from show 3's metadata.
    m_screen->onViewSwipeLeft();
    m_clock.advanceBy(250);
    EXPECT_LT(m_screen->posterView()->x(), -100);
    EXPECT_EQ(m_screen->story(), neighbours.stories[0]);
    m_clock.advanceBy(300);
    EXPECT_EQ(m_screen->story(), neighbours.stories[1]);
    EXPECT_EQ(m_screen->posterView()->x(), 0);
    EXPECT_EQ(m_screen->appBar()->titleView()->text().toStdString(), m_metaData.getItemById(3)->name);
    m_screen->onViewSwipeLeft(); // nothing after the last
    m_clock.advanceBy(600);
    EXPECT_EQ(m_screen->story(), neighbours.stories[1]);

    // A collection that went away is not asked.
    auto* owner = new QObject;
    m_screen->setNeighbours(owner, &neighbours);
    delete owner;
    m_screen->onViewSwipeRight();
    m_clock.advanceBy(600);
    EXPECT_EQ(m_screen->story(), neighbours.stories[1]);
}

TEST_F(DetailsScreen, RemoveAsksCancelFirstAndOkRemovesUnlessAStoryPlays)
{
    const auto story = makeStory(3, "Foo", true);
    story->setStoryState(STORY_STATE_INSTALLED);
    open(story);
    emit m_screen->removeButton()->tapped();
    EXPECT_EQ(alertTitle({"CANCEL", "OK"}), m_strings.get("REMOVE_STORY_TITLE"));
    tapAlert("CANCEL");
    EXPECT_TRUE(m_actions.calls.empty());
    EXPECT_EQ(story->getStoryState(), STORY_STATE_INSTALLED);

    // A confirmation queued while a play is on its way is refused.
    emit m_screen->removeButton()->tapped();
    press();
    // Output is captured only to keep the refusal's log out of the test run.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    tapAlert("OK");
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(m_actions.calls.empty());
    // The play starts after its delay and contentExit ends it, so the next OK is accepted.
    m_clock.advanceBy(300);
    m_screen->contentExit();

    emit m_screen->removeButton()->tapped();
    tapAlert("OK");
    ASSERT_EQ(m_actions.calls.size(), 1u);
    EXPECT_EQ(m_actions.calls[0].what, "remove");
    // The state is reset to none before the action is called and set to removed afterwards.
    EXPECT_EQ(m_actions.calls[0].stateAtCall, STORY_STATE_NONE);
    EXPECT_EQ(story->getStoryState(), STORY_STATE_REMOVED);
}

TEST_F(DetailsScreen, WithoutAPackageThePressShowsTheServerError)
{
    const auto story = makeStory(3, "Foo", false, false);
    open(story);
    press();
    EXPECT_EQ(alertTitle({"OK"}), m_strings.get("SERVER_ERROR_TITLE"));
    EXPECT_TRUE(m_actions.calls.empty());
    EXPECT_EQ(story->getStoryState(), STORY_STATE_NONE);
}

TEST_F(DetailsScreen, TheContentIdPicksBackgroundAudioIconAndRibbon)
{
    // The expectations tie each show id to its look. Id 4 shows the audio icon and the ribbon on a
    // black background. Id 1 shows neither, on white. Id 2 shows no audio icon, on black.
    open(makeStory(4, "Briskel", false));
    EXPECT_FALSE(m_screen->audioImageView()->isHidden());
    EXPECT_TRUE(m_screen->playButton()->ribbonShown());
    EXPECT_EQ(m_screen->backgroundColor(), QColor(Qt::black));
    open(makeStory(1, "Sablo", false));
    EXPECT_TRUE(m_screen->audioImageView()->isHidden());
    EXPECT_FALSE(m_screen->playButton()->ribbonShown());
    EXPECT_EQ(m_screen->backgroundColor(), QColor(Qt::white));
    open(makeStory(2, "Tolverin", false));
    EXPECT_EQ(m_screen->backgroundColor(), QColor(Qt::black));
    EXPECT_TRUE(m_screen->audioImageView()->isHidden());
}

TEST_F(DetailsScreen, PlayImmediatelyStartsOrResumesOnAppearing)
{
    const auto story = makeStory(3, "Foo", true);
    m_screen->setStory(story);
    // Set between setStory and viewWillAppear, so the play begins on appearing without a press.
    // The reason is test, as for the resume answer.
    m_screen->setPlayImmediately(true, true);
    m_screen->viewWillAppear();
    m_clock.advanceBy(300);
    ASSERT_EQ(m_player.starts.size(), 1u);
    EXPECT_EQ(m_player.starts[0].arguments[4], "test");
    // Disappearing clears the flag so the next appearance does not start another play.
    m_screen->viewWillDisappear();
    EXPECT_FALSE(m_screen->playImmediately());
}

TEST_F(DetailsScreen, ScrollingMovesTheAppBarThroughItsStates)
{
    open(makeStory(3, "Foo", false));
    QScrollBar* bar = m_screen->contentScrollView()->verticalScrollBar();
    // QScrollBar clamps setValue to its maximum, so the content must scroll past 120 for the
    // values below to take effect.
    ASSERT_GT(bar->maximum(), 120);
    // State 3 is where the bar sits right after appearing at the top.
    EXPECT_EQ(m_screen->appBar()->currentViewState(), 3);
    // Asked for during the appearance's own half-second change, a state is dropped.
    bar->setValue(60);
    EXPECT_EQ(m_screen->appBar()->currentViewState(), 3);
    // 600 ms lets each half-second change finish before the next value is set.
    m_clock.advanceBy(600);
    bar->setValue(100);
    m_clock.advanceBy(600);
    // The rows show the mapping by offset: 100 gives state 1, 80 gives state 2 and 10 goes back to
    // state 3.
    EXPECT_EQ(m_screen->appBar()->currentViewState(), 1);
    bar->setValue(80);
    m_clock.advanceBy(600);
    EXPECT_EQ(m_screen->appBar()->currentViewState(), 2);
    bar->setValue(10);
    m_clock.advanceBy(600);
    EXPECT_EQ(m_screen->appBar()->currentViewState(), 3);
}

TEST_F(DetailsScreen, OnATabletThePosterFillsTheScreenAndTheBarKeepsItsBackButton)
{
    // A second screen built from a partial services bundle; the fixture's screen stays alive
    // beside it.
    DetailsServices services;
    services.bundle = &m_bundle;
    services.strings = &m_strings;
    services.metaData = &m_metaData;
    services.screenSize = QSizeF(1024, 768);
    services.tablet = true;
    ContentDetailsViewController tablet(services);
    tablet.setStory(makeStory(3, "Foo", false));
    tablet.viewWillAppear();
    EXPECT_EQ(tablet.posterView()->geometry(), QRect(0, 0, 1024, 768));
    // b = 0.45 x 768 = 345.6 and the margin 0.18 x 1024 = 184.32, in whole points.
    EXPECT_NEAR(tablet.playButton()->x(), 1024 - 184.32 - 96, 1);
    EXPECT_NEAR(tablet.playButton()->y(), 345.6 - 33, 1);
    EXPECT_NEAR(tablet.descriptionView()->x(), 184.32, 1);
    // Width 1024 − 368.64 = 655.36, leaving the same margin on each side.
    EXPECT_NEAR(tablet.descriptionView()->width(), 1024 - 2 * 184.32, 1);
    // A fixed bar stays in state 0, where the back button is shown.
    EXPECT_TRUE(tablet.appBar()->fixedViewState());
    // What scrolling would ask for changes nothing.
    tablet.appBar()->setViewState(1);
    m_clock.advanceBy(600);
    EXPECT_TRUE(tablet.appBar()->backShown());
    EXPECT_EQ(tablet.appBar()->currentViewState(), 0);
}

TEST_F(DetailsScreen, ShareMailsOrCopiesTheStoryLink)
{
    open(makeStory(3, "Foo", false));
    const std::string name = m_metaData.getItemById(3)->name;
    // The expected link is built from the metadata name; the mail body and the clipboard hold it
    // lowercased.
    const std::string link = "https://zorbel.example/story/" + name;
    std::string lower = link;
    for (char& c : lower)
    {
        // The unsigned char cast keeps std::tolower defined for bytes above 127.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    emit m_screen->shareButton()->tapped();
    EXPECT_EQ(alertTitle({"Mail…", "Copy", "CANCEL"}), m_strings.get("SHARE"));
    AlertController* alert = m_screen->currentAlert();
    ASSERT_TRUE(alert);
    // Actions are taken by position: the first mails and the second copies.
    emit alert->actionViews()[0]->tapped();
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].scheme(), QStringLiteral("mailto"));
    // Items are read fully decoded, so percent-encoding in the mailto URL does not affect the
    // comparisons.
    const QUrlQuery query(m_opened[0]);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded).toStdString(),
              "Watch " + name + " with Zorbel");
    EXPECT_NE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toStdString().find(lower),
              std::string::npos);

    emit m_screen->shareButton()->tapped();
    alert = m_screen->currentAlert();
    emit alert->actionViews()[1]->tapped();
    // The copied text has its own wording and ends with the lowercased link.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Watch " + name + " in Zorbel: " + lower);
}
