#include "shell/ui/kit/Animation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>

namespace ZORBEL
{

QVariantAnimation* animate(QObject* owner, double duration, double delay, std::function<void(double)> step,
                           std::function<void()> completion)
{
    // The delay is part of one animation, not a separate timer, so that the same clock runs it.
    const int delayMs = std::max(0, static_cast<int>(delay * 1000.0 + 0.5));
    const int durationMs = std::max(0, static_cast<int>(duration * 1000.0 + 0.5));
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(std::max(1, delayMs + durationMs));
    QObject::connect(
        animation, &QVariantAnimation::valueChanged, animation,
        [delayMs, durationMs, total = std::max(1, delayMs + durationMs), step](const QVariant& value)
        {
            if (!step)
            {
                return;
            }
            const double elapsed = value.toDouble() * total;
            if (elapsed < delayMs)
            {
                return;
            }
            step(durationMs == 0 ? 1.0 : std::min(1.0, (elapsed - delayMs) / durationMs));
        });
    QObject::connect(animation, &QVariantAnimation::finished, animation,
                     [completion]
                     {
                         if (completion)
                         {
                             completion();
                         }
                     });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

TestAnimationClock::TestAnimationClock()
{
    // Qt stops its timers through queued calls. Left pending (an earlier animation deleted with its
    // owner), they keep Qt's reference time running, and the real time since the last tick, up to
    // the 50 ms Qt does not catch up, would reach the first step of this clock's animations.
    deliverQueuedCalls();
    install();
    // Animations still running from before: Qt carries its last tick over to this clock, so one
    // tick at this clock's zero spends the real time since then on them, not on later animations.
    if (isRunning())
    {
        advance();
    }
}

TestAnimationClock::~TestAnimationClock()
{
    uninstall();
}

void TestAnimationClock::deliverQueuedCalls()
{
    // A new animation reaches the timer through two queued calls, the second posted by the first;
    // so does the stop of the last one.
    for (int i = 0; i < 3; ++i)
    {
        QCoreApplication::processEvents();
    }
}

void TestAnimationClock::start()
{
    m_elapsed = 0;
    QAnimationDriver::start();
}

void TestAnimationClock::advanceBy(qint64 ms, qint64 stepMs)
{
    deliverQueuedCalls();
    qint64 left = ms;
    while (left > 0)
    {
        const qint64 step = std::min(left, std::max<qint64>(1, stepMs));
        m_elapsed += step;
        left -= step;
        advance();
        // Animations started by a step or a completion start before the next step.
        deliverQueuedCalls();
    }
}

} // namespace ZORBEL
