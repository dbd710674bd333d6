#pragma once

#include "core/Types.h"
#include "engine/resources/Resource.h"

#include <atomic>

namespace ZORBEL
{
class Stream;
class Uri;

// The one way the engine holds a resource. All copies of a handle share one atomic count; the
// copy that takes it to 0 unloads and deletes the resource on whatever thread that happens.
// Handles are made only by the resource manager, whose table holds one copy of each, so a
// resource nobody else holds has count 1. One handle object is used by one thread at a time;
// copies may live on other threads.
class ResourceHandle
{
public:
    // How long a synchronous request waits for a queued load before it answers null for that call.
    static constexpr u32 DEFAULT_PREFETCH_WAIT_MILLISECONDS = 2000;

    ResourceHandle() = default;
    // A new count of 1. For the resource manager only.
    ResourceHandle(Resource* resource, u32 id, u32 type);
    ResourceHandle(const ResourceHandle& other);
    ResourceHandle& operator=(const ResourceHandle& other);
    ~ResourceHandle() { reset(); }

    // Lets go of the shared resource (the last copy unloads and deletes it) and empties the handle.
    void reset();

    explicit operator bool() const { return m_resource != nullptr; }
    // hashstr of the resolved URI text.
    u32 getId() const { return m_id; }
    // hashstr of the resource class's record name.
    u32 getType() const { return m_type; }
    // Copies sharing the resource now; 0 for an empty handle.
    u32 getReferenceCount() const;
    // The URI the URI manager keeps under the handle's id; empty when it has none.
    Uri getUri() const;

    // The resource, loaded on the calling thread when it is not (a modified one is reloaded, a
    // queued one is waited for, up to the manager's bound). Null for an empty handle, a failed
    // load, or a queued load that did not finish within the bound.
    Resource* getResource() const;
    // The same when the handle was made for exactly T (parents do not match), else null without
    // loading.
    template <typename T> T* getResource() const
    {
        if (m_type != T::_RTTI()->hash)
            return nullptr;
        return static_cast<T*>(getResource());
    }
    // The shared resource as it is, without loading. For the manager and tests.
    Resource* peek() const { return m_resource; }

    // Stream form: u32 type, then the URI in its stream form. read() asks the resource manager
    // for the handle; the handle is empty when the record is short, the type unknown or no
    // manager runs.
    bool read(Stream* stream);
    bool write(Stream* stream) const;

private:
    Resource* m_resource = nullptr;
    std::atomic<u64>* m_refCount = nullptr;
    u32 m_id = 0;
    u32 m_type = 0;
};
} // namespace ZORBEL
