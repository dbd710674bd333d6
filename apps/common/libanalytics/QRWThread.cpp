/*
 * Runs a RunLoop on its own std::thread, started by the constructor. Other threads post work to
 * the loop, and performAndWait blocks the caller on a condition variable until its function has
 * run there.
 */
#include "libanalytics/QRWThread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace ZORBEL
{

// Members start in declaration order, so m_loop exists before the thread that runs it.
QRWThread::QRWThread(std::shared_ptr<Clock> clock) : m_loop(std::move(clock)), m_thread([this] { main(); }) {}

QRWThread::~QRWThread()
{
    // Posting stop instead of calling it lets work queued earlier run first.
    m_loop.post([this] { m_loop.stop(); });
    if (m_thread.joinable())
        m_thread.join();
}

QRWThread& QRWThread::shared()
{
    // Never destroyed: work may still be queued from other statics' destructors at exit.
    static QRWThread* s_shared = new QRWThread();
    return *s_shared;
}

void QRWThread::main()
{
    ::pthread_setname_np(::pthread_self(), NAME);
    m_loop.run();
}

bool QRWThread::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void QRWThread::perform(RunLoop::Function fn)
{
    m_loop.post(std::move(fn));
}

void QRWThread::performAndWait(const std::function<void()>& fn)
{
    if (isCurrent())
    {
        fn();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    m_loop.post(
        [&]
        {
            fn();
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            done.notify_one();
        });
    // The caller's locals stay alive because it waits for finished. The predicate also guards
    // against spurious wakeups.
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}

} // namespace ZORBEL
