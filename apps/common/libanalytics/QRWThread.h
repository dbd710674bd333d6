#pragma once

// "QRWThread": the analytics library's one worker. The hit store, the dispatcher and the
// connections run their work here, one piece at a time in queue order, so they need no lock among
// themselves. Work arrives as functions (perform, performAndWait) or as timers on its loop.

#include "core/NonCopyable.h"
#include "libbackend/base/RunLoop.h"

#include <functional>
#include <memory>
#include <thread>

namespace ZORBEL
{

class QRWThread : public NonCopyable
{
public:
    static constexpr const char* NAME = "QRWThread";

    // A worker of its own (the library uses shared(); a forked test child makes a fresh one).
    explicit QRWThread(std::shared_ptr<Clock> clock = nullptr);
    // Stops the loop after the work already queued and joins the thread.
    ~QRWThread();

    // The process's worker, started on first use from any thread and never stopped.
    static QRWThread& shared();

    bool isCurrent() const;
    // Queues fn; returns at once.
    void perform(RunLoop::Function fn);
    // Runs fn on the worker and waits for it; on the worker itself fn runs at once, so work that
    // calls back into the library cannot wait for itself.
    void performAndWait(const std::function<void()>& fn);
    // The worker's loop, for timers.
    RunLoop& loop() { return m_loop; }

private:
    void main();

    RunLoop m_loop;
    std::thread m_thread;
};

} // namespace ZORBEL
