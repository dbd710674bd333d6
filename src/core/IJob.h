#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <atomic>

namespace ZORBEL
{

class JobQueue;

// A unit of work for a JobQueue. onExecute runs on the queue's worker thread (or on the caller
// for an immediate job); onComplete runs on the thread that collects the results, normally the
// owner's update, so it may touch the owner's data without locking.
class IJob : public NonCopyable
{
public:
    enum EState : u32
    {
        STATE_IDLE = 0,
        STATE_QUEUED = 1,
        STATE_RUNNING = 2,
        STATE_FINISHED = 3, // result waiting to be collected
        STATE_DONE = 4,
    };

    IJob() = default;
    virtual ~IJob() = default;

    virtual int onExecute(void* data) = 0;
    virtual void onComplete(int result) = 0;

    // Back to idle, for a job that is queued again.
    void reset() { m_state.store(STATE_IDLE, std::memory_order_release); }

    u32 getState() const { return m_state.load(std::memory_order_acquire); }
    JobQueue* getQueue() const { return m_queue; }

private:
    friend class JobQueue;

    void setState(u32 state) { m_state.store(state, std::memory_order_release); }

    JobQueue* m_queue = nullptr;
    // Written by the worker and read by the owner while the job is in flight.
    std::atomic<u32> m_state{STATE_IDLE};
};

} // namespace ZORBEL
