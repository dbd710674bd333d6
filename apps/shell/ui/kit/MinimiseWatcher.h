#pragma once

// Calls back each time a top-level window becomes minimised (not again while it stays so), as a
// phone tells its application that it will resign active. The shell saves its analytics hits then.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace ZORBEL
{

class MinimiseWatcher : public QObject
{
public:
    // window: watched while it lives; it may go first.
    MinimiseWatcher(QWidget* window, std::function<void()> onMinimised);
    ~MinimiseWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onMinimised;
    bool m_minimised = false;
};

} // namespace ZORBEL
