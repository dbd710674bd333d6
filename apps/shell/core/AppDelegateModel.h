#pragma once

// The application delegate's logic without the window: the story list, fed by the content bridge
// and kept on the main thread, the automatic resource decisions, the space check of a package
// transfer, the preload merge after an install, the required-version gate, the download requests
// of the screens, and every story state saved as it changes.
//
// The bridge's calls arrive on the content library's threads: each converts its record there and
// posts the rest to the main run loop (RunLoop::main()), where the story list and the listener
// screens live. A post that runs after the model is gone does nothing, so the model must be owned
// by a shared_ptr.

#include "shell/core/AlertPresenter.h"
#include "shell/core/Bundle.h"
#include "shell/core/ContentProviderDelegate.h"
#include "shell/core/ModelObjects.h"
#include "shell/core/ProviderViewInterface.h"
#include "shell/core/StoryProtocol.h"
#include "shell/core/UserSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZORBEL
{

inline constexpr const char* ALERT_OK = "OK";
inline constexpr const char* ALERT_SKIP = "SKIP";
inline constexpr const char* ALERT_POPUP_DOWNLOAD = "POPUP_DOWNLOAD";
inline constexpr const char* ALERT_FORCED_UPDATE_TITLE = "FORCED_UPDATE_TITLE";
inline constexpr const char* ALERT_FORCED_UPDATE = "FORCED_UPDATE";
inline constexpr const char* ALERT_DOWNLOAD_ERROR_TITLE = "DOWNLOAD_ERROR_TITLE";
inline constexpr const char* ALERT_DOWNLOAD_ERROR_DESCRIPTION = "DOWNLOAD_ERROR_DESCRIPTION";
inline constexpr const char* ALERT_DOWNLOAD_SPACE_ERROR_TITLE = "DOWNLOAD_SPACE_ERROR_TITLE";
inline constexpr const char* ALERT_DOWNLOAD_SPACE_ERROR_DESC = "DOWNLOAD_SPACE_ERROR_DESC";

class AppDelegateModel : public IProviderView, public std::enable_shared_from_this<AppDelegateModel>
{
public:
    using FreeSpaceFunction = std::function<std::int64_t()>;

    // settings and alerts outlive the model. freeSpace answers the free bytes where packages are
    // installed (negative: unknown).
    AppDelegateModel(ISettingsStore& settings, Bundle bundle, IAlertPresenter& alerts,
                     FreeSpaceFunction freeSpace);
    ~AppDelegateModel() override;

    AppDelegateModel(const AppDelegateModel&) = delete;
    AppDelegateModel& operator=(const AppDelegateModel&) = delete;

    // Creates the bridge with this model as its owner; from here on its calls can arrive.
    void start(const std::string& root, const std::string& certificate, const ContentBridgeConfig& config);
    // Saves every story's state, then destroys the bridge (its threads stop). Main thread.
    void terminate();
    ContentProviderDelegate* bridge() const { return m_bridge; }

    // The rest on the main thread only.
    void addStoryListener(StoryProtocol* listener);
    void removeStoryListener(StoryProtocol* listener);
    const std::vector<std::shared_ptr<Story>>& stories() const { return m_stories; }
    std::shared_ptr<Story> getStoryWithId(std::int64_t id) const;
    std::shared_ptr<Story> getStoryWithHandle(std::uint64_t handle) const;

    // Installs the story's package from "<name>.zip" in the resources when it lies there, else
    // downloads it.
    void downloadStory(const std::shared_ptr<Story>& story);
    void cancelDownload(const std::shared_ptr<Story>& story);
    void removeStory(const std::shared_ptr<Story>& story);
    // Sets the story's state and saves it at once (a story without an id is not saved).
    void setStoryState(Story& story, std::int64_t state);

    // The bridge's calls (any thread).
    void onAppVersionChanged(int upgradeState, const char* requiredVersion) override;
    void onContentAdded(long handle) override;
    void onContentRemoved(long handle) override;
    void onMetadataUpdated(long handle, const StoryMetaData& metadata) override;
    void onResourceUpdated(long handle, const ContentResource& resource) override;
    void onPostInstall(long handle, ContentProvider* provider, const ContentResource& resource) override;
    void onResourceDownloaded(long handle, download::EReason reason, ContentProvider* provider,
                              const ContentResource& resource) override;
    void onDownloadProgress(long handle, ContentProvider* provider, const ContentResource& resource,
                            double progress) override;
    void onDownloadError(long handle, ContentProvider* provider, const ContentResource& resource, int status,
                         const std::string& cause) override;
    // Nothing in the system calls it: the bridge drops the provider's errors.
    void onContentError(long handle);

private:
    // Runs fn on the main run loop unless the model is gone by then.
    void postMain(std::function<void(AppDelegateModel&)> fn);
    std::vector<StoryProtocol*> listeners() const { return m_listeners; }
    void doDownloadError(Story& story);
    void saveState(const Story& story);

    UserSettings m_settings;
    Bundle m_bundle;
    IAlertPresenter& m_alerts;
    FreeSpaceFunction m_freeSpace;
    // Owned; written only on the main thread before the bridge's first call and after its last.
    ContentProviderDelegate* m_bridge = nullptr;
    std::vector<std::shared_ptr<Story>> m_stories;
    std::vector<StoryProtocol*> m_listeners;
    // Handles whose package name was refused, so that it is logged once.
    std::set<std::uint64_t> m_refusedNames;
};

} // namespace ZORBEL
