/*
 * Keeps the story list in step with the content bridge. Each bridge callback arrives on a library
 * thread, converts its record there and posts the rest through postMain to the main run loop,
 * where stories are created, found by handle, updated and announced to every listener. The
 * screens' download, cancel and remove requests go straight to the bridge by handle, with the
 * package type and instance 0. Story states are written to the settings whenever setStoryState
 * runs, and for every story at terminate. start must come before any bridge call.
 */
#include "shell/core/AppDelegateModel.h"

#include "core/Log.h"
#include "libbackend/base/RunLoop.h"
#include "shell/core/Files.h"
#include "shell/core/StoryRules.h"

#include <algorithm>
#include <cstring>

namespace ZORBEL
{

namespace
{
std::string pathOf(const Uri& uri)
{
    const char* text = uri.text();
    return text && std::strncmp(text, "file://", 7) == 0 ? std::string(text + 7) : std::string();
}

ContentResource::Type packageType()
{
    return ContentResource::TYPE_PACKAGE;
}
} // namespace

AppDelegateModel::AppDelegateModel(ISettingsStore& settings, Bundle bundle, IAlertPresenter& alerts,
                                   FreeSpaceFunction freeSpace)
    : m_settings(settings), m_bundle(std::move(bundle)), m_alerts(alerts), m_freeSpace(std::move(freeSpace))
{
}

AppDelegateModel::~AppDelegateModel()
{
    // The bridge's last calls may still run on its threads while it stops; they find the model's
    // members in place and post nothing that runs.
    destroyContentProviderDelegate(m_bridge);
}

void AppDelegateModel::start(const std::string& root, const std::string& certificate,
                             const ContentBridgeConfig& config)
{
    // A second start keeps the bridge it already has and ignores the new arguments.
    if (m_bridge)
    {
        return;
    }
    m_bridge = createContentProviderDelegate(static_cast<IProviderView*>(this), root.c_str(),
                                             certificate.c_str(), config);
}

void AppDelegateModel::terminate()
{
    // States are saved while the stories are still known, before the bridge stops.
    for (const std::shared_ptr<Story>& story : m_stories)
    {
        saveState(*story);
    }
    ContentProviderDelegate* bridge = m_bridge;
    destroyContentProviderDelegate(bridge);
    // Cleared so that the later requests, which all check m_bridge, do nothing after terminate.
    m_bridge = nullptr;
}

void AppDelegateModel::addStoryListener(StoryProtocol* listener)
{
    // Null and repeated listeners are skipped, so each listener hears each event once.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    {
        m_listeners.push_back(listener);
    }
}

void AppDelegateModel::removeStoryListener(StoryProtocol* listener)
{
    // Removing a listener that was never added changes nothing.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

std::shared_ptr<Story> AppDelegateModel::getStoryWithId(std::int64_t id) const
{
    // Linear search; the first match wins, and nullptr comes back when none matches.
    for (const std::shared_ptr<Story>& story : m_stories)
    {
        if (story->getStoryId() == id)
        {
            return story;
        }
    }
    return nullptr;
}

std::shared_ptr<Story> AppDelegateModel::getStoryWithHandle(std::uint64_t handle) const
{
    for (const std::shared_ptr<Story>& story : m_stories)
    {
        if (story->getHandle() == handle)
        {
            return story;
        }
    }
    return nullptr;
}

void AppDelegateModel::downloadStory(const std::shared_ptr<Story>& story)
{
    // Without metadata there is no name to choose between the bundled archive and a download.
    // Without a bridge the request is dropped.
    if (!story || !story->getMetaData() || !m_bridge)
    {
        return;
    }
    const std::string& name = story->getMetaData()->name();
    // An unsafe name leads to no bridge call: the story goes back to STORY_STATE_NONE and the
    // download error alert shows.
    if (!name.empty() && !isSafeName(name))
    {
        // Logged once when the name arrived.
        doDownloadError(*story);
        return;
    }
    // Handles are kept as uint64 but the bridge takes long.
    const long handle = static_cast<long>(story->getHandle());
    // No separate signature file: the package carries its own signature members.
    const Uri signature{};
    if (const std::optional<std::string> archive = name.empty() ? std::nullopt : m_bundle.archivePath(name))
    {
        Log::message("Loading %s using signature %s", name.c_str(), "");
        m_bridge->loadResource(handle, packageType(), 0, Uri(("file://" + *archive).c_str()), signature);
        return;
    }
    Log::message("Downloading %s using signature %s", name.c_str(), "");
    m_bridge->downloadResource(handle, packageType(), 0, signature);
}

void AppDelegateModel::cancelDownload(const std::shared_ptr<Story>& story)
{
    if (story && m_bridge)
    {
        // Instance 0, matching the one downloadStory requested.
        m_bridge->cancelDownload(static_cast<long>(story->getHandle()), packageType(), 0);
    }
}

void AppDelegateModel::removeStory(const std::shared_ptr<Story>& story)
{
    if (story && m_bridge)
    {
        m_bridge->removeResource(static_cast<long>(story->getHandle()), packageType(), 0);
    }
}

void AppDelegateModel::setStoryState(Story& story, std::int64_t state)
{
    story.setStoryState(state);
    saveState(story);
}

void AppDelegateModel::saveState(const Story& story)
{
    // Stories without an id would all share one key.
    if (story.getStoryId() >= 0)
    {
        m_settings.setStoryState(story.getStoryId(), story.getStoryState());
    }
}

void AppDelegateModel::doDownloadError(Story& story)
{
    // The state is saved as well, so the button shows the download look again after a restart.
    setStoryState(story, STORY_STATE_NONE);
    m_alerts.showAlert(ALERT_DOWNLOAD_ERROR_TITLE, ALERT_DOWNLOAD_ERROR_DESCRIPTION, {{ALERT_OK, {}}});
}

void AppDelegateModel::postMain(std::function<void(AppDelegateModel&)> fn)
{
    // A weak pointer, so that a post running after the model is destroyed finds nothing to lock
    // and skips fn. weak_from_this is empty when no shared_ptr owns the model, and then fn never
    // runs.
    std::weak_ptr<AppDelegateModel> weak = weak_from_this();
    RunLoop::main().post(
        [weak, fn = std::move(fn)]
        {
            if (std::shared_ptr<AppDelegateModel> model = weak.lock())
            {
                fn(*model);
            }
        });
}

void AppDelegateModel::onAppVersionChanged(int upgradeState, const char*)
{
    // No upgrade needed: no alert and no removal.
    if (upgradeState == UPGRADE_NONE)
    {
        return;
    }
    std::vector<AlertAction> actions;
    // A subminor upgrade keeps the content and offers Skip before the update page. Any other
    // upgrade state removes all resources at once on the calling thread, and its alert offers only
    // the update page.
    if (upgradeState == UPGRADE_SUBMINOR)
    {
        actions.push_back({ALERT_SKIP, {}});
    }
    else if (m_bridge)
    {
        // Content made for an older application is withdrawn; the store removes each item through
        // its journal, so an interrupted removal leaves no half-deleted story.
        m_bridge->removeAllResources(true);
    }
    postMain(
        [actions = std::move(actions)](AppDelegateModel& model) mutable
        {
            IAlertPresenter* alerts = &model.m_alerts;
            // The update-page button is always the last action. The presenter is captured by
            // pointer; it outlives the model.
            actions.push_back({ALERT_POPUP_DOWNLOAD, [alerts] { alerts->openUpdatePage(); }});
            model.m_alerts.showAlert(ALERT_FORCED_UPDATE_TITLE, ALERT_FORCED_UPDATE, std::move(actions));
        });
}

void AppDelegateModel::onContentAdded(long handle)
{
    postMain(
        [handle](AppDelegateModel& model)
        {
            // The new story starts with only its handle. Its id, metadata and resource are filled
            // in by later callbacks.
            if (model.m_bridge)
            {
                model.m_bridge->listenToStory(handle);
            }
            auto story = std::make_shared<Story>(static_cast<std::uint64_t>(handle));
            model.m_stories.push_back(story);
            for (StoryProtocol* listener : model.listeners())
            {
                listener->storyAdded(story);
            }
        });
}

void AppDelegateModel::onContentRemoved(long handle)
{
    postMain(
        [handle](AppDelegateModel& model)
        {
            // Listeners hear the removal by id while the story is still in the list. An unknown
            // handle skips them, but listening still stops below.
            if (std::shared_ptr<Story> story = model.getStoryWithHandle(static_cast<std::uint64_t>(handle)))
            {
                for (StoryProtocol* listener : model.listeners())
                {
                    listener->storyRemoved(story->getStoryId());
                }
                model.m_stories.erase(std::find(model.m_stories.begin(), model.m_stories.end(), story));
            }
            if (model.m_bridge)
            {
                model.m_bridge->stopListeningToStory(handle);
            }
        });
}

void AppDelegateModel::onMetadataUpdated(long handle, const StoryMetaData& metadata)
{
    // Converted on the bridge's thread, because the post runs later and keeps only this object.
    std::shared_ptr<StoryMetaDataObj> object = StoryMetaDataObj::createFromCpp(metadata);
    postMain(
        [handle, object](AppDelegateModel& model)
        {
            std::shared_ptr<Story> story = model.getStoryWithHandle(static_cast<std::uint64_t>(handle));
            if (!story)
            {
                return;
            }
            const std::string& name = object->name();
            // insert(...).second is true only the first time for a handle, so the warning is
            // logged once. The story still takes the metadata; downloadStory refuses the name
            // later.
            if (!name.empty() && !isSafeName(name) && model.m_refusedNames.insert(story->getHandle()).second)
            {
                Log::warning("Refusing the package name \"%s\": the story cannot be installed", name.c_str());
            }
            story->setMetaData(object);
            for (StoryProtocol* listener : model.listeners())
            {
                listener->storyMetadataUpdated(story, object);
            }
        });
}

void AppDelegateModel::onResourceUpdated(long handle, const ContentResource& resource)
{
    // The automatic decision is made on the bridge's thread before the post, for a resource of any
    // type.
    std::shared_ptr<ContentResourceObj> object = ContentResourceObj::createFromCpp(resource);
    if (m_bridge)
    {
        const auto type = static_cast<ContentResource::Type>(resource.type());
        const auto instance = static_cast<unsigned long>(resource.instance());
        switch (automaticDecision(*object))
        {
        case RESOURCE_REMOVE:
            m_bridge->removeResource(handle, type, instance);
            break;
        case RESOURCE_DOWNLOAD:
            // An empty Uri means no separate signature.
            m_bridge->downloadResource(handle, type, instance, Uri());
            break;
        case RESOURCE_KEEP:
            break;
        }
    }
    postMain(
        [handle, object](AppDelegateModel& model)
        {
            std::shared_ptr<Story> story = model.getStoryWithHandle(static_cast<std::uint64_t>(handle));
            if (!story)
            {
                return;
            }
            // -1 means no id assigned yet. The first resource supplies the id, and a saved
            // RESUMABLE state is restored; any other saved state is ignored here.
            if (story->getStoryId() == -1)
            {
                story->setStoryId(static_cast<std::int64_t>(object->id()));
                if (model.m_settings.readStoryState(story->getStoryId()) == STORY_STATE_RESUMABLE)
                {
                    story->setStoryState(STORY_STATE_RESUMABLE);
                }
            }
            story->setResource(object);
            for (StoryProtocol* listener : model.listeners())
            {
                listener->storyResourceUpdated(story, object);
            }
        });
}

void AppDelegateModel::onPostInstall(long, ContentProvider*, const ContentResource& resource)
{
    // Only packages carry preloaded content.
    if (resource.type() != ContentResource::TYPE_PACKAGE)
    {
        return;
    }
    const std::string name = resource.name().c_str();
    // No name, no preload directory; a refused name was reported when it arrived.
    if (name.empty() || !isSafeName(name))
    {
        return;
    }
    // Merges the bundle's preloaded resources into the installed package's directory. A failure is
    // only logged; the install stands.
    if (!mergePreloadedContent(m_bundle.resourcesDir(), pathOf(resource.localUri()), name))
    {
        Log::warning("An error occurred merging preloaded content.");
    }
}

void AppDelegateModel::onResourceDownloaded(long handle, download::EReason reason, ContentProvider*,
                                            const ContentResource& resource)
{
    if (resource.type() != ContentResource::TYPE_PACKAGE)
    {
        return;
    }
    std::shared_ptr<ContentResourceObj> object = ContentResourceObj::createFromCpp(resource);
    postMain(
        [handle, reason, object](AppDelegateModel& model)
        {
            std::shared_ptr<Story> story = model.getStoryWithHandle(static_cast<std::uint64_t>(handle));
            // Checked only on progress reports. When the check refuses, the transfer is cancelled
            // and the space alert shown; the state is not changed and listeners are not told.
            if (reason == download::REASON_PROGRESS && story && model.m_freeSpace &&
                spaceCheckRefuses(story->getMetaData().get(), model.m_freeSpace()))
            {
                if (model.m_bridge)
                {
                    model.m_bridge->cancelDownload(handle, static_cast<ContentResource::Type>(object->type()),
                                                   static_cast<unsigned long>(object->instance()));
                }
                model.m_alerts.showAlert(ALERT_DOWNLOAD_SPACE_ERROR_TITLE, ALERT_DOWNLOAD_SPACE_ERROR_DESC,
                                         {{ALERT_OK, {}}});
                return;
            }
            if (!story)
            {
                return;
            }
            // The state from the reason is saved before listeners see it.
            const std::int64_t state = getStoryState(reason);
            model.setStoryState(*story, state);
            for (StoryProtocol* listener : model.listeners())
            {
                listener->downloadState(story, object, state);
            }
        });
}

void AppDelegateModel::onDownloadProgress(long handle, ContentProvider*, const ContentResource& resource,
                                          double progress)
{
    if (resource.type() != ContentResource::TYPE_PACKAGE)
    {
        return;
    }
    std::shared_ptr<ContentResourceObj> object = ContentResourceObj::createFromCpp(resource);
    postMain(
        [handle, object, progress](AppDelegateModel& model)
        {
            // Progress is only forwarded: nothing is stored or saved.
            if (std::shared_ptr<Story> story = model.getStoryWithHandle(static_cast<std::uint64_t>(handle)))
            {
                for (StoryProtocol* listener : model.listeners())
                {
                    listener->downloadProgress(story, object, progress);
                }
            }
        });
}

void AppDelegateModel::onDownloadError(long handle, ContentProvider*, const ContentResource& resource,
                                       int status, const std::string& cause)
{
    if (resource.type() != ContentResource::TYPE_PACKAGE)
    {
        return;
    }
    std::shared_ptr<ContentResourceObj> object = ContentResourceObj::createFromCpp(resource);
    postMain(
        [handle, object, status, cause](AppDelegateModel& model)
        {
            std::shared_ptr<Story> story = model.getStoryWithHandle(static_cast<std::uint64_t>(handle));
            if (!story)
            {
                return;
            }
            // The story is reset to STORY_STATE_NONE and the alert is queued before listeners get
            // the mapped error code.
            model.doDownloadError(*story);
            for (StoryProtocol* listener : model.listeners())
            {
                listener->downloadError(story, object, getErrorCode(status), cause);
            }
        });
}

void AppDelegateModel::onContentError(long handle)
{
    // Unlike the other callbacks it reads the list directly with no post, so it must run on the
    // main thread.
    if (std::shared_ptr<Story> story = getStoryWithHandle(static_cast<std::uint64_t>(handle)))
    {
        for (StoryProtocol* listener : listeners())
        {
            listener->storyError(story);
        }
    }
}

} // namespace ZORBEL
