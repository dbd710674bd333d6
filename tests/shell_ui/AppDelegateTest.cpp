// The application delegate on Qt's offscreen platform with the build's demo catalogue served in
// the process: the window and its menu rows, the catalogue screens, an install and a play through
// the details screen, the alerts the model asks for, and story states that survive a killed
// process.

#include "catalogue/CatalogueServer.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/ReachabilityHelper.h"
#include "shell/ui/kit/Settings.h"
#include "shell/ui/screens/AppDelegate.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/MenuCell.h"
#include "shell/ui/screens/MenuController.h"
#include "shell/ui/screens/BrowseContentController.h"
#include "shell/ui/screens/ContentDetailsViewController.h"
#include "shell/ui/screens/MyStoriesController.h"
#include "shell/ui/screens/UIAppBar.h"
#include "shell/ui/screens/UICarouselPosterCell.h"
#include "shell/ui/screens/UIStoryActionButton.h"
#include "shell/ui/views/ProgressViews.h"

#include "support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
// Runs Qt's loop until done, for at most a minute (a bound, not a measurement).
bool pumpUntil(const std::function<bool()>& done, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

AppDelegateConfig configFor(const TempDir& dir, const std::string& install = "")
{
    AppDelegateConfig config;
    config.options.catalogue = ShellOptions::LOCAL_CATALOGUE;
    config.options.catalogueDirectory = ZORBEL_BUILD_CATALOGUE;
    config.options.contentRoot = dir.file("content");
    config.options.dataDirectory = dir.file("data");
    config.options.noSplash = true;
    config.options.install = install;
    config.resourcesDir = ZORBEL_SHELL_RESOURCES;
    config.imagesDir = ZORBEL_SHELL_IMAGES;
    return config;
}

std::shared_ptr<Story> demoOf(AppDelegate& app)
{
    for (const auto& story : app.model().stories())
        if (story->getMetaData() && story->getMetaData()->name() == "demo")
            return story;
    return nullptr;
}

bool installed(const std::shared_ptr<Story>& story)
{
    auto package = story ? story->getResource(ContentResource::TYPE_PACKAGE, 0) : nullptr;
    return package && package->local();
}

// What the application shows of the demo, for a wait that ran out: its state, whether its package
// is known, and the titles of the alerts on the window.
std::string describeDemo(AppDelegate& app)
{
    std::string text;
    if (const std::shared_ptr<Story> story = demoOf(app))
    {
        text = "the demo's state is " + std::to_string(story->getStoryState()) +
               (story->getResource(ContentResource::TYPE_PACKAGE, 0) ? ", its package is known"
                                                                     : ", its package is not known");
    }
    else
    {
        text = "no demo";
    }
    for (AlertController* alert : app.window()->findChildren<AlertController*>())
        if (alert->isVisible())
            text += "; an alert shows \"" + alert->titleLabel()->text().toStdString() + "\"";
    return text;
}

// Stands in for the engine's player: records what the details screen starts.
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
        showing = true;
    }
    void dismiss() override { showing = false; }
    bool isShowing() const override { return showing; }

    std::vector<Start> starts;
    bool showing = false;
};
} // namespace

TEST(AppDelegate, TheDeviceProfileTakesTheOptionsDeviceAndScale)
{
    struct Case
    {
        const char* device;
        double scale;
        QSizeF size;
        double profileScale;
        EIdiom idiom;
    };
    const Case cases[] = {
        {"", 0.0, {375, 667}, 1.0, IDIOM_PHONE},
        {"", 2.5, {375, 667}, 2.5, IDIOM_PHONE},
        {"5s", 3.0, {320, 568}, 3.0, IDIOM_PHONE},
        {"tablet", 2.0, {768, 1024}, 2.0, IDIOM_TABLET},
    };
    for (const Case& c : cases)
    {
        ShellOptions options;
        options.device = c.device;
        options.scale = c.scale;
        const DeviceProfile profile = AppDelegate::deviceProfile(options);
        EXPECT_EQ(profile.size, c.size) << c.device << " " << c.scale;
        EXPECT_DOUBLE_EQ(profile.scale, c.profileScale) << c.device << " " << c.scale;
        EXPECT_EQ(profile.idiom, c.idiom) << c.device << " " << c.scale;
    }
}

TEST(AppDelegate, TheWindowShowsTheCatalogueScreensAndTheMenuSwitchesThem)
{
    TempDir dir;
    AppDelegate app(configFor(dir));
    ASSERT_TRUE(app.launch());
    MenuController* menu = app.menuController();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("Glintway Stories"));
    ASSERT_EQ(menu->numMenuItems(), 4u);
    QStringList rows;
    for (size_t row = 0; row < 4; ++row)
        rows << menu->cell(row)->textLabel()->text();
    EXPECT_EQ(rows, (QStringList{"Browse", "My stories", "Settings", "About"}));
    EXPECT_FALSE(menu->cell(0)->icon().isNull());
    EXPECT_FALSE(menu->cell(1)->icon().isNull());
    EXPECT_EQ(menu->rootScreen(0), app.browseController());
    EXPECT_EQ(menu->rootScreen(1), app.myStoriesController());
    EXPECT_FALSE(app.splashShowing());

    ASSERT_TRUE(pumpUntil([&] { return app.catalogueAnswered() && demoOf(app); }));
    ASSERT_TRUE(pumpUntil([&] { return app.browseController()->stories().size() == 1; }));
    EXPECT_EQ(app.browseController()->stories().at(0), demoOf(app));
    EXPECT_EQ(app.myStoriesController()->stories().size(), 0u);

    // The menu opens from the bar's button and a row brings its screen.
    menu->toggleMenuVisibility();
    ASSERT_TRUE(pumpUntil([&] { return !menu->isSliding(); }, 5000));
    EXPECT_TRUE(menu->isMenuVisible());
    menu->replaceVisibleViewControllerWithViewControllerAtIndex(1);
    ASSERT_TRUE(pumpUntil([&] { return !menu->isSliding() && menu->indexOfVisibleController() == 1; }, 5000));
    EXPECT_FALSE(menu->isMenuVisible());
    menu->replaceVisibleViewControllerWithViewControllerAtIndex(0);
    ASSERT_TRUE(pumpUntil([&] { return !menu->isSliding() && menu->indexOfVisibleController() == 0; }, 5000));
    app.terminate();
}

TEST(AppDelegate, BrowsesPosterInstallsThroughTheDetailsScreenPlaysAndComesBack)
{
    TempDir dir;
    RecordingPlayer player;
    AppDelegateConfig config = configFor(dir);
    config.player = &player;
    AppDelegate app(config);
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(pumpUntil([&] { return app.catalogueAnswered() && demoOf(app); }));
    BrowseContentController* browse = app.browseController();
    ASSERT_TRUE(pumpUntil([&] { return browse->posterCell(*demoOf(app)) != nullptr; }));
    NavigationStack* stack = app.menuController()->viewController(0);
    ASSERT_EQ(stack->top(), browse);

    // The first poster opens the one details screen with that story.
    // Cells are rebuilt as the story changes: each click looks its cell up again.
    auto clickPoster = [&]
    {
        UICarouselPosterCell* cell = browse->posterCell(*demoOf(app));
        ASSERT_NE(cell, nullptr);
        QWidget* content = browse->collectionView()->contentView();
        QTest::mouseClick(content, Qt::LeftButton, {}, cell->mapTo(content, cell->rect().center()));
    };
    clickPoster();
    ContentDetailsViewController* details = app.detailsController();
    ASSERT_EQ(stack->top(), details);
    EXPECT_EQ(details->story(), demoOf(app));

    // Its action button downloads; the installed story joins My stories. A press counts only once
    // the story's package is known and the network monitor has reported (before, it shows an alert
    // and downloads nothing); both arrive on their own threads' time, so the test waits for them.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            return demoOf(app)->getResource(ContentResource::TYPE_PACKAGE, 0) &&
                   app.reachabilityHelper()->firstResponseAvailable();
        }))
        << describeDemo(app);
    emit details->playButton()->playButton()->tapped();
    ASSERT_TRUE(
        pumpUntil([&] { return installed(demoOf(app)) && app.myStoriesController()->stories().size() == 1; }))
        << describeDemo(app);
    EXPECT_EQ(demoOf(app)->getStoryState(), STORY_STATE_INSTALLED);

    // Pressed again, it plays in the player given to the application.
    ASSERT_TRUE(pumpUntil([&] { return details->playButton()->pressable(); }, 5000));
    emit details->playButton()->playButton()->tapped();
    ASSERT_TRUE(pumpUntil([&] { return !player.starts.empty(); }, 5000));
    ASSERT_EQ(player.starts.size(), 1u);
    EXPECT_EQ(player.starts[0].arguments,
              (std::vector<std::string>{"dummy_arg", "-package", "demo", "-reason", "browser_play"}));
    EXPECT_EQ(player.starts[0].name, "demo");
    EXPECT_TRUE(std::filesystem::is_directory(player.starts[0].contentPath));
    EXPECT_EQ(player.starts[0].delegate, details);
    player.starts[0].delegate->contentExit();

    // Back fades the details screen out to Browse; the screen is kept for the next poster.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            emit details->appBar()->backButton()->tapped();
            return stack->top() == browse;
        },
        5000));
    ASSERT_TRUE(pumpUntil([&] { return details->parentWidget() == nullptr; }, 5000));
    EXPECT_TRUE(details->isHidden());
    EXPECT_TRUE(browse->isVisible());
    EXPECT_EQ(app.detailsController(), details);
    clickPoster();
    EXPECT_EQ(stack->top(), details);
    app.terminate();
}

TEST(AppDelegate, AnInstallWithNoProgressWithinTimeoutSecondsIsCancelled)
{
    // The package's 4 KiB chunks come 2 seconds apart: no step within the second allowed.
    catalogue::ServerOptions serverOptions;
    serverOptions.catalogueDirectory = ZORBEL_BUILD_CATALOGUE;
    catalogue::CatalogueServer server(serverOptions);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    catalogue::FaultRule stalled;
    stalled.chunkDelayMilliseconds = 2000;
    server.setFaultRule("/files/demo-1-1.0.0.zip", stalled);
    TempDir dir;
    AppDelegateConfig config = configFor(dir, "demo");
    config.options.catalogue = server.url() + CatalogueConnection::RPC_PATH;
    config.options.certificate = ZORBEL_BUILD_CATALOGUE "/package-signer.der";
    config.options.timeoutSeconds = 1.0;
    AppDelegate app(config);
    ASSERT_TRUE(app.launch());
    testing::internal::CaptureStderr();
    // Long before the package's 52 chunks could all arrive (a bound, not a measurement).
    const bool cancelled = pumpUntil(
        [&] { return demoOf(app) && demoOf(app)->getStoryState() == STORY_STATE_DOWNLOAD_CANCELLED; }, 30000);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cancelled) << output;
    EXPECT_NE(output.find("zorbel_shell: cannot install demo: no progress within 1 seconds"),
              std::string::npos)
        << output;
    EXPECT_FALSE(installed(demoOf(app)));
    app.terminate();
}

TEST(AppDelegate, ModelAlertsAreLocalisedAndTheUpdateActionOpensTheConfiguredPage)
{
    TempDir dir;
    AppDelegateConfig config = configFor(dir);
    config.options.catalogue.clear();
    config.options.updateUrl = "https://127.0.0.1/update";
    struct Recording : UrlOpener
    {
        bool openUrl(const QUrl& url) override
        {
            opened.push_back(url);
            return true;
        }
        std::vector<QUrl> opened;
    } opener;
    ScopedUrlOpener scoped(opener);
    const std::vector<QUrl>& opened = opener.opened;
    AppDelegate app(config);
    ASSERT_TRUE(app.launch());
    bool skipped = false;
    app.showAlert(std::string("FORCED_UPDATE_TITLE"), std::string("FORCED_UPDATE"),
                  {{"SKIP", [&] { skipped = true; }}, {"POPUP_DOWNLOAD", [&] { app.openUpdatePage(); }}});
    auto* alert = app.window()->findChild<AlertController*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("Update needed"));
    ASSERT_EQ(alert->actionViews().size(), 2u);
    emit alert->actionViews()[1]->tapped();
    ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(opened.front(), QUrl("https://127.0.0.1/update"));
    EXPECT_FALSE(skipped);

    // Without an update page the action only closes the alert.
    AppDelegateConfig none = configFor(dir);
    none.options.catalogue.clear();
    AppDelegate other(none);
    ASSERT_TRUE(other.launch());
    other.openUpdatePage();
    EXPECT_EQ(opened.size(), 1u);
}

// Run only as the child of the test below: installs the demo, marks it resumable, tells the parent
// and waits to be killed.
TEST(AppDelegateChild, DISABLED_InstallsMarksResumableAndWaits)
{
    const char* dirPath = std::getenv("ZORBEL_SHELL_CHILD_DIR");
    ASSERT_NE(dirPath, nullptr);
    AppDelegateConfig config = configFor(TempDir(), "demo");
    config.options.contentRoot = std::string(dirPath) + "/content";
    config.options.dataDirectory = std::string(dirPath) + "/data";
    AppDelegate app(config);
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(pumpUntil([&] { return installed(demoOf(app)); }));
    app.model().setStoryState(*demoOf(app), STORY_STATE_RESUMABLE);
    std::ofstream(std::string(dirPath) + "/ready") << "ready\n";
    pumpUntil([] { return false; }, 120000);
}

TEST(AppDelegate, AStateSetBeforeTheProcessIsKilledComesBackAtTheNextLaunch)
{
    TempDir dir;
    // Set before the fork: the child only execs.
    ::setenv("ZORBEL_SHELL_CHILD_DIR", dir.path().c_str(), 1);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::execl("/proc/self/exe", "shell_ui_tests", "--gtest_also_run_disabled_tests",
                "--gtest_filter=AppDelegateChild.DISABLED_InstallsMarksResumableAndWaits",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::unsetenv("ZORBEL_SHELL_CHILD_DIR");
    ASSERT_GT(child, 0);
    const bool ready = pumpUntil([&] { return std::filesystem::exists(dir.file("ready")); }, 120000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(WIFSIGNALED(status));

    AppDelegate app(configFor(dir));
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(pumpUntil([&] { return demoOf(app) && demoOf(app)->getStoryId() >= 0; }));
    EXPECT_TRUE(demoOf(app)->isResumable());
    EXPECT_TRUE(installed(demoOf(app)));
    app.terminate();
}
