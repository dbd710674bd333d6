/*
 * Runs motion handlers on one worker thread in posting order. post copies each call into the tail
 * of a fixed ring under the shared mutex and wakes the worker. The worker takes the head, runs the
 * handler unlocked, then counts it handled and wakes flush. flush's wait ends when that count
 * reaches the number of posts it saw.
 */
#include "libcommon/linux/OperationQueue.h"

#include "core/Thread.h"

#include <cstring>
#include <new>

namespace ZORBEL
{
inline namespace sensors
{
OperationQueue::OperationQueue() : m_wake(&m_mutex), m_idle(&m_mutex) {}

OperationQueue::~OperationQueue()
{
    {
        Mutex::Auto lock(m_mutex);
        m_quit = true;
        m_wake.broadcast();
        m_idle.broadcast();
    }
    // No post starts a worker once m_quit is set, so m_thread no longer changes.
    if (m_thread)
        m_thread->join();
}

bool OperationQueue::post(MotionHandler handler, void* context, const MotionReading& reading,
                          const char* error)
{
    if (!handler)
        return false;
    Mutex::Auto lock(m_mutex);
    if (m_quit)
        return false;
    if (!m_thread)
    {
        // The ring comes with the worker: a process whose sensors never run keeps neither.
        if (!m_ring)
        {
            // The ring is kept when the worker fails to start, and the next post tries the worker
            // again.
            m_ring.reset(new (std::nothrow) Operation[CAPACITY]);
            if (!m_ring)
                return false;
        }
        std::unique_ptr<Thread> thread(new (std::nothrow)
                                           Thread(this, &OperationQueue::run, String("motion")));
        if (!thread || !thread->start())
            return false;
        m_thread = std::move(thread);
    }
    // A dropped reading never counts as posted, so flush does not wait for it.
    if (m_count == CAPACITY)
    {
        ++m_dropped;
        return false;
    }
    // Tail slot: head 1020 with 10 queued gives (1020 + 10) % 1024 = 6.
    Operation& operation = m_ring[(m_head + m_count) % CAPACITY];
    operation.handler = handler;
    operation.context = context;
    operation.reading = reading;
    operation.failed = error != nullptr;
    operation.error[0] = '\0';
    if (error)
    {
        std::strncpy(operation.error, error, MAX_ERROR_LENGTH);
        operation.error[MAX_ERROR_LENGTH] = '\0';
    }
    ++m_count;
    ++m_posted;
    m_wake.signal();
    return true;
}

void OperationQueue::flush()
{
    Mutex::Auto lock(m_mutex);
    const u64 target = m_posted;
    while (m_handled < target && !m_quit)
        m_idle.wait();
}

u32 OperationQueue::getDroppedCount()
{
    Mutex::Auto lock(m_mutex);
    return m_dropped;
}

void OperationQueue::run()
{
    m_mutex.lock();
    for (;;)
    {
        while (m_count == 0 && !m_quit)
            m_wake.wait();
        if (m_quit)
            break;
        // The handler runs without the queue's lock, so feeders never wait for it.
        const Operation operation = m_ring[m_head];
        // Once the head moves on and the lock is dropped, a post may reuse this slot, hence the
        // copy above.
        m_head = (m_head + 1) % CAPACITY;
        --m_count;
        m_mutex.unlock();
        operation.handler(operation.context, operation.reading, operation.failed ? operation.error : nullptr);
        m_mutex.lock();
        // Counted only after the handler returns, so flush returns only after its handlers have
        // finished.
        ++m_handled;
        m_idle.broadcast();
    }
    m_mutex.unlock();
}
} // namespace sensors
} // namespace ZORBEL
