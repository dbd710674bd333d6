/*
 * Runs the story catalogue. Construction publishes the stories saved in the provider manifest,
 * then asks the registered show-listing backend for the required application version and the full
 * inventory. The backend callbacks only queue doAppVersionUpdate or doShowInventoryUpdate through
 * dispatch, so each merge runs as a queued call and not inside the callback. A successful
 * inventory is merged with updateStories, saved as the new manifest, and followed by pruning of
 * stale partial downloads. The do* listener and resource calls look a story up by content id with
 * storyOf and forward to it, ignoring ids the provider does not hold.
 */
#include "libcontent/StoryProvider.h"

#include "core/Log.h"
#include "libcontent/StoryProviderManifest.h"

#include <utility>

namespace ZORBEL
{
StoryProvider::StoryProvider(const char* root, const Uri& certificate) : ContentProvider(root, certificate)
{
    // Stories published here reach no listener yet; doAddListener replays them to each listener
    // registered later.
    start();
}

StoryProvider::StoryProvider(const char* root, const Uri& certificate, const ContentConfig& config)
    : ContentProvider(root, certificate, config)
{
    start();
}

StoryProvider::~StoryProvider()
{
    // A cancelled call never calls back, so no answer can reach the provider once it is gone.
    if (m_backend)
    {
        m_backend->cancel(m_versionCall);
        m_backend->cancel(m_inventoryCall);
    }
    // Listeners hear onShutdown while the stories still exist; they are deleted only after
    // cancel().
    notify([&](IProviderListener* listener) { listener->onShutdown(this); });
    // Final: the running call finishes, queued calls are dropped; nothing touches the stories after.
    cancel();
    for (u32 i = 0; i < m_stories.count(); ++i)
        delete m_stories[i];
    m_stories.clear();
}

u32 StoryProvider::storyProviderType()
{
    // Hashed once on the first call; every later call returns the same stored value.
    static const u32 s_type = hashstr("com.vexmoor.glintwaystories.provider.story");
    return s_type;
}

String StoryProvider::manifestPath() const
{
    String path;
    // Joins root and MANIFEST_NAME with a slash, e.g. root "/data/stories" gives
    // "/data/stories/story-provider-manifest.xml".
    path.format("%s/%s", root().c_str(), MANIFEST_NAME);
    return path;
}

void StoryProvider::start()
{
    // The stored catalogue is published before the network answers; a partly read manifest still
    // gives the shows read up to the fault. Its version is the backend's to give.
    Version stored;
    TArray<glintway_show> shows;
    // A failed read that yielded no shows is not logged and leaves the catalogue empty.
    if (!StoryProviderManifest::read(manifestPath(), stored, shows) && shows.count() > 0)
        Log::warning("StoryProvider: the provider manifest was read only in part (%u show(s))",
                     shows.count());
    // onlyStored is false, so every show in the manifest becomes a story, whether or not its
    // package is installed.
    updateStories(shows, false);

    m_backend = ShowListingHooks::registered().backend;
    if (!m_backend)
    {
        // No backend in this process: both calls fail at once, as a backend that cannot be
        // reached would answer.
        Log::warning("StoryProvider: no show-listing backend is registered; the catalogue is the stored one");
        // Code -1 sends both queued calls down their error paths, so listeners get onError twice
        // and the stored catalogue stays as published.
        dispatch<StoryProvider>(this, &StoryProvider::doAppVersionUpdate, Version(),
                                endpoint_status{-1, String(APP_VERSION_ERROR_MESSAGE)});
        dispatch<StoryProvider>(this, &StoryProvider::doShowInventoryUpdate, TArray<glintway_show>(),
                                endpoint_status{-1, String(SHOW_INVENTORY_ERROR_MESSAGE)});
        return;
    }
    // this is the context of both calls, which is why the destructor cancels them before the
    // provider goes away.
    m_versionCall = m_backend->getRequiredAppVersion(&StoryProvider::appVersionUpdateCB, this);
    m_inventoryCall = m_backend->getFullShowInventory(&StoryProvider::showInventoryUpdateCB, this);
}

void StoryProvider::appVersionUpdateCB(const String& version, const endpoint_status& status, void* context)
{
    if (!context)
        return;
    StoryProvider* provider = static_cast<StoryProvider*>(context);
    provider->dispatch<StoryProvider>(provider, &StoryProvider::doAppVersionUpdate, Version(version), status);
}

void StoryProvider::showInventoryUpdateCB(TArray<glintway_show>&& shows, const endpoint_status& status,
                                          void* context)
{
    if (!context)
        return;
    StoryProvider* provider = static_cast<StoryProvider*>(context);
    // Moved, not copied: the inventory can hold hundreds of shows.
    provider->dispatch<StoryProvider>(provider, &StoryProvider::doShowInventoryUpdate, std::move(shows),
                                      status);
}

void StoryProvider::notifyError(const endpoint_status& status)
{
    // A message whose c_str() is null reaches listeners as "", and the code is passed on as
    // received.
    const char* message = status.message.c_str() ? status.message.c_str() : "";
    notify([&](IProviderListener* listener) { listener->onError(this, message, status.code); });
}

void StoryProvider::doAppVersionUpdate(Version version, endpoint_status status)
{
    if (status.code != 0)
    {
        notifyError(status);
        return;
    }
    // Listeners hear of the version only when it differs from the one held, so a repeated answer
    // stays silent.
    if (version != m_requiredVersion)
    {
        m_requiredVersion = version;
        notify([&](IProviderListener* listener) { listener->onRequiredAppVersion(this, m_requiredVersion); });
    }
}

void StoryProvider::doShowInventoryUpdate(TArray<glintway_show> shows, endpoint_status status)
{
    // A failure leaves the stories and the manifest as they were.
    if (status.code != 0)
    {
        notifyError(status);
        return;
    }
    // onlyStored is false: new shows are added and known ones updated, while stories of shows
    // missing from this inventory are kept.
    updateStories(shows, false);
    // The received shows, not the merged stories: the manifest is the last inventory.
    if (!StoryProviderManifest::write(manifestPath(), m_requiredVersion, shows))
        Log::warning("StoryProvider: cannot write %s", manifestPath().c_str());
    // Runs after the merge, so the keep list is built from the resources the updated stories now
    // offer.
    pruneStaleDownloads();
}

void StoryProvider::pruneStaleDownloads()
{
    TArray<String> keep;
    for (u32 i = 0; i < m_stories.count(); ++i)
    {
        const StoryContent* story = m_stories[i];
        const TArray<ContentResource> resources = story->resources();
        for (u32 r = 0; r < resources.count(); ++r)
        {
            const ContentResource& resource = resources[r];
            // A transfer in flight may still write the part of a resource replaced meanwhile: its
            // part is left for a later merge.
            if (story->isDownloading(resource.type(), resource.instance()))
                return;
            // The name is built from store id, type, instance and remote URI, so a part file under
            // an older URI no longer matches and can be pruned.
            keep.pushBack(ContentItem::downloadName(story->storeId(), resource.type(), resource.instance(),
                                                    resource.remoteUri()));
        }
    }
    pruneDownloads(keep);
}

void StoryProvider::updateStories(const TArray<glintway_show>& shows, bool onlyStored)
{
    for (u32 i = 0; i < shows.count(); ++i)
    {
        const glintway_show& show = shows[i];
        const StoryMetaData metadata(show);
        TArray<ContentResource> resources;
        createResourceList(show, resources);
        const int index = findStory(show.id);
        if (index < 0)
        {
            // With onlyStored true, a new show becomes a story only when its package is already in
            // the store; known stories are updated either way.
            if (!onlyStored || store().has(show.id.tostr(), ContentResource::TYPE_PACKAGE))
                addStory(show.id, metadata, resources);
        }
        else
            updateStory(m_stories[static_cast<u32>(index)], metadata, resources);
    }
}

void StoryProvider::createResourceList(const glintway_show& show, TArray<ContentResource>& resources)
{
    const Version version(show.version);
    // Only the first package is offered, and only when it is valid.
    if (show.packages.count() > 0 && show.packages[0].isValid())
        resources.pushBack(
            ContentResource(show.id, ContentResource::TYPE_PACKAGE, show.name, version, show.packages[0], 0));
    if (show.poster.isValid())
        resources.pushBack(
            ContentResource(show.id, ContentResource::TYPE_POSTER, show.name, version, show.poster, 0));
    if (show.resumeBanner.isValid())
        resources.pushBack(ContentResource(show.id, ContentResource::TYPE_RESUME_BANNER, show.name, version,
                                           show.resumeBanner, 0));
    if (show.strings.isValid())
        resources.pushBack(
            ContentResource(show.id, ContentResource::TYPE_STRINGS, show.name, version, show.strings, 0));
    // Each bonus item of a known kind yields two resources, preview and media, with instance i and
    // the item's own version. A skipped item still uses up its index, so item 2 keeps instance 2
    // even when item 1 is skipped; the fixed resources above use instance 0.
    for (u32 i = 0; i < show.bonusItems.count(); ++i)
    {
        const bonus_item& item = show.bonusItems[i];
        ContentResource::EType media;
        if (item.kind == bonus_item::KIND_VIDEO)
            media = ContentResource::TYPE_BONUS_VIDEO;
        else if (item.kind == bonus_item::KIND_IMAGE)
            media = ContentResource::TYPE_BONUS_IMAGE;
        else
            continue;
        const Version itemVersion(item.version);
        resources.pushBack(ContentResource(show.id, ContentResource::TYPE_BONUS_PREVIEW, show.name,
                                           itemVersion, item.preview, i));
        resources.pushBack(ContentResource(show.id, media, show.name, itemVersion, item.media, i));
    }
}

void StoryProvider::addStory(ShowId id, const StoryMetaData& metadata,
                             const TArray<ContentResource>& resources)
{
    // nothrow new: a failed allocation is logged and the story skipped instead of throwing.
    StoryContent* story = new (std::nothrow) StoryContent(id, metadata, this);
    if (!story)
    {
        Log::error("StoryProvider: no memory for story %s", id.tostr().c_str());
        return;
    }
    const u32 before = m_stories.count();
    m_stories.pushBack(story);
    // pushBack returns nothing, so an unchanged count is taken as failed growth and the story is
    // freed rather than leaked.
    if (m_stories.count() == before)
    {
        Log::error("StoryProvider: no memory for story %s", id.tostr().c_str());
        delete story;
        return;
    }
    const long content = story->contentId();
    // onContentAdded is sent before the story's resources are added.
    notify([&](IProviderListener* listener) { listener->onContentAdded(this, content); });
    for (u32 i = 0; i < resources.count(); ++i)
        story->addResource(resources[i]);
}

void StoryProvider::updateStory(StoryContent* story, const StoryMetaData& metadata,
                                const TArray<ContentResource>& resources)
{
    story->updateMetaData(metadata);
    for (u32 i = 0; i < resources.count(); ++i)
        story->updateResource(resources[i]);
}

int StoryProvider::findStory(ShowId id) const
{
    for (u32 i = 0; i < m_stories.count(); ++i)
        if (m_stories[i]->id() == id)
            return static_cast<int>(i);
    return -1;
}

StoryContent* StoryProvider::storyOf(long content) const
{
    // Linear search by content id; an id that matches no story gives null, so the forwarding calls
    // below do nothing for it.
    for (u32 i = 0; i < m_stories.count(); ++i)
        if (m_stories[i]->contentId() == content)
            return m_stories[i];
    return nullptr;
}

void StoryProvider::doAddListener(IProviderListener* listener)
{
    if (!listener)
        return;
    // Registered once, but every call replays the state to it.
    ContentProvider::doAddListener(listener);
    // Replay order: the required version first, only once a valid one is held, then one
    // onContentAdded per story.
    if (m_requiredVersion.isValid())
        listener->onRequiredAppVersion(this, m_requiredVersion);
    for (u32 i = 0; i < m_stories.count(); ++i)
        listener->onContentAdded(this, m_stories[i]->contentId());
}

void StoryProvider::doAddContentListener(long content, IContentListener* listener)
{
    if (StoryContent* story = storyOf(content))
        story->addListener(listener);
}

void StoryProvider::doRemoveContentListener(long content, IContentListener* listener)
{
    if (StoryContent* story = storyOf(content))
        story->removeListener(listener);
}

void StoryProvider::doDownloadResource(long content, Type type, unsigned long instance, const Uri& signature)
{
    if (StoryContent* story = storyOf(content))
        story->downloadResource(type, instance, signature);
}

void StoryProvider::doCancelDownloadResource(long content, Type type, unsigned long instance)
{
    if (StoryContent* story = storyOf(content))
        story->cancelDownloadResource(type, instance, false);
}

void StoryProvider::doUnloadContentResource(long content, Type type, unsigned long instance)
{
    if (StoryContent* story = storyOf(content))
        story->unloadResource(type, instance, false);
}

void StoryProvider::doUnloadContentResources(bool silent)
{
    for (u32 i = 0; i < m_stories.count(); ++i)
        m_stories[i]->unloadResources(silent);
}

void StoryProvider::doLoadContentResource(long content, Type type, unsigned long instance, const Uri& local,
                                          const Uri& signature, bool removeSource)
{
    if (StoryContent* story = storyOf(content))
        story->loadResource(type, instance, local, signature, removeSource);
}
} // namespace ZORBEL
