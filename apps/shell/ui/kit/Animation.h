#pragma once

// Animations and delays on Qt's animation timer, so that one clock drives both: the real one in
// the application, TestAnimationClock in tests.

#include <QAnimationDriver>
#include <QObject>

#include <functional>

class QVariantAnimation;

namespace ZORBEL
{

// Runs step with the progress 0..1 over duration seconds, after delay seconds, then completion
// once. Owned by owner: when owner goes first, neither step nor completion runs again.
QVariantAnimation* animate(QObject* owner, double duration, double delay, std::function<void(double)> step,
                           std::function<void()> completion = {});

// An animation clock that tests move by hand. While it lives it replaces Qt's animation driver.
class TestAnimationClock : public QAnimationDriver
{
public:
    TestAnimationClock();
    ~TestAnimationClock() override;

    // Delivers the queued starts of new animations, then moves time by ms milliseconds in steps
    // of at most stepMs, ticking every running animation at each step.
    void advanceBy(qint64 ms, qint64 stepMs = 5);
    qint64 elapsed() const override { return m_elapsed; }

protected:
    // Qt stops the driver whenever no animation runs and counts from zero when it starts again.
    void start() override;

private:
    static void deliverQueuedCalls();

    qint64 m_elapsed = 0;
};

} // namespace ZORBEL
