#include "shell/ui/kit/MinimiseWatcher.h"

#include <QApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QWidget>

#include <gtest/gtest.h>

using namespace ZORBEL;

namespace
{
// Sets the window's state as a window manager would and tells the window, whether or not the
// platform plugin (offscreen) acts on it.
void changeState(QWidget& window, Qt::WindowStates state)
{
    const Qt::WindowStates old = window.windowState();
    window.overrideWindowState(state);
    QWindowStateChangeEvent change(old);
    QApplication::sendEvent(&window, &change);
}
} // namespace

// Each time the window becomes minimised is told once; other state changes, and changes while it
// stays minimised, are not.
TEST(MinimiseWatcher, TellsEachTimeTheWindowBecomesMinimised)
{
    QWidget window;
    int told = 0;
    MinimiseWatcher watcher(&window, [&] { ++told; });
    changeState(window, Qt::WindowMaximized);
    EXPECT_EQ(told, 0);
    changeState(window, Qt::WindowMinimized);
    EXPECT_EQ(told, 1);
    changeState(window, Qt::WindowMinimized | Qt::WindowMaximized);
    EXPECT_EQ(told, 1);
    changeState(window, Qt::WindowNoState);
    EXPECT_EQ(told, 1);
    changeState(window, Qt::WindowMinimized);
    EXPECT_EQ(told, 2);
}

TEST(MinimiseWatcher, AWindowThatGoesFirstIsLetGo)
{
    int told = 0;
    auto* window = new QWidget;
    MinimiseWatcher watcher(window, [&] { ++told; });
    delete window;
    EXPECT_EQ(told, 0);
}
