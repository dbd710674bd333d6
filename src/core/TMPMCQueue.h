#pragma once

#include "core/Mutex.h"
#include "core/TSPSCQueue.h"
#include "core/Types.h"

namespace ZORBEL
{
// Any number of producers and consumers: producers take turns on one mutex and consumers on
// another, so the inner lock-free queue sees one of each; enqueue and dequeue never wait for each other.
template <typename T, u32 N = 128, bool preallocate = false> class TMPMCQueue
{
public:
    bool enqueue(const T& value)
    {
        Mutex::Auto lock(m_producer);
        return m_queue.enqueue(value);
    }

    bool dequeue(T* out)
    {
        Mutex::Auto lock(m_consumer);
        return m_queue.dequeue(out);
    }

    u32 count() const { return m_queue.count(); }
    bool isEmpty() const { return m_queue.count() == 0; }

    // Drops every queued value; the nodes are recycled by the next enqueue.
    void clear()
    {
        Mutex::Auto lock(m_consumer);
        while (m_queue.dequeue(nullptr))
        {
        }
    }

private:
    TSPSCQueue<T, N, preallocate> m_queue;
    Mutex m_producer;
    Mutex m_consumer;
};
} // namespace ZORBEL
