/*
 * Implements the shared, reference-counted handle. The constructor allocates a heap atomic count
 * of 1, copies and assignment increment it, and reset() decrements it, deleting both the resource
 * and the count at zero. getResource() drives the resource toward loaded on the calling thread by
 * reloading it, waiting on a queued prefetch or loading it directly. getUri() recovers the URI
 * from the URI manager by the handle's id. read() and write() carry the type hash and the URI, and
 * read() rebuilds the handle through the resource manager's make().
 */
#include "engine/resources/ResourceHandle.h"

#include "core/Stream.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/UriManager.h"

#include <new>

namespace ZORBEL
{
ResourceHandle::ResourceHandle(Resource* resource, u32 id, u32 type) : m_id(id), m_type(type)
{
    if (!resource)
        return;
    m_refCount = new (std::nothrow) std::atomic<u64>(1);
    if (!m_refCount)
    {
        // Without a count nothing could ever free it: refuse the resource rather than leak.
        delete resource;
        return;
    }
    m_resource = resource;
}

ResourceHandle::ResourceHandle(const ResourceHandle& other)
    : m_resource(other.m_resource), m_refCount(other.m_refCount), m_id(other.m_id), m_type(other.m_type)
{
    // A relaxed increment is enough here because the copied handle already holds a reference, so
    // the count cannot reach zero meanwhile.
    if (m_refCount)
        m_refCount->fetch_add(1, std::memory_order_relaxed);
}

ResourceHandle& ResourceHandle::operator=(const ResourceHandle& other)
{
    // Also covers self-assignment and another copy of the same handle: the count stays.
    if (m_resource == other.m_resource && m_id == other.m_id && m_type == other.m_type)
        return *this;
    // Taken before reset() in case other lives inside what the reset frees.
    Resource* resource = other.m_resource;
    std::atomic<u64>* count = other.m_refCount;
    const u32 id = other.m_id;
    const u32 type = other.m_type;
    // Incremented before reset() so that, when both handles share the count but differ in id or
    // type, the decrement in reset() cannot free the resource about to be taken.
    if (count)
        count->fetch_add(1, std::memory_order_relaxed);
    reset();
    m_resource = resource;
    m_refCount = count;
    m_id = id;
    m_type = type;
    return *this;
}

void ResourceHandle::reset()
{
    // acq_rel makes every other copy's earlier writes visible before the last copy unloads and
    // deletes the resource.
    if (m_refCount && m_refCount->fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        m_resource->unload();
        delete m_resource;
        delete m_refCount;
    }
    m_resource = nullptr;
    m_refCount = nullptr;
    m_id = 0;
    m_type = 0;
}

u32 ResourceHandle::getReferenceCount() const
{
    return m_refCount ? static_cast<u32>(m_refCount->load(std::memory_order_acquire)) : 0;
}

Uri ResourceHandle::getUri() const
{
    Uri uri;
    if (m_id != 0 && EngineLocator::m_cachedUriMgr)
        EngineLocator::m_cachedUriMgr->findUri(m_id, uri);
    return uri;
}

Resource* ResourceHandle::getResource() const
{
    if (!m_resource)
        return nullptr;
    switch (m_resource->getStatus())
    {
    case Resource::STATUS_LOADED:
        return m_resource;
    case Resource::STATUS_MODIFIED:
    {
        const Uri uri = getUri();
        m_resource->unload();
        // The modified resource is reloaded from its URI with group 0, and the status check at the
        // end decides what is returned.
        m_resource->load(uri, 0);
        break;
    }
    case Resource::STATUS_PREFETCHING:
    {
        const ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
        const u32 bound =
            manager ? manager->getPrefetchWaitMilliseconds() : DEFAULT_PREFETCH_WAIT_MILLISECONDS;
        if (!m_resource->waitForPrefetch(bound))
            return nullptr;
        break;
    }
    case Resource::STATUS_UNLOADED:
        m_resource->load(getUri(), 0);
        break;
    default:
        break;
    }
    return m_resource->getStatus() == Resource::STATUS_LOADED ? m_resource : nullptr;
}

bool ResourceHandle::read(Stream* stream)
{
    u32 type = 0;
    Uri uri;
    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    if (!stream || stream->readBuffer(&type, 4, 1) != 1 || uri.read(stream) == 0 || !manager)
    {
        reset();
        return false;
    }
    *this = manager->make(uri, type);
    return m_resource != nullptr;
}

bool ResourceHandle::write(Stream* stream) const
{
    if (!stream || stream->writeBuffer(&m_type, 4, 1) != 1)
        return false;
    return getUri().write(stream) != 0;
}
} // namespace ZORBEL
