/*
 * Filters one window's state changes and calls back only on the step into minimised, keeping the
 * last state in m_minimised. The filter is removed on destruction only if the window still lives.
 */
#include "shell/ui/kit/MinimiseWatcher.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace ZORBEL
{

MinimiseWatcher::MinimiseWatcher(QWidget* window, std::function<void()> onMinimised)
    : m_window(window), m_onMinimised(std::move(onMinimised))
{
    if (m_window)
    {
        m_minimised = m_window->isMinimized();
        m_window->installEventFilter(this);
    }
}

MinimiseWatcher::~MinimiseWatcher()
{
    if (m_window)
    {
        m_window->removeEventFilter(this);
    }
}

bool MinimiseWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
    {
        // A state change that keeps the window minimised (maximised underneath) is not a new one.
        const bool minimised = m_window->isMinimized();
        if (minimised && !m_minimised && m_onMinimised)
        {
            m_minimised = true;
            m_onMinimised();
        }
        m_minimised = minimised;
    }
    // The event is never consumed, so the window still handles its own state change.
    return QObject::eventFilter(watched, event);
}

} // namespace ZORBEL
