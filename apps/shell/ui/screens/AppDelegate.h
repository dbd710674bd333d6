#pragma once

// The application delegate: at launch it makes the content root, the catalogue connection, the
// content bridge (through its model, which keeps the story list), the window with the side menu
// and its screens, the start-up screen and the network monitor; it shows the alerts the model
// asks for and saves every story's state when the application quits. Main thread.

#include "libcatalogue/CatalogueConnection.h"
#include "shell/core/AlertPresenter.h"
#include "shell/core/AppDelegateModel.h"
#include "shell/core/ShellOptions.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/screens/StoryActions.h"
#include "shell/ui/screens/CatalogueContext.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZORBEL
{

class BrowseContentController;
class ContentDetailsViewController;
class IniSettingsStore;
class IPlayerHost;
class MenuController;
class MenuItemViewController;
class MetaDataCache;
class MyStoriesController;
class ReachabilityHelper;
class RunLoopPump;
class SettingsController;
class StartupViewController;
class UserSettings;

struct AppDelegateConfig
{
    ShellOptions options;
    // The application's resources (strings, texts, archives, preload trees) and images.
    std::string resourcesDir;
    std::string imagesDir;
    // Free bytes where packages are installed; the content root's file system when empty.
    AppDelegateModel::FreeSpaceFunction freeSpace;
    // The player the details screen starts stories in; the engine's player screen when null.
    // Outlives the application delegate.
    IPlayerHost* player = nullptr;
};

class AppDelegate : public QObject, public IAlertPresenter, public StoryActions
{
    Q_OBJECT

public:
    static constexpr double STARTUP_SECONDS = 2.0;
    using Actions = std::vector<std::pair<QString, std::function<void()>>>;

    explicit AppDelegate(AppDelegateConfig config, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch steps; false with a one-line reason when the content root cannot be made.
    bool launch(QString* error = nullptr);
    // Saves every story's state and stops the content library (also on QCoreApplication's
    // aboutToQuit). Safe to call twice.
    void terminate();

    static constexpr const char* WINDOW_TITLE = "Glintway Stories";
    // The screen the layout and the player are made for: the options' device and scale.
    static DeviceProfile deviceProfile(const ShellOptions& options);

    // The window: the side menu with its screens.
    QWidget* window() const;
    MenuController* menuController() const { return m_window.get(); }
    BrowseContentController* browseController() const { return m_browse; }
    MyStoriesController* myStoriesController() const { return m_myStories; }
    // The one details screen, pushed by both catalogue screens.
    ContentDetailsViewController* detailsController() const { return m_details.get(); }
    ReachabilityHelper* reachabilityHelper() const { return m_reachability; }
    const Strings& strings() const { return m_strings; }
    AppDelegateModel& model() { return *m_model; }
    bool splashShowing() const { return !m_startup.isNull(); }
    // Whether the catalogue answered both of the content library's calls (or there is none).
    bool catalogueAnswered() const;

    std::shared_ptr<Story> getStoryWithId(std::int64_t id) const;
    std::shared_ptr<Story> getStoryWithHandle(std::uint64_t handle) const;
    void registerStoryListener(StoryProtocol* listener);
    void downloadStory(const std::shared_ptr<Story>& story) override;
    void cancelDownload(const std::shared_ptr<Story>& story) override;
    void removeStory(const std::shared_ptr<Story>& story) override;
    // An alert with texts already in the user's language; the actions in order.
    void showAlert(const QString& title, const QString& message, const Actions& actions);

    // The model's alerts: localisation keys.
    void showAlert(const std::string& titleKey, const std::string& messageKey,
                   std::vector<AlertAction> actions) override;
    void openUpdatePage() override;

private:
    class InstallRequest;

    QString text(const char* key) const;
    void startCatalogue();
    void buildWindow();
    void showStartup();
    void endStartup();
    void closeDetails();

    AppDelegateConfig m_config;
    Strings m_strings;
    std::unique_ptr<IniSettingsStore> m_settings;
    std::unique_ptr<RunLoopPump> m_pump;
    CatalogueConnection m_connection;
    std::shared_ptr<AppDelegateModel> m_model;
    std::unique_ptr<InstallRequest> m_install;
    std::unique_ptr<UserSettings> m_userSettings;
    std::unique_ptr<Bundle> m_bundle;
    std::unique_ptr<MetaDataCache> m_metaData;
    CatalogueContext m_catalogue;
    std::unique_ptr<IPlayerHost> m_ownPlayer;
    // Shown on the catalogue screens' stacks in turn; taken off them without being deleted.
    std::unique_ptr<ContentDetailsViewController> m_details;
    std::unique_ptr<MenuController> m_window;
    BrowseContentController* m_browse = nullptr;
    MyStoriesController* m_myStories = nullptr;
    ReachabilityHelper* m_reachability = nullptr; // child
    QPointer<StartupViewController> m_startup;
    bool m_terminated = false;
};

} // namespace ZORBEL
