#pragma once

// A worker thread that runs queued calls one at a time in the order they were queued.

#include "core/Condition.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/TMPMCQueue.h"
#include "core/Thread.h"
#include "core/Types.h"

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ZORBEL
{
// One queued call.
class IWork
{
public:
    virtual ~IWork() = default;
    virtual void onExecute(void* argument) = 0;
};

// A member function of an object with copies of its arguments, taken when the call is queued so
// the caller's objects need not outlive it. A virtual member runs its most derived override. It runs
// once, so the stored arguments are moved into the call.
template <typename Class, typename Member, typename... Stored> class GenericWork : public IWork
{
public:
    template <typename... Args>
    GenericWork(Class* object, Member member, Args&&... args)
        : m_object(object), m_member(member), m_arguments(std::forward<Args>(args)...)
    {
    }

    void onExecute(void*) override { call(std::index_sequence_for<Stored...>()); }

private:
    template <size_t... I> void call(std::index_sequence<I...>)
    {
        const Member member = m_member;
        (m_object->*member)(std::move(std::get<I>(m_arguments))...);
    }

    Class* m_object;
    Member m_member;
    std::tuple<Stored...> m_arguments;
};

// The queue of a dispatcher and its lazily started thread. Stopping is final: once cancelled, a
// queued call is destroyed unrun and the thread never starts again.
template <template <typename, u32, bool> class Queue> class WorkQueue : public NonCopyable
{
public:
    explicit WorkQueue(const String& name)
        : m_thread(this, &WorkQueue::threadRun, name), m_condition(&m_state)
    {
    }
    ~WorkQueue() { cancel(); }

    // Takes the work; false (the work destroyed unrun) once cancelled or when no thread can run it.
    bool enqueue(IWork* work, void* argument)
    {
        std::unique_ptr<IWork> owned(work);
        Mutex::Auto lock(m_state);
        if (m_stopped)
            return false;
        // Started under the state mutex, so two callers can never start two threads.
        if (!m_started)
        {
            if (!m_thread.start())
                return false;
            m_started = true;
        }
        if (!m_queue.enqueue(WorkInfo{owned.get(), argument}))
            return false;
        owned.release();
        m_condition.signal();
        return true;
    }

    // Joins the thread once the call it runs has returned, then drops every queued call unrun.
    // Must not be called from the worker thread itself.
    void cancel()
    {
        bool started = false;
        {
            Mutex::Auto lock(m_state);
            m_stopped = true;
            started = m_started;
            m_condition.signal();
        }
        if (started)
        {
            m_thread.join();
            Mutex::Auto lock(m_state);
            m_started = false;
        }
        WorkInfo info;
        while (m_queue.dequeue(&info))
            delete info.work;
    }

    bool isStarted() const
    {
        Mutex::Auto lock(m_state);
        return m_started;
    }
    bool isStopped() const
    {
        Mutex::Auto lock(m_state);
        return m_stopped;
    }

private:
    struct WorkInfo
    {
        IWork* work = nullptr;
        void* argument = nullptr;
    };

    void threadRun()
    {
        for (;;)
        {
            {
                Mutex::Auto lock(m_state);
                while (m_queue.isEmpty() && !m_stopped)
                    m_condition.wait();
                if (m_stopped)
                    return;
            }
            WorkInfo info;
            if (!m_queue.dequeue(&info))
                continue;
            std::unique_ptr<IWork> work(info.work);
            work->onExecute(info.argument);
        }
    }

    // Up to 128 freed nodes are kept for reuse.
    Queue<WorkInfo, 128, false> m_queue;
    Thread m_thread;
    mutable Mutex m_state;
    Condition m_condition;
    bool m_started = false;
    bool m_stopped = false;
};

class Dispatcher : public NonCopyable
{
public:
    explicit Dispatcher(const char* name) : m_queue(String(name)) {}
    virtual ~Dispatcher() = default;

    // Queues object->member(copies of args); false when the dispatcher was cancelled.
    template <typename Class, typename Result, typename... Params, typename... Args>
    bool dispatch(std::type_identity_t<Class>* object, Result (Class::*member)(Params...), Args&&... args)
    {
        using Work = GenericWork<Class, Result (Class::*)(Params...), std::decay_t<Params>...>;
        return m_queue.enqueue(new Work(object, member, std::forward<Args>(args)...), nullptr);
    }

    // Stops for good: waits for the running call, drops the queued ones. Not from the worker.
    void cancel() { m_queue.cancel(); }
    bool isStarted() const { return m_queue.isStarted(); }
    bool isStopped() const { return m_queue.isStopped(); }

private:
    WorkQueue<TMPMCQueue> m_queue;
};
} // namespace ZORBEL
