#pragma once

#include "core/JobQueue.h"
#include "core/Mutex.h"
#include "core/RTTI.h"
#include "core/Service.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/TMPMCQueue.h"
#include "core/Types.h"
#include "core/Uri.h"
#include "engine/jobs/GenerateResourceCacheJob.h"
#include "engine/jobs/InitResourceLoadThreadJob.h"
#include "engine/jobs/LoadResourceJob.h"
#include "engine/jobs/ReleaseResourceLoadThreadJob.h"
#include "engine/resources/ResourceGroup.h"
#include "engine/resources/ResourceHandle.h"
#include "engine/resources/ResourceMonitor.h"

#include <atomic>
#include <memory>
#include <unordered_map>

namespace ZORBEL
{

// Turns a URI and a resource class into a shared handle: resolves the URI against the story's
// search packages, keeps one handle per resolved URI, creates resources through the resource
// factory, loads them ahead of use on the "load" thread (whose context shares the main
// context's objects), keeps resource groups and frees resources nobody else holds.
//
// The main thread calls everything; make() and prefetch(handle, group) are also called on the
// "load" thread by loaders that hold handles of their own. Lock order: queue -> producer (in
// prefetch), groups -> table (in clear), groups -> group -> queue (group prefetch), a resource's
// own mutex -> table or queue (loaders that make handles). The table mutex is never held while a
// resource is loaded or unloaded.
class ResourceManager : public Service<ResourceManager>
{
    ZORBEL_RTTI(ResourceManager, IService)

public:
    struct PrefetchArguments
    {
        ResourceHandle handle; // keeps the resource alive while queued
        u32 group = 0;
    };

    ResourceManager();
    ~ResourceManager() override;

    bool onStartup() override;
    // Collects finished loads and starts another load run when requests wait with none running.
    void onUpdate() override;
    // Drops queued requests without loading them (their resources go back to unloaded), stops
    // the "load" thread and frees every resource the table alone holds.
    bool onShutdown() override;

    // The shared handle of the resolved URI, creating the resource (unloaded) when new; an
    // existing entry wins even when it was made for another class. Empty for an empty URI or a
    // class hash the factory does not know. Never loads.
    ResourceHandle make(const Uri& uri, u32 type);
    // The table's handle for a resolved URI hash without creating anything; empty when absent.
    ResourceHandle find(u32 id);
    // The URI in the first search package whose file exists: package name + the URI's text from
    // its second character on, so *:models/a.model becomes story:models/a.model. Otherwise, or
    // without packages, the URI itself.
    Uri resolvePackage(const Uri& uri);
    // False before start-up; true for a URI in the table or whose resolved path the default
    // file system finds.
    bool exists(const Uri& uri);
    // Appends a package name unless it is already listed.
    void addSearchPackage(const String& name);
    u32 getSearchPackageCount();

    // Queues a load of an unloaded resource for the "load" thread and marks it prefetching.
    // Nothing before start-up or for a resource in any other status.
    void prefetch(const ResourceHandle& handle, u32 group);
    // Queues the members added to the group since its last prefetch. False for 0 or no group.
    bool prefetch(u32 group);

    // Creates the group when absent and returns id; 0 for 0.
    u32 getResourceGroup(u32 id);
    // Adds the handle to the group, creating it when absent; false for group 0 or an empty handle.
    bool addResource(u32 group, const ResourceHandle& handle);
    // Members of the group; 0 for 0 or an absent group.
    u32 getCount(u32 group);
    // Deletes the group, releasing its handles.
    void destroyResourceGroup(u32 id);

    // Frees every resource only the table holds and returns how many. Freeing a resource can
    // release handles it held, so callers that want everything gone repeat until 0.
    u32 garbageCollect();
    // Requests still queued (one stops counting when the "load" thread takes it out).
    u32 getPendingResourceCount() const { return m_prefetchQueue.count(); }
    // Runs the frame's collection until no request is queued and no load runs, for at most the
    // prefetch wait bound; false when requests were still waiting then (a chunk not yet mounted).
    bool flushPendingResources();
    // Collects the results of finished load runs.
    void processPrefetchQueue();
    void generateResourceCache();
    // Logs the table's entries; returns how many there are.
    u32 printActiveResources();
    // Destroys every group, collects garbage until nothing more goes and lets go of the rest.
    void clear();

    // How long a synchronous request (and flushPendingResources) waits for queued loads.
    void setPrefetchWaitMilliseconds(u32 milliseconds) { m_prefetchWaitMilliseconds.store(milliseconds); }
    u32 getPrefetchWaitMilliseconds() const { return m_prefetchWaitMilliseconds.load(); }

    ResourceMonitor& getMonitor() { return m_monitor; }
    bool isStarted() const { return m_started.load(std::memory_order_acquire); }
    // Entries of the table, for tests and statistics.
    u32 getResourceCount();

private:
    friend class LoadResourceJob;

    // Whether the file of uri waits for a chunk archive the network file system has not mounted.
    static bool isWaitingForArchive(const Uri& uri);
    // Submits one run of LoadResourceJob; the caller holds the queue mutex.
    void submitLoadRun();
    // Lets the "load" thread give up its context after the load it is running, then stops it.
    // Queued requests are not loaded any more.
    void stopLoadThread();
    // Empties the request queue; resources still marked prefetching go back to unloaded.
    void dropQueuedRequests();

    THashTable<ResourceHandle> m_resources;
    ResourceMonitor m_monitor;
    std::unordered_map<u32, std::unique_ptr<ResourceGroup>> m_groups;
    Mutex m_groupsMutex;
    TArray<u32> m_garbage;
    Mutex m_tableMutex;
    JobQueue m_loadQueue;
    Mutex m_queueMutex;
    TMPMCQueue<PrefetchArguments, 128, false> m_prefetchQueue;
    InitResourceLoadThreadJob m_initLoadThreadJob;
    GenerateResourceCacheJob m_generateCacheJob;
    LoadResourceJob m_loadJob;
    ReleaseResourceLoadThreadJob m_releaseLoadThreadJob;
    // Load runs submitted and not yet finished.
    std::atomic<u32> m_loadRuns{0};
    // Requests queued or being loaded: one counter, so that a request between being taken out
    // and put back is never seen as gone.
    std::atomic<u32> m_openRequests{0};
    TArray<String> m_searchPackages;
    Mutex m_packagesMutex;
    std::atomic<bool> m_started{false};
    std::atomic<u32> m_prefetchWaitMilliseconds{ResourceHandle::DEFAULT_PREFETCH_WAIT_MILLISECONDS};
};
} // namespace ZORBEL
