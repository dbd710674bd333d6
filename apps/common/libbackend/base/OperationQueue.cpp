/*
 * Runs queued operations on a fixed set of worker threads, first in, first out. add() appends to a
 * deque under the queue mutex and wakes one worker. work() pops from the front, counts the
 * operation in m_running while it executes outside the lock, and signals m_idle when the deque is
 * empty and nothing is running. Each Operation tracks its state under its own mutex. execute()
 * chooses between running and skipping from the cancel flag, then wakes whoever waits on m_done.
 */
#include "libbackend/base/OperationQueue.h"

#include <algorithm>

namespace ZORBEL
{

Operation::EState Operation::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void Operation::waitUntilFinished() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Skipped counts as done, so waiting on an operation cancelled before it started also returns.
    m_done.wait(lock, [this] { return m_state == STATE_FINISHED || m_state == STATE_SKIPPED; });
}

void Operation::execute()
{
    // The flag is read once: a cancel that arrives after this point does not stop the function,
    // which has to check isCancelled() itself.
    bool skip = isCancelled();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = skip ? STATE_SKIPPED : STATE_RUNNING;
    }
    if (!skip)
    {
        m_fn(*this);
    }
    // The function may hold what its caller captured; drop it now, not with the last handle.
    m_fn = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A skipped operation is already in its final state.
        if (!skip)
        {
            m_state = STATE_FINISHED;
        }
    }
    m_done.notify_all();
}

OperationQueue::OperationQueue(unsigned threadCount)
{
    // A thread count of 0 is raised to 1.
    threadCount = std::max(threadCount, 1u);
    m_threads.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
    {
        m_threads.emplace_back([this] { work(); });
    }
}

OperationQueue::~OperationQueue()
{
    std::deque<std::shared_ptr<Operation>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Taking the queued operations out under the lock leaves the workers an empty deque, so
        // each one returns once it sees m_stopping.
        waiting.swap(m_waiting);
    }
    m_wake.notify_all();
    for (const std::shared_ptr<Operation>& operation : waiting)
    {
        operation->cancel();
        // Run on the destructor's thread as skipped, so waitUntilFinished() on them returns.
        operation->execute();
    }
    for (std::thread& thread : m_threads)
    {
        thread.join();
    }
}

std::shared_ptr<Operation> OperationQueue::add(std::function<void(Operation&)> fn)
{
    auto operation = std::make_shared<Operation>(std::move(fn));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(operation);
    }
    m_wake.notify_one();
    return operation;
}

void OperationQueue::cancelAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::shared_ptr<Operation>& operation : m_waiting)
    {
        // Only operations still in the deque are flagged; ones a worker has already taken are not.
        operation->cancel();
    }
}

void OperationQueue::waitUntilAllFinished()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_waiting.empty() && m_running == 0; });
}

void OperationQueue::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        // The predicate absorbs spurious wakeups; an empty deque after waking can only mean the
        // queue is stopping.
        m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_waiting.empty())
        {
            return;
        }
        std::shared_ptr<Operation> operation = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_running;
        lock.unlock();
        operation->execute();
        // The worker's reference is dropped before the lock is retaken.
        operation.reset();
        lock.lock();
        --m_running;
        if (m_waiting.empty() && m_running == 0)
        {
            m_idle.notify_all();
        }
    }
}

} // namespace ZORBEL
