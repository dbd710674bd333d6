/*
 * Keeps the play arguments and the engine-view mark in file-static variables. They are reached
 * only through PlayerState's static getters and setters, and each of these first checks that it
 * runs on the application's thread.
 */
#include "shell/ui/screens/PlayerState.h"

#include <QCoreApplication>
#include <QThread>

namespace ZORBEL
{

namespace
{
std::vector<std::string> s_arguments;
EEngineViewMark s_currentEngineView = ENGINE_VIEW_NONE;

void assertMainThread()
{
    // Passes when no QCoreApplication exists yet. Q_ASSERT checks nothing in release builds.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}
} // namespace

const std::vector<std::string>& PlayerState::arguments()
{
    assertMainThread();
    return s_arguments;
}

void PlayerState::setArguments(std::vector<std::string> arguments)
{
    assertMainThread();
    s_arguments = std::move(arguments);
}

EEngineViewMark PlayerState::currentEngineView()
{
    assertMainThread();
    return s_currentEngineView;
}

void PlayerState::setCurrentEngineView(EEngineViewMark mark)
{
    assertMainThread();
    s_currentEngineView = mark;
}

} // namespace ZORBEL
