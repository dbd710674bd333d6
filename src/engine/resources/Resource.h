#pragma once

#include "core/Condition.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/RTTI.h"
#include "core/Types.h"

#include <atomic>

namespace ZORBEL
{
class Stream;
class Uri;

// Base of every asset loaded by URI. It keeps the load status and a mutex held for the whole of a
// load or unload, so the main thread and the "load" thread never run onLoad and onUnload of one
// resource at the same time. Subclasses supply the two operations; this class makes the state
// machine around them. Resources are created unloaded by the resource factory and owned by the
// handles that share them.
class Resource : public NonCopyable
{
    ZORBEL_RTTI_ROOT(Resource)

public:
    enum EStatus : u32
    {
        STATUS_MODIFIED = 0,    // the file changed on disk; the next access reloads it
        STATUS_PREFETCHING = 1, // queued for the "load" thread
        STATUS_UNLOADED = 2,
        STATUS_LOADED = 3,
        STATUS_FAILED = 4, // the last load returned false; not retried
    };

    // Opens the engine's binary asset files (models, animations): magic, hashstr of the writing
    // class's record name, format version, each a little-endian u32.
    static constexpr u32 ASSET_MAGIC = 0x0A71C35B;
    static constexpr u32 ASSET_HEADER_SIZE = 12;

    Resource();
    virtual ~Resource();

    // Loads from path (the URI's resolved path); false makes the resource failed. Runs with the
    // resource's mutex held, on the main thread or on the "load" thread.
    virtual bool onLoad(const char* path, u32 group) = 0;
    virtual void onUnload() = 0;

    // Read without the mutex: the "load" thread writes it while others poll.
    EStatus getStatus() const { return static_cast<EStatus>(m_status.load(std::memory_order_acquire)); }
    // Under the mutex; wakes threads waiting for a prefetch.
    void setStatus(EStatus status);

    // Unloaded -> prefetching, lock-free so that a loader holding another resource's mutex can
    // queue this one; false (nothing changed) from any other status. A load running meanwhile
    // still stores its own outcome, which the queued request then finds.
    bool beginPrefetch();
    // Prefetching -> unloaded, for a request dropped before it was loaded; wakes waiters.
    void cancelPrefetch();

    // Loads unless loaded or failed. A URI the URI manager refuses (no package path) fails
    // without reaching onLoad. A modified resource still holding the data of its earlier load
    // lets go of it first. A load that fails leaves a warning or an error naming the resource.
    void load(const Uri& uri, u32 group);
    // Unloads a resource that holds loaded data (loaded, or modified after a load). Failed and
    // queued resources are left as they are.
    void unload();
    // Sleeps until a queued load has finished or timeoutMilliseconds have passed; true when the
    // resource is no longer queued. A request whose file is slow to come stays queued.
    bool waitForPrefetch(u32 timeoutMilliseconds);

    // Writes the asset header with this object's class hash.
    bool writeBinaryHeader(Stream* stream, u32 version) const;
    // Reads the three header words and returns the version word. The words are not checked
    // against anything and the version bounds are not applied: readers of older files rely on
    // it. A stream that ends early gives 0 for the words it could not deliver.
    u32 readBinaryHeader(Stream* stream, u32 minVersion, u32 maxVersion);

private:
    void storeStatus(EStatus status);
    // The line a failed load leaves: the resource's name and what was wrong with its file.
    static void reportFailedLoad(const Uri& uri, const char* path, bool loaderReported);

    std::atomic<u32> m_status{STATUS_UNLOADED};
    // Whether onLoad succeeded and onUnload has not run since: a modified resource may hold
    // data whose status no longer says so.
    bool m_hasData = false;
    Mutex m_mutex;
    Condition m_statusChanged;
};
} // namespace ZORBEL
