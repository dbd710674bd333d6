#include "engine/resources/ResourceManager.h"

#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/NetworkFileSystem.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "engine/resources/ResourceFactoryService.h"
#include "audio/AudioDevice.h"
#include "graphics/RenderDevice.h"

#include <chrono>
#include <thread>

namespace ZORBEL
{
namespace
{
// Scenes, materials and handles reach the manager through EngineLocator, however it was made. The
// devices' own layers sit below the engine's core and cannot name its pointers; resources is the
// lowest layer that sees both devices and the locator, and every engine links it.
[[maybe_unused]] const bool s_cachedSlotBound =
    (Locator::bindCachedSlot(&EngineLocator::m_cachedResourceMgr),
     Locator::bindCachedSlot(&EngineLocator::m_cachedRenderDevice),
     Locator::bindCachedSlot(&EngineLocator::m_cachedAudioDevice), true);
} // namespace

ResourceManager::ResourceManager()
    : m_resources(THashTable<ResourceHandle>::DEFAULT_BUCKETS), m_monitor(this), m_loadQueue("load", true),
      m_loadJob(this)
{
}

ResourceManager::~ResourceManager()
{
    // The load runs and the monitor use this object's members: stop them before any goes.
    m_monitor.stop();
    stopLoadThread();
    dropQueuedRequests();
    clear();
}

bool ResourceManager::onStartup()
{
    {
        Mutex::Auto lock(m_queueMutex);
        m_loadQueue.enqueue(&m_initLoadThreadJob, nullptr, false, false);
        m_started.store(true, std::memory_order_release);
    }
    return true;
}

void ResourceManager::onUpdate()
{
    if (!isStarted())
        return;
    processPrefetchQueue();
}

bool ResourceManager::onShutdown()
{
    stopLoadThread();
    dropQueuedRequests();
    m_loadRuns.store(0);
    clear();
    return true;
}

void ResourceManager::stopLoadThread()
{
    {
        // Cleared under the queue mutex, which prefetch re-checks it under: no submission can
        // follow, so the "load" thread can be joined without holding the mutex it may wait for.
        // Load runs still queued see it and end without loading.
        Mutex::Auto lock(m_queueMutex);
        m_started.store(false, std::memory_order_release);
        if (m_loadQueue.isStarted())
            m_loadQueue.enqueue(&m_releaseLoadThreadJob, nullptr, false, false);
    }
    // Cancelling drops jobs not yet started, so the release must have run first.
    if (m_loadQueue.isStarted())
    {
        while (m_releaseLoadThreadJob.getState() == IJob::STATE_QUEUED ||
               m_releaseLoadThreadJob.getState() == IJob::STATE_RUNNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_loadQueue.cancel();
}

ResourceHandle ResourceManager::make(const Uri& uri, u32 type)
{
    if (uri.isEmpty())
        return ResourceHandle();
    const Uri resolved = resolvePackage(uri);
    const u32 key = resolved.hash();
    Mutex::Auto lock(m_tableMutex);
    if (const ResourceHandle* stored = m_resources.get(key))
        return *stored;
    // Cached, not looked up: make also runs on the "load" thread.
    ResourceFactoryService* factory = EngineLocator::m_cachedResourceFactory;
    Resource* resource = factory ? factory->create(type) : nullptr;
    if (!resource)
        return ResourceHandle();
    if (UriManager* uris = EngineLocator::m_cachedUriMgr)
        uris->addUriToCache(resolved);
    ResourceHandle handle(resource, key, type);
    if (handle)
        m_resources.insert(key, handle);
    return handle;
}

ResourceHandle ResourceManager::find(u32 id)
{
    Mutex::Auto lock(m_tableMutex);
    const ResourceHandle* stored = m_resources.get(id);
    return stored ? *stored : ResourceHandle();
}

Uri ResourceManager::resolvePackage(const Uri& uri)
{
    Mutex::Auto lock(m_packagesMutex);
    if (m_searchPackages.isEmpty() || uri.length() < 2)
        return uri;
    for (const String& package : m_searchPackages)
    {
        String text(package);
        text.append(uri.text() + 1);
        const Uri candidate(text.c_str());
        if (exists(candidate))
            return candidate;
    }
    return uri;
}

bool ResourceManager::exists(const Uri& uri)
{
    if (!isStarted())
        return false;
    {
        Mutex::Auto lock(m_tableMutex);
        if (m_resources.find(uri.hash(), nullptr))
            return true;
    }
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    FileSystem* fs = FileSystemLocator::getDefault();
    const UriManager::UriInfo* info = uris ? uris->addUriToCache(uri) : nullptr;
    if (!info || info->path.length() == 0 || !fs)
        return false;
    return fs->exists(info->path.c_str()) != FileSystem::EXISTS_NONE;
}

void ResourceManager::addSearchPackage(const String& name)
{
    if (name.length() == 0)
        return;
    Mutex::Auto lock(m_packagesMutex);
    for (const String& package : m_searchPackages)
    {
        if (package == name)
            return;
    }
    m_searchPackages.pushBack(name);
}

u32 ResourceManager::getSearchPackageCount()
{
    Mutex::Auto lock(m_packagesMutex);
    return m_searchPackages.count();
}

void ResourceManager::prefetch(const ResourceHandle& handle, u32 group)
{
    Resource* resource = handle.peek();
    // Marked without the queue mutex: a loader holding its own resource's mutex may call this,
    // and the queue mutex is never held while waiting for a resource's.
    if (!resource || !isStarted() || !resource->beginPrefetch())
        return;
    bool queued = false;
    {
        Mutex::Auto lock(m_queueMutex);
        PrefetchArguments request;
        request.handle = handle;
        request.group = group;
        m_openRequests.fetch_add(1);
        if (isStarted() && m_prefetchQueue.enqueue(request))
        {
            submitLoadRun();
            queued = true;
        }
    }
    if (!queued)
    {
        m_openRequests.fetch_sub(1);
        resource->cancelPrefetch();
    }
}

bool ResourceManager::prefetch(u32 group)
{
    if (group == 0)
        return false;
    Mutex::Auto lock(m_groupsMutex);
    auto it = m_groups.find(group);
    if (it == m_groups.end())
        return false;
    it->second->prefetch(this);
    return true;
}

void ResourceManager::submitLoadRun()
{
    m_loadRuns.fetch_add(1);
    m_loadQueue.enqueue(&m_loadJob, nullptr, false, false);
}

u32 ResourceManager::getResourceGroup(u32 id)
{
    if (id == 0)
        return 0;
    Mutex::Auto lock(m_groupsMutex);
    std::unique_ptr<ResourceGroup>& group = m_groups[id];
    if (!group)
        group = std::make_unique<ResourceGroup>(id);
    return id;
}

bool ResourceManager::addResource(u32 group, const ResourceHandle& handle)
{
    if (group == 0 || !handle)
        return false;
    Mutex::Auto lock(m_groupsMutex);
    std::unique_ptr<ResourceGroup>& entry = m_groups[group];
    if (!entry)
        entry = std::make_unique<ResourceGroup>(group);
    entry->addResource(handle);
    return true;
}

u32 ResourceManager::getCount(u32 group)
{
    if (group == 0)
        return 0;
    Mutex::Auto lock(m_groupsMutex);
    auto it = m_groups.find(group);
    return it == m_groups.end() ? 0 : it->second->getCount();
}

void ResourceManager::destroyResourceGroup(u32 id)
{
    std::unique_ptr<ResourceGroup> removed;
    {
        Mutex::Auto lock(m_groupsMutex);
        auto it = m_groups.find(id);
        if (it == m_groups.end())
            return;
        removed = std::move(it->second);
        m_groups.erase(it);
    }
    // Released outside the lock: a last handle unloads its resource here.
}

u32 ResourceManager::garbageCollect()
{
    {
        Mutex::Auto lock(m_tableMutex);
        for (THashTable<ResourceHandle>::Iterator it = m_resources.begin(); it; it.step())
        {
            if (it.value().getReferenceCount() == 1)
                m_garbage.pushBack(it.key());
        }
    }
    // The "load" thread may take a handle between the two passes; the count is read again
    // under the lock, so such an entry stays and no second resource is made for its URI.
    TArray<ResourceHandle> freed;
    {
        Mutex::Auto lock(m_tableMutex);
        for (u32 id : m_garbage)
        {
            const ResourceHandle* stored = m_resources.get(id);
            if (!stored || stored->getReferenceCount() != 1)
                continue;
            freed.pushBack(*stored);
            m_resources.remove(id);
        }
        m_garbage.clear();
    }
    // The last copies go here, outside the lock, so unloading never holds up make().
    const u32 count = freed.count();
    freed.deallocate();
    return count;
}

bool ResourceManager::flushPendingResources()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(getPrefetchWaitMilliseconds());
    for (;;)
    {
        processPrefetchQueue();
        if (m_openRequests.load() == 0)
        {
            processPrefetchQueue();
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

void ResourceManager::processPrefetchQueue()
{
    Mutex::Auto lock(m_queueMutex);
    m_loadQueue.collectResults();
    // Requests left waiting for their chunk get one more pass a frame.
    if (isStarted() && m_loadRuns.load() == 0 && m_prefetchQueue.count() > 0)
        submitLoadRun();
}

void ResourceManager::generateResourceCache()
{
    Mutex::Auto lock(m_queueMutex);
    if (isStarted())
        m_loadQueue.enqueue(&m_generateCacheJob, nullptr, false, false);
}

u32 ResourceManager::printActiveResources()
{
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    Mutex::Auto lock(m_tableMutex);
    u32 count = 0;
    for (THashTable<ResourceHandle>::Iterator it = m_resources.begin(); it; it.step())
    {
        Uri uri;
        if (uris)
            uris->findUri(it.key(), uri);
        Log::message("ResourceManager: active \"%s\" (%u references)", uri.text(),
                     it.value().getReferenceCount());
        ++count;
    }
    return count;
}

u32 ResourceManager::getResourceCount()
{
    Mutex::Auto lock(m_tableMutex);
    return m_resources.count();
}

void ResourceManager::clear()
{
    std::unordered_map<u32, std::unique_ptr<ResourceGroup>> groups;
    {
        Mutex::Auto lock(m_groupsMutex);
        groups.swap(m_groups);
    }
    groups.clear();
    while (garbageCollect() > 0)
    {
    }
    if (getResourceCount() > 0)
        printActiveResources();
    // Handles held elsewhere keep their resources; the table only lets go of its references.
    THashTable<ResourceHandle> rest;
    {
        Mutex::Auto lock(m_tableMutex);
        rest = m_resources;
        m_resources.clear();
    }
}

void ResourceManager::dropQueuedRequests()
{
    PrefetchArguments request;
    while (m_prefetchQueue.dequeue(&request))
    {
        if (Resource* resource = request.handle.peek())
            resource->cancelPrefetch();
        request.handle.reset();
        m_openRequests.fetch_sub(1);
    }
}

bool ResourceManager::isWaitingForArchive(const Uri& uri)
{
    NetworkFileSystem* network = FileSystemLocator::getSpecific<NetworkFileSystem>();
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    if (!network || !uris)
        return false;
    const UriManager::UriInfo* info = uris->addUriToCache(uri);
    if (!info || info->path.length() == 0)
        return false;
    return network->exists(info->path.c_str()) != FileSystem::EXISTS_NONE &&
           !network->isFileMounted(info->path.c_str());
}

int LoadResourceJob::onExecute(void* /*data*/)
{
    ResourceManager& manager = *m_manager;
    int loaded = 0;
    u32 putBack = 0;
    for (;;)
    {
        if (!manager.isStarted() || manager.m_loadQueue.isQuitting())
            break;
        ResourceManager::PrefetchArguments request;
        if (!manager.m_prefetchQueue.dequeue(&request))
            break;
        const Uri uri = request.handle.getUri();
        if (ResourceManager::isWaitingForArchive(uri))
        {
            manager.m_prefetchQueue.enqueue(request);
            // Every request left went back once without a load between: wait for the next frame.
            if (++putBack >= manager.m_prefetchQueue.count())
                break;
            continue;
        }
        putBack = 0;
        manager.addResource(request.group, request.handle);
        if (Resource* resource = request.handle.peek())
            resource->load(uri, request.group);
        if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
            device->sync();
        // Released before the request counts as done, so a flush that returns has no handle
        // left on this thread.
        request.handle.reset();
        manager.m_openRequests.fetch_sub(1);
        ++loaded;
    }
    manager.m_loadRuns.fetch_sub(1);
    return loaded;
}
} // namespace ZORBEL
