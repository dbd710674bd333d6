/*
 * Keeps a set of handles keyed by URI hash, each URI once, plus the list of handles added since
 * the last prefetch. One mutex guards both, so adds and prefetches on different threads see them
 * change together.
 */
#include "engine/resources/ResourceGroup.h"

#include "engine/resources/ResourceManager.h"

namespace ZORBEL
{
ResourceGroup::ResourceGroup(u32 id) : m_id(id), m_members(THashTable<ResourceHandle>::DEFAULT_BUCKETS) {}

ResourceGroup::~ResourceGroup() = default;

u32 ResourceGroup::getCount()
{
    Mutex::Auto lock(m_mutex);
    return m_members.count();
}

void ResourceGroup::addResource(const ResourceHandle& handle)
{
    if (!handle)
        return;
    Mutex::Auto lock(m_mutex);
    if (m_members.find(handle.getId(), nullptr))
        return;
    m_members.insert(handle.getId(), handle);
    m_added.pushBack(handle);
}

void ResourceGroup::prefetch(ResourceManager* manager)
{
    Mutex::Auto lock(m_mutex);
    if (manager)
    {
        for (const ResourceHandle& handle : m_added)
            manager->prefetch(handle, m_id);
    }
    // Cleared even when manager is null, so those members are never queued by a later prefetch,
    // though they stay in m_members.
    m_added.clear();
}
} // namespace ZORBEL
