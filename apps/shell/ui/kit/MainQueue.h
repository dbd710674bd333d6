#pragma once

// Work for the main thread: functions posted from any thread and delays, each tied to an owner
// so that a screen that was closed meanwhile is never touched. And the pump that lets the
// backend's main run loop run inside Qt's event loop.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

namespace ZORBEL
{

class RunLoop;

class MainQueue
{
public:
    // Runs fn on the main thread after what is queued, unless owner is gone by then. Any thread.
    static void post(QObject* owner, std::function<void()> fn);
    // Runs fn on the main thread seconds from now (on the animation clock), unless owner is gone.
    static void after(QObject* owner, double seconds, std::function<void()> fn);
};

// Runs a run loop's posted functions and timers from Qt's loop: its wake descriptor through a
// socket notifier, its next timer through a single-shot timer. Main thread.
class RunLoopPump : public QObject
{
    Q_OBJECT

public:
    explicit RunLoopPump(RunLoop& loop, QObject* parent = nullptr);

private:
    void pump();
    void scheduleNextTimer();

    RunLoop& m_loop; // not owned; outlives the pump (RunLoop::main() in the application)
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timer;
};

} // namespace ZORBEL
