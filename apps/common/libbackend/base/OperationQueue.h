#pragma once

// A small pool of worker threads running cancellable operations in the order they were added
// (the backend client parses replies on one). An operation cancelled before a worker takes it never
// runs; one that is running sees isCancelled() and may stop early. Destroying the queue cancels the
// operations still waiting and joins the workers once the running ones have returned.

#include "core/NonCopyable.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZORBEL
{

class Operation : public NonCopyable
{
public:
    enum EState : int
    {
        STATE_WAITING = 0,
        STATE_RUNNING = 1,
        STATE_FINISHED = 2,
        STATE_SKIPPED = 3, // cancelled before it started: its function never ran
    };

    explicit Operation(std::function<void(Operation&)> fn) : m_fn(std::move(fn)) {}

    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    EState state() const;
    // Blocks until the operation has run or been skipped.
    void waitUntilFinished() const;

private:
    friend class OperationQueue;
    void execute();

    std::function<void(Operation&)> m_fn;
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    EState m_state = STATE_WAITING;
};

class OperationQueue : public NonCopyable
{
public:
    static constexpr unsigned DEFAULT_THREAD_COUNT = 2;

    explicit OperationQueue(unsigned threadCount = DEFAULT_THREAD_COUNT);
    ~OperationQueue();

    // Queues fn; the returned operation can be cancelled or waited for.
    std::shared_ptr<Operation> add(std::function<void(Operation&)> fn);
    void cancelAll();
    // Blocks until every operation added so far has run or been skipped.
    void waitUntilAllFinished();
    unsigned threadCount() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::shared_ptr<Operation>> m_waiting;
    unsigned m_running = 0;
    bool m_stopping = false;
    // Last: the workers use everything above.
    std::vector<std::thread> m_threads;
};

} // namespace ZORBEL
