/*
 * Builds the start-up screen's bar and centred label, then runs two timed phases on it.
 * viewDidAppear resets the counters and starts m_wait, whose ticks go to onWaitTick; it shows one
 * step per 10 ms elapsed and polls the callback after each. The first true answer sets m_answered
 * and passes the step reached to startFinishing, which stops m_wait and sizes m_finish to the
 * steps left. Either an unanswered wait or a finished m_finish posts gotoBrowser.
 */
#include "shell/ui/views/StartupViewController.h"

#include "shell/core/Strings.h"
#include "shell/ui/kit/MainQueue.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/views/ProgressViews.h"

#include <QLabel>

#include <algorithm>

namespace ZORBEL
{

namespace
{
constexpr double BAR_MARGIN = 40.0;
constexpr double BAR_HEIGHT = 4.0;
constexpr double LABEL_HEIGHT = 24.0;
} // namespace

StartupViewController::StartupViewController(const QSizeF& size, const Strings& strings,
                                             std::function<bool()> firstResponseAvailable, QWidget* parent)
    : View(QRectF(QPointF(0, 0), size), parent), m_strings(strings),
      m_firstResponseAvailable(std::move(firstResponseAvailable)),
      m_progressbar(new SizeableProgressView(
          QRectF(BAR_MARGIN, size.height() / 2.0, size.width() - 2 * BAR_MARGIN, BAR_HEIGHT), this)),
      m_statusbar(new QLabel(this))
{
    setBackgroundColor(QColor(33, 33, 33));
    m_progressbar->setTrackColor(QColor(255, 255, 255, 60));
    // The label sits three bar heights (12) below the bar's top and is as wide as the bar: on a
    // 400 by 800 screen the bar is at (40, 400) sized 320 by 4, the label at (40, 412) sized 320
    // by 24.
    m_statusbar->setGeometry(
        QRectF(BAR_MARGIN, size.height() / 2.0 + 3 * BAR_HEIGHT, size.width() - 2 * BAR_MARGIN, LABEL_HEIGHT)
            .toAlignedRect());
    m_statusbar->setFont(regularFont(14));
    m_statusbar->setAlignment(Qt::AlignCenter);
    m_statusbar->setStyleSheet(QStringLiteral("color: white"));

    // End value equals duration, so under the default linear easing each tick's value is the
    // elapsed milliseconds, 0 to 1000.
    m_wait.setStartValue(0);
    m_wait.setEndValue(WAIT_STEPS * WAIT_STEP_MS);
    m_wait.setDuration(WAIT_STEPS * WAIT_STEP_MS);
    connect(&m_wait, &QVariantAnimation::valueChanged, this, &StartupViewController::onWaitTick);
    connect(&m_wait, &QVariantAnimation::finished, this,
            [this]
            {
                if (!m_answered)
                {
                    MainQueue::post(this, [this] { emit gotoBrowser(); });
                }
            });
    connect(&m_finish, &QVariantAnimation::valueChanged, this, &StartupViewController::onFinishTick);
    connect(&m_finish, &QVariantAnimation::finished, this,
            [this] { MainQueue::post(this, [this] { emit gotoBrowser(); }); });
}

void StartupViewController::viewDidAppear()
{
    m_statusbar->setText(QString::fromStdString(m_strings.get("DOWNLOADING_CONTENT_LIST")));
    m_waitStepsDone = 0;
    m_answered = false;
    m_wait.start();
}

void StartupViewController::onWaitTick(const QVariant& value)
{
    // Step i ends 10 ms after step i - 1: it shows i / 100, then looks for the first answer.
    const int due = std::min(WAIT_STEPS, value.toInt() / WAIT_STEP_MS);
    // Catches up when a tick comes late: at value 35, due is 3, so steps 0, 1 and 2 are shown in
    // one call; the loop halts once the callback answers.
    while (!m_answered && m_waitStepsDone < due)
    {
        const int step = m_waitStepsDone++;
        m_progressbar->setProgress(step / 100.0);
        if (m_firstResponseAvailable && m_firstResponseAvailable())
        {
            m_answered = true;
            startFinishing(step);
        }
    }
}

void StartupViewController::startFinishing(int fromStep)
{
    m_wait.stop();
    m_finishFrom = fromStep;
    m_finishStepsDone = 0;
    // An answer at step 40 gives 60 steps over 300 ms, showing 0.40 again first and ending at
    // 0.99.
    const int steps = WAIT_STEPS - fromStep;
    m_finish.setStartValue(0);
    m_finish.setEndValue(steps * FINISH_STEP_MS);
    m_finish.setDuration(steps * FINISH_STEP_MS);
    m_finish.start();
}

void StartupViewController::onFinishTick(const QVariant& value)
{
    const int due = std::min(WAIT_STEPS - m_finishFrom, value.toInt() / FINISH_STEP_MS);
    while (m_finishStepsDone < due)
    {
        m_progressbar->setProgress((m_finishFrom + m_finishStepsDone++) / 100.0);
    }
}

} // namespace ZORBEL
