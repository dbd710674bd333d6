#pragma once

#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"

namespace ZORBEL
{
class ResourceManager;

// A named set of resources that are prefetched together and kept alive until the group is
// destroyed. Made only by the resource manager; ids are chosen by the caller (the Lua layer uses
// hashstr of a group name), 0 meaning no group.
class ResourceGroup : public NonCopyable
{
public:
    explicit ResourceGroup(u32 id);
    ~ResourceGroup();

    u32 getId() const { return m_id; }
    // Members, each URI once.
    u32 getCount();
    // Ignored when a member with the same URI hash exists.
    void addResource(const ResourceHandle& handle);
    // Queues a load of every member added since the last prefetch, in the order added.
    void prefetch(ResourceManager* manager);

private:
    u32 m_id;
    TArray<ResourceHandle> m_added;
    THashTable<ResourceHandle> m_members;
    Mutex m_mutex;
};
} // namespace ZORBEL
