#pragma once

// The start-up screen: a progress bar that creeps up in 100 steps of 10 ms while the first
// network answer is awaited, runs to the end in 5 ms steps once it arrives, and then asks for
// the catalogue (gotoBrowser). Both phases run on the animation clock.

#include "shell/ui/kit/View.h"

#include <QVariantAnimation>

#include <functional>

class QLabel;

namespace ZORBEL
{

class SizeableProgressView;
class Strings;

class StartupViewController : public View
{
    Q_OBJECT

public:
    static constexpr int WAIT_STEPS = 100;
    static constexpr int WAIT_STEP_MS = 10;
    static constexpr int FINISH_STEP_MS = 5;

    // firstResponseAvailable: whether the network status has answered yet.
    StartupViewController(const QSizeF& size, const Strings& strings,
                          std::function<bool()> firstResponseAvailable, QWidget* parent = nullptr);

    // Starts the wait; the screen calls it when it appears.
    void viewDidAppear();

    SizeableProgressView* progressbar() const { return m_progressbar; }
    QLabel* statusbar() const { return m_statusbar; }

signals:
    void gotoBrowser();

private:
    void onWaitTick(const QVariant& value);
    void onFinishTick(const QVariant& value);
    void startFinishing(int fromStep);

    const Strings& m_strings; // not owned
    std::function<bool()> m_firstResponseAvailable;
    SizeableProgressView* m_progressbar;
    QLabel* m_statusbar;
    QVariantAnimation m_wait;
    QVariantAnimation m_finish;
    int m_waitStepsDone = 0;
    int m_finishFrom = 0;
    int m_finishStepsDone = 0;
    bool m_answered = false;
};

} // namespace ZORBEL
