#pragma once

#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/TArray.h"

#include <memory>

namespace ZORBEL
{
// A list of listeners. Changes publish a new immutable snapshot under a small mutex, so a
// notifying thread walks a snapshot without holding any lock while listeners run, and a listener
// removed before a notification starts never hears it.
template <typename Listener> class ListenerHost : public NonCopyable
{
public:
    using Snapshot = std::shared_ptr<const TArray<Listener*>>;

    ListenerHost() : m_listeners(std::make_shared<const TArray<Listener*>>()) {}
    virtual ~ListenerHost() = default;

    // False for null or a listener already present.
    virtual bool addListener(Listener* listener)
    {
        if (!listener)
            return false;
        Mutex::Auto lock(m_mutex);
        if (indexOf(*m_listeners, listener) >= 0)
            return false;
        auto next = std::make_shared<TArray<Listener*>>();
        next->copy(*m_listeners);
        next->pushBack(listener);
        m_listeners = std::move(next);
        return true;
    }

    // False when absent; later listeners move down one.
    virtual bool removeListener(Listener* listener)
    {
        Mutex::Auto lock(m_mutex);
        const int index = indexOf(*m_listeners, listener);
        if (index < 0)
            return false;
        auto next = std::make_shared<TArray<Listener*>>();
        next->copy(*m_listeners);
        next->remove(static_cast<u32>(index));
        m_listeners = std::move(next);
        return true;
    }

    Snapshot listeners() const
    {
        Mutex::Auto lock(m_mutex);
        return m_listeners;
    }

    // Calls function(listener) on each listener of the current snapshot, in the order added.
    template <typename Function> void notify(Function&& function) const
    {
        const Snapshot snapshot = listeners();
        for (u32 i = 0; i < snapshot->count(); ++i)
            function((*snapshot)[i]);
    }

private:
    static int indexOf(const TArray<Listener*>& list, Listener* listener)
    {
        for (u32 i = 0; i < list.count(); ++i)
            if (list[i] == listener)
                return static_cast<int>(i);
        return -1;
    }

    mutable Mutex m_mutex;
    Snapshot m_listeners;
};
} // namespace ZORBEL
