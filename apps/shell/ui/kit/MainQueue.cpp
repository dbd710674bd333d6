/*
 * Queues work to the main thread behind an owner guard, and drives a backend run loop from Qt's
 * loop. The wake descriptor's notifier and a single-shot timer both call pump, which makes one
 * non-blocking pass and rearms the timer.
 */
#include "shell/ui/kit/MainQueue.h"

#include "libbackend/base/RunLoop.h"
#include "shell/ui/kit/Animation.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>

namespace ZORBEL
{

void MainQueue::post(QObject* owner, std::function<void()> fn)
{
    QPointer<QObject> guard(owner);
    // Queued to the owner's thread; the pointer check covers an owner deleted meanwhile.
    QMetaObject::invokeMethod(
        owner,
        [guard, fn = std::move(fn)]
        {
            if (guard && fn)
            {
                fn();
            }
        },
        Qt::QueuedConnection);
}

void MainQueue::after(QObject* owner, double seconds, std::function<void()> fn)
{
    QPointer<QObject> guard(owner);
    // The delay goes through animate, so it follows the animation clock; the completion repeats
    // post's owner check.
    animate(owner, 0.0, seconds, nullptr,
            [guard, fn = std::move(fn)]
            {
                if (guard && fn)
                {
                    fn();
                }
            });
}

RunLoopPump::RunLoopPump(RunLoop& loop, QObject* parent) : QObject(parent), m_loop(loop)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RunLoopPump::pump);
    if (m_loop.wakeFd() >= 0)
    {
        m_notifier = std::make_unique<QSocketNotifier>(m_loop.wakeFd(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &RunLoopPump::pump);
    }
    // Whatever was posted before the pump existed.
    QMetaObject::invokeMethod(this, &RunLoopPump::pump, Qt::QueuedConnection);
}

void RunLoopPump::pump()
{
    // The wake is cleared before the pass, so a post arriving during runOnce signals the
    // descriptor again instead of being cleared unseen.
    m_loop.clearWake();
    m_loop.runOnce(Duration::zero());
    scheduleNextTimer();
}

void RunLoopPump::scheduleNextTimer()
{
    const auto next = m_loop.untilNextTimer();
    if (!next)
    {
        m_timer.stop();
        return;
    }
    // The wait is rounded up, for example 2.3 ms to 3 ms, so the pump never fires before the
    // loop's timer is due.
    m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(*next));
}

} // namespace ZORBEL
