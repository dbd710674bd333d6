/*
 * Builds and wires the shell application. The constructor loads the strings, the settings store
 * and a run-loop pump. launch then makes the content root, chooses the certificate and opens the
 * catalogue. It creates the model, builds the window and registers its screens as story listeners,
 * and only then starts the model, the network monitor and the start-up screen. Story actions reach
 * the model only while it exists and terminate has not run. An optional install request watches
 * the story list, asks for the named show once it appears and prints its progress.
 */
#include "shell/ui/screens/AppDelegate.h"

#include "core/Log.h"
#include "shell/core/Files.h"
#include "shell/core/MetaData.h"
#include "shell/core/SharedDirectory.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/kit/MainQueue.h"
#include "shell/ui/kit/ReachabilityHelper.h"
#include "shell/ui/kit/ShrinkingLabel.h"
#include "shell/ui/kit/Settings.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/NamedImages.h"
#include "shell/ui/kit/UrlOpener.h"
#include "shell/ui/screens/AboutPageViewController.h"
#include "shell/ui/screens/BrowseContentController.h"
#include "shell/ui/screens/ContentDetailsViewController.h"
#include "shell/ui/screens/MenuController.h"
#include "shell/ui/screens/MenuItemViewController.h"
#include "shell/ui/screens/MyStoriesController.h"
#include "shell/ui/screens/PlayerScreenHost.h"
#include "shell/ui/screens/SettingsController.h"
#include "shell/ui/views/StartupViewController.h"

#include "libbackend/base/RunLoop.h"
#include "libcatalogue/ProgressWatch.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"

#include <QCoreApplication>
#include <QUrl>
#include <QDir>

#include <cstdio>

namespace ZORBEL
{

// --install NAME: the show is asked for once the catalogue named it; its steps are printed. A
// download with no step within --timeout is cancelled, as the desktop host's is.
class AppDelegate::InstallRequest : public StoryProtocol
{
public:
    // The watch calls onStalled on the main loop after timeoutSeconds without a step; it is
    // started only in check, once a download is actually requested.
    InstallRequest(AppDelegate& app, std::string which, double timeoutSeconds)
        : m_app(app), m_which(std::move(which)),
          m_watch(RunLoop::main(), timeoutSeconds, [this] { onStalled(); })
    {
    }

    // Only metadata and resource updates can make the wanted story recognisable, so these events
    // are ignored.
    void storyAdded(const std::shared_ptr<Story>&) override {}
    void storyRemoved(std::int64_t) override {}
    void storyError(const std::shared_ptr<Story>&) override {}
    void storyMetadataUpdated(const std::shared_ptr<Story>& story,
                              const std::shared_ptr<StoryMetaDataObj>&) override
    {
        check(story);
    }
    void storyResourceUpdated(const std::shared_ptr<Story>& story,
                              const std::shared_ptr<ContentResourceObj>&) override
    {
        check(story);
    }
    void downloadState(const std::shared_ptr<Story>& story, const std::shared_ptr<ContentResourceObj>&,
                       std::int64_t state) override
    {
        // Until check has matched a story, m_story is null and every download event is dropped
        // here.
        if (story != m_story)
        {
            return;
        }
        // Installed or cancelled ends the watch; every other state counts as a step.
        if (state == STORY_STATE_INSTALLED || state == STORY_STATE_DOWNLOAD_CANCELLED)
        {
            m_watch.stop();
        }
        else
        {
            m_watch.step();
        }
        if (state == STORY_STATE_INSTALLED)
        {
            std::printf("installed %s\n", m_which.c_str());
            std::fflush(stdout);
        }
    }
    void downloadProgress(const std::shared_ptr<Story>& story, const std::shared_ptr<ContentResourceObj>&,
                          double) override
    {
        if (story == m_story)
        {
            m_watch.step();
        }
    }
    void downloadError(const std::shared_ptr<Story>& story, const std::shared_ptr<ContentResourceObj>&,
                       std::int64_t code, const std::string& cause) override
    {
        if (story == m_story)
        {
            m_watch.stop();
            // For example, code 5 with cause "disk full" prints "error 5 (disk full)"; an empty
            // cause prints just "error 5".
            std::fprintf(stderr, "zorbel_shell: cannot install %s: error %lld%s%s%s\n", m_which.c_str(),
                         static_cast<long long>(code), cause.empty() ? "" : " (", cause.c_str(),
                         cause.empty() ? "" : ")");
        }
    }

private:
    // Only the first match is taken: once m_story is set, later updates are ignored, so the
    // download is requested at most once.
    void check(const std::shared_ptr<Story>& story)
    {
        if (m_story || !story->getMetaData())
        {
            return;
        }
        // A story matches by name, or by id when the id is non-negative, e.g. id 42 matches "42";
        // it also needs a package resource at index 0.
        const bool named = story->getMetaData()->name() == m_which ||
                           (story->getStoryId() >= 0 && std::to_string(story->getStoryId()) == m_which);
        const std::shared_ptr<ContentResourceObj> package =
            story->getResource(ContentResource::TYPE_PACKAGE, 0);
        if (!named || !package)
        {
            return;
        }
        m_story = story;
        // A package already on disk is reported as installed at once, with no download and no
        // watch.
        if (package->local())
        {
            std::printf("installed %s\n", m_which.c_str());
            std::fflush(stdout);
            return;
        }
        std::printf("downloading %s\n", m_which.c_str());
        std::fflush(stdout);
        // The watch starts before the request, so the stall time is counted from the moment the
        // download is asked for.
        m_watch.start();
        m_app.downloadStory(story);
    }

    void onStalled()
    {
        // Goes through the delegate, which ignores the cancel after terminate.
        m_app.cancelDownload(m_story);
        std::fprintf(stderr, "zorbel_shell: cannot install %s: %s\n", m_which.c_str(),
                     m_watch.failure().c_str());
    }

    AppDelegate& m_app;
    std::string m_which;
    std::shared_ptr<Story> m_story;
    ProgressWatch m_watch;
};

// The strings are always loaded in "en". The settings file is shell.ini in the data directory, or
// an empty path when no data directory is given. Connecting aboutToQuit ensures that terminate
// runs even if the delegate outlives the event loop.
AppDelegate::AppDelegate(AppDelegateConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config))
{
    m_strings.load(Bundle(m_config.resourcesDir).stringsDir(), "en");
    const QString settingsPath = m_config.options.dataDirectory.empty()
                                     ? QString()
                                     : QDir(QString::fromStdString(m_config.options.dataDirectory))
                                           .filePath(QStringLiteral("shell.ini"));
    m_settings = std::make_unique<IniSettingsStore>(settingsPath);
    m_userSettings = std::make_unique<UserSettings>(*m_settings);
    m_pump = std::make_unique<RunLoopPump>(RunLoop::main());
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppDelegate::terminate);
}

AppDelegate::~AppDelegate()
{
    // Does nothing when terminate already ran on quit.
    terminate();
    // The details screen may be on a stack of the window: it goes first, so that the window does
    // not delete it as a child; the player it may cover goes with it.
    m_details.reset();
    m_window.reset();
    // The own player goes last, because the details screen's services hold a pointer to it.
    m_ownPlayer.reset();
}

QWidget* AppDelegate::window() const
{
    return m_window.get();
}

bool AppDelegate::catalogueAnswered() const
{
    // True when there is no own backend (nothing to wait for) or none of its calls are pending.
    return !m_connection.ownBackend() || m_connection.ownBackend()->pendingCalls() == 0;
}

QString AppDelegate::text(const char* key) const
{
    return QString::fromStdString(m_strings.get(key));
}

bool AppDelegate::launch(QString* error)
{
    // 1. The content root.
    std::string why;
    const std::optional<std::string> root = getGlintwayDirectory(m_config.options.contentRoot, &why);
    // The only failure: it returns before the catalogue, model or window exist, so nothing needs
    // undoing.
    if (!root)
    {
        if (error)
        {
            *error =
                QStringLiteral("cannot make the content root \"%1\": %2")
                    .arg(QString::fromStdString(m_config.options.contentRoot), QString::fromStdString(why));
        }
        return false;
    }
    // 2. The trusted certificate: given, the local catalogue's own, or the application's.
    std::string certificate = m_config.options.certificate;
    if (certificate.empty())
    {
        certificate = m_config.options.catalogue == ShellOptions::LOCAL_CATALOGUE
                          ? CatalogueConnection::localCertificate(m_config.options.catalogueDirectory)
                          : getPublicKey(m_config.resourcesDir);
    }
    // A catalogue that cannot be opened only logs a warning; launch goes on without it.
    startCatalogue();
    // 3. The bridge, through the model; its calls arrive from here on.
    AppDelegateModel::FreeSpaceFunction freeSpace = m_config.freeSpace;
    if (!freeSpace)
    {
        // The root path is captured by value, so the function stays usable after launch returns.
        freeSpace = [path = *root] { return getFreeDiskSpace(path); };
    }
    m_model = std::make_shared<AppDelegateModel>(
        *m_settings, Bundle(m_config.resourcesDir, m_config.imagesDir), *this, std::move(freeSpace));
    // 5. to 10. The window with its screens, registered as story listeners before the first call
    // can be delivered (the model's calls reach this thread's loop only once it runs).
    buildWindow();
    // Added after buildWindow's listeners and before start, so the request hears the first story
    // events.
    if (!m_config.options.install.empty())
    {
        m_install = std::make_unique<InstallRequest>(*this, m_config.options.install,
                                                     m_config.options.timeoutSeconds);
        m_model->addStoryListener(m_install.get());
    }
    ContentBridgeConfig bridgeConfig;
    // These pointers point into m_config's strings, which live as long as the delegate.
    bridgeConfig.content.caFile = m_config.options.caFile.c_str();
    bridgeConfig.content.passwordSource.file = m_config.options.archivePasswordFile.c_str();
    m_model->start(*root, certificate, bridgeConfig);
    // 11. The network monitor, on the catalogue's host.
    std::string host = "127.0.0.1";
    if (!m_connection.endpoint().empty() && !m_connection.isLocal())
    {
        host = QUrl(QString::fromStdString(m_connection.endpoint())).host().toStdString();
    }
    // A child of the delegate, deleted with it.
    m_reachability = new ReachabilityHelper(host, linuxReachabilityApi(), this);
    m_reachability->startHelper();
    // 12. The start-up screen, without blocking the loop.
    m_window->show();
    // With noSplash, m_startup stays null and splashShowing reports false.
    if (!m_config.options.noSplash)
    {
        showStartup();
    }
    return true;
}

void AppDelegate::startCatalogue()
{
    // Without a catalogue option the connection stays closed, so catalogueAnswered is true.
    if (m_config.options.catalogue.empty())
    {
        return;
    }
    std::string error;
    if (!m_connection.open(m_config.options.catalogue, m_config.options.catalogueDirectory, error))
    {
        Log::warning("Cannot serve the local catalogue: %s", error.c_str());
        return;
    }
    // The own backend is used only after a successful open.
    m_connection.useOwnBackend(m_config.options.caFile);
}

DeviceProfile AppDelegate::deviceProfile(const ShellOptions& options)
{
    // The options are turned into command-line arguments, so DeviceProfile parses them by the same
    // rules as --device and --scale.
    DeviceProfile profile;
    QStringList arguments;
    if (!options.device.empty())
    {
        arguments << QStringLiteral("--device") << QString::fromStdString(options.device);
    }
    // 0 when neither the command line nor the configuration file set it.
    if (options.scale > 0.0)
    {
        // Seventeen significant digits let the double survive the round trip: 1.5 gives "1.5", 0.1
        // gives "0.10000000000000001".
        arguments << QStringLiteral("--scale") << QString::number(options.scale, 'g', 17);
    }
    DeviceProfile::fromArguments(arguments, profile);
    return profile;
}

void AppDelegate::buildWindow()
{
    // The named-image bundle is set before any screen is built, since the screens may look up
    // images while being constructed.
    NamedImages::setBundle(Bundle(m_config.resourcesDir, m_config.imagesDir));
    const DeviceProfile profile = deviceProfile(m_config.options);
    m_bundle = std::make_unique<Bundle>(m_config.resourcesDir, m_config.imagesDir);
    m_metaData = std::make_unique<MetaDataCache>(*m_bundle, m_strings);
    // A player from the configuration is used as given; otherwise an own PlayerScreenHost is built
    // with the profile's scale and the engine options.
    IPlayerHost* player = m_config.player;
    if (!player)
    {
        PlayerScreen::Options playerOptions;
        playerOptions.profileScale = profile.scale;
        playerOptions.dataHome = dataHomeDirectory();
        playerOptions.engineArguments = m_config.options.engineArguments;
        playerOptions.captureFrame = m_config.options.captureFrame;
        playerOptions.captureFile = m_config.options.captureFrameFile;
        m_ownPlayer = std::make_unique<PlayerScreenHost>(m_strings, std::move(playerOptions));
        player = m_ownPlayer.get();
    }
    // The one details screen; the catalogue screens push it with the story chosen.
    DetailsServices services;
    services.bundle = m_bundle.get();
    services.strings = &m_strings;
    services.settings = m_userSettings.get();
    services.metaData = m_metaData.get();
    services.actions = this;
    services.player = player;
    // The network monitor starts after the window is built.
    services.internetActive = [this] { return m_reachability && m_reachability->internetActive(); };
    services.hostActive = [this] { return m_reachability && m_reachability->hostActive(); };
    services.screenSize = profile.size;
    services.tablet = profile.idiom == IDIOM_TABLET;
    m_details = std::make_unique<ContentDetailsViewController>(std::move(services));
    // Stays hidden until a catalogue screen pushes it; its back request goes to closeDetails.
    m_details->hide();
    connect(m_details.get(), &ContentDetailsViewController::backRequested, this, &AppDelegate::closeDetails);

    m_catalogue.strings = &m_strings;
    m_catalogue.metaData = m_metaData.get();
    m_catalogue.settings = m_userSettings.get();
    m_catalogue.bundle = m_bundle.get();
    m_catalogue.device = profile;
    // Goes through the delegate, so the lookup gives null while there is no model.
    m_catalogue.storyWithId = [this](std::int64_t id) { return getStoryWithId(id); };
    m_catalogue.details = m_details.get();
    // 7. to 9. The four screens in menu order; the two catalogue screens hear the story list.
    m_browse = new BrowseContentController(m_catalogue);
    m_browse->setMenuTitle(QString::fromLatin1(BrowseContentController::TITLE_KEY));
    m_browse->setMenuIcon(QStringLiteral("BrowseIcon"));
    m_myStories = new MyStoriesController(m_catalogue);
    m_myStories->setMenuTitle(QString::fromLatin1(MyStoriesController::TITLE_KEY));
    m_myStories->setMenuIcon(QStringLiteral("MyStoriesIcon"));
    auto* settings = new SettingsController(*m_userSettings, m_strings);
    settings->setMenuTitle(QStringLiteral("SETTINGS"));
    auto* about = new AboutPageViewController(m_strings, Bundle(m_config.resourcesDir, m_config.imagesDir));
    // The details screen listens too; the settings and about screens do not.
    m_model->addStoryListener(m_browse);
    m_model->addStoryListener(m_myStories);
    m_model->addStoryListener(m_details.get());
    // 10. The side menu is the window.
    m_window = std::make_unique<MenuController>(QRectF(QPointF(0, 0), profile.size),
                                                std::vector<View*>{m_browse, m_myStories, settings, about},
                                                &m_strings);
    m_window->setObjectName(QStringLiteral("zorbel_shell"));
    m_window->setWindowTitle(QString::fromLatin1(WINDOW_TITLE));
}

void AppDelegate::showStartup()
{
    // Only the pointer is captured, not this.
    auto* reachability = m_reachability;
    // Parented to the window and raised above the screens. It ends on gotoBrowser or after
    // STARTUP_SECONDS (2 s), whichever comes first.
    m_startup = new StartupViewController(
        m_window->size(), m_strings, [reachability] { return reachability->firstResponseAvailable(); },
        m_window.get());
    m_startup->setFrame(QRectF(QPointF(0, 0), QSizeF(m_window->size())));
    m_startup->show();
    m_startup->raise();
    connect(m_startup.data(), &StartupViewController::gotoBrowser, this, &AppDelegate::endStartup);
    m_startup->viewDidAppear();
    // Never longer than the start-up time, answered or not.
    MainQueue::after(this, STARTUP_SECONDS, [this] { endStartup(); });
}

void AppDelegate::endStartup()
{
    // Safe to call a second time: the QPointer is cleared here, so when the timer fires after
    // gotoBrowser, or the other way round, the later call does nothing.
    if (m_startup)
    {
        m_startup->deleteLater();
        m_startup->hide();
        m_startup = nullptr;
    }
}

void AppDelegate::closeDetails()
{
    // The screen stays the application's: taken off its stack with the fade, not deleted.
    auto* stack = qobject_cast<NavigationStack*>(m_details->parentWidget());
    // The pop is attempted only when the details screen is the top of a navigation stack;
    // otherwise nothing changes.
    if (stack && stack->top() == m_details.get() && stack->popDetaching())
    {
        // The screen beneath is shown again: Browse's resume banner now offers the story just played.
        if (auto* beneath = dynamic_cast<MenuItemViewController*>(stack->top()))
        {
            beneath->viewDidAppear();
        }
    }
}

void AppDelegate::terminate()
{
    // Runs once. When launch failed before the model existed, nothing is stopped and m_terminated
    // stays false.
    if (m_terminated || !m_model)
    {
        return;
    }
    m_terminated = true;
    m_model->terminate();
    m_connection.stop();
}

std::shared_ptr<Story> AppDelegate::getStoryWithId(std::int64_t id) const
{
    // Null when there is no model yet.
    return m_model ? m_model->getStoryWithId(id) : nullptr;
}

std::shared_ptr<Story> AppDelegate::getStoryWithHandle(std::uint64_t handle) const
{
    return m_model ? m_model->getStoryWithHandle(handle) : nullptr;
}

void AppDelegate::registerStoryListener(StoryProtocol* listener)
{
    // A listener registered before launch has created the model is dropped, not queued.
    if (m_model)
    {
        m_model->addStoryListener(listener);
    }
}

void AppDelegate::downloadStory(const std::shared_ptr<Story>& story)
{
    // After terminate, requests are ignored so that the stopped model is not called.
    if (m_model && !m_terminated)
    {
        m_model->downloadStory(story);
    }
}

void AppDelegate::cancelDownload(const std::shared_ptr<Story>& story)
{
    if (m_model && !m_terminated)
    {
        m_model->cancelDownload(story);
    }
}

void AppDelegate::removeStory(const std::shared_ptr<Story>& story)
{
    if (m_model && !m_terminated)
    {
        m_model->removeStory(story);
    }
}

void AppDelegate::showAlert(const QString& title, const QString& message, const Actions& actions)
{
    // Without a window the alert is dropped, actions included.
    if (!m_window)
    {
        return;
    }
    auto* alert = new AlertController(title, message);
    for (const auto& [label, handler] : actions)
    {
        alert->addAction(label, handler);
    }
    alert->present(m_window.get());
}

void AppDelegate::showAlert(const std::string& titleKey, const std::string& messageKey,
                            std::vector<AlertAction> actions)
{
    Actions texts;
    for (AlertAction& action : actions)
    {
        // Each title key is translated through m_strings, and its handler is moved into the text
        // list.
        texts.emplace_back(text(action.titleKey.c_str()), std::move(action.handler));
    }
    showAlert(text(titleKey.c_str()), text(messageKey.c_str()), texts);
}

void AppDelegate::openUpdatePage()
{
    // With no update address nothing happens; a failure to open it is only logged.
    if (m_config.options.updateUrl.empty())
    {
        return;
    }
    const QUrl url(QString::fromStdString(m_config.options.updateUrl));
    if (!UrlOpener::current().openUrl(url))
    {
        Log::warning("Cannot open the update page %s", m_config.options.updateUrl.c_str());
    }
}

} // namespace ZORBEL
