/*
 * Implements the status machine around a resource's load and unload. Both run under the resource
 * mutex and publish their outcome through storeStatus, which wakes threads sleeping in
 * waitForPrefetch. beginPrefetch claims an unloaded resource without taking the mutex. A failed
 * load is reported once, either by the loader itself or by reportFailedLoad. The header helpers
 * write and read the three-word binary asset header.
 */
#include "engine/resources/Resource.h"

#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"

#include <chrono>

namespace ZORBEL
{
// The condition is built on m_mutex, which is declared before it and so is constructed first.
Resource::Resource() : m_mutex(false), m_statusChanged(&m_mutex) {}

Resource::~Resource() = default;

void Resource::storeStatus(EStatus status)
{
    // The release store pairs with the acquire load in getStatus, so a poller that sees LOADED
    // also sees everything onLoad wrote; broadcast wakes every waiter.
    m_status.store(status, std::memory_order_release);
    m_statusChanged.broadcast();
}

void Resource::setStatus(EStatus status)
{
    Mutex::Auto lock(m_mutex);
    storeStatus(status);
}

bool Resource::beginPrefetch()
{
    u32 expected = STATUS_UNLOADED;
    // From any status other than unloaded the exchange fails and nothing changes; for example, a
    // loaded resource gives false.
    return m_status.compare_exchange_strong(expected, STATUS_PREFETCHING, std::memory_order_acq_rel);
}

void Resource::cancelPrefetch()
{
    Mutex::Auto lock(m_mutex);
    if (getStatus() == STATUS_PREFETCHING)
        storeStatus(STATUS_UNLOADED);
}

void Resource::load(const Uri& uri, u32 group)
{
    Mutex::Auto lock(m_mutex);
    const EStatus status = getStatus();
    if (status == STATUS_LOADED || status == STATUS_FAILED)
        return;
    // Data left from an earlier load, as with a modified resource, is released before loading
    // again.
    if (m_hasData)
    {
        onUnload();
        m_hasData = false;
    }
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    const UriManager::UriInfo* info = uris ? uris->addUriToCache(uri) : nullptr;
    if (!info || info->path.length() == 0)
    {
        storeStatus(STATUS_FAILED);
        return;
    }
    // Comparing this thread's report count before and after onLoad tells whether the loader logged
    // something itself, so the failure is not reported twice.
    const unsigned reportsBefore = Log::getThreadReportCount();
    m_hasData = onLoad(info->path.c_str(), group);
    if (!m_hasData)
        reportFailedLoad(uri, info->path.c_str(), Log::getThreadReportCount() != reportsBefore);
    storeStatus(m_hasData ? STATUS_LOADED : STATUS_FAILED);
}

void Resource::reportFailedLoad(const Uri& uri, const char* path, bool loaderReported)
{
    // Every failed load leaves a warning or an error naming the resource, so that a headless check
    // fails on it: a misspelt name, an empty file or one its reader refuses would otherwise only
    // show as something missing from the picture. What a loader has said itself (the file it
    // found damaged, and why) is not repeated.
    FileSystem* fs = FileSystemLocator::getDefault();
    // Without a file system the path counts as an existing file, so the report falls to the
    // loader's own message or the reader-refused line.
    const int kind = fs ? fs->exists(path) : FileSystem::EXISTS_FILE;
    // A missing file is warned about even when the loader has already reported.
    if (kind == FileSystem::EXISTS_NONE)
        Log::warning("resource \"%s\" not found (no file \"%s\")", uri.text(), path);
    else if (loaderReported)
        return;
    else if (kind == FileSystem::EXISTS_DIRECTORY)
        Log::error("resource \"%s\" was not loaded: \"%s\" is a directory", uri.text(), path);
    else if (fs && fs->size(path) == 0)
        Log::error("resource \"%s\" was not loaded: \"%s\" is empty", uri.text(), path);
    else
        Log::error("resource \"%s\" was not loaded: its reader refused \"%s\"", uri.text(), path);
}

void Resource::unload()
{
    Mutex::Auto lock(m_mutex);
    const EStatus status = getStatus();
    // A modified resource without data has nothing to release and stays modified.
    if (status != STATUS_LOADED && !(status == STATUS_MODIFIED && m_hasData))
        return;
    onUnload();
    m_hasData = false;
    storeStatus(STATUS_UNLOADED);
}

bool Resource::waitForPrefetch(u32 timeoutMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole wait: wake-ups for other status changes do not extend it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    Mutex::Auto lock(m_mutex);
    while (getStatus() == STATUS_PREFETCHING)
    {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // For example, 1500 ms left gives timedWait 1 second and 500000000 nanoseconds; the loop
        // then checks the status again after each wake-up.
        const u64 left = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count());
        m_statusChanged.timedWait(u32(left / 1000000000u), u32(left % 1000000000u));
    }
    return true;
}

bool Resource::writeBinaryHeader(Stream* stream, u32 version) const
{
    if (!stream)
        return false;
    const u32 words[3] = {ASSET_MAGIC, getRTTI()->hash, version};
    bool written = true;
    for (u32 word : words)
        written = stream->writeBuffer(&word, 4, 1) == 1 && written;
    return written;
}

u32 Resource::readBinaryHeader(Stream* stream, u32 /*minVersion*/, u32 /*maxVersion*/)
{
    u32 words[3] = {0, 0, 0};
    if (stream)
    {
        for (u32& word : words)
        {
            if (stream->readBuffer(&word, 4, 1) != 1)
                word = 0;
        }
    }
    return words[2];
}
} // namespace ZORBEL
