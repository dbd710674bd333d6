#include "engine/Engine.h"

#include "application/Application.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/NetworkFileSystem.h"
#include "core/Thread.h"
#include "engine/EngineLocator.h"
#include "stattracker/StatTracker.h"

#include <memory>
#include <new>

#include <unistd.h>

namespace ZORBEL
{
Engine* Engine::s_instance = nullptr;

Engine::Engine()
{
    // The statistics switches belong to this engine: a new engine starts with them off, whatever
    // an earlier engine's story asked for.
    Application::s_engineStatLogger = false;
    Application::s_engineRegressionTestStats = false;
    // The registry keeps one file system of each type and owns what it accepts; when one is
    // registered already it serves, and this one is dropped.
    std::unique_ptr<LocalFileSystem> local(new (std::nothrow) LocalFileSystem());
    if (local && FileSystemLocator::addFileSystem(local.get()))
        local.release();
    Log::initialize();
}

Engine::~Engine()
{
    // Services may hold files and file systems: they go first. The log writes through the local
    // file system, so it closes before the file systems are destroyed.
    terminate();
    Log::terminate();
    FileSystemLocator::terminate();
}

bool Engine::reinitialize()
{
    if (m_state != STATE_UNINITIALIZED)
        return false;
    m_mainThreadId = Thread::currentId();
    // Naming the process's first thread would rename the process itself (pgrep, ps and top
    // show that name), so only an engine run on a thread of its own names it.
    if (m_mainThreadId != static_cast<u32>(::getpid()))
        Thread::setCurrentName("main");
    m_statLogger = Application::s_engineStatLogger;
    m_regressionTestStats = Application::s_engineRegressionTestStats;
    if (!selectFileSystem() || !EngineLocator::initialize())
        return false;
    m_state = STATE_INITIALIZED;
    Locator::startupAll();
    m_state = STATE_RUNNING;
    Log::message("Engine: running with %u services on thread %u", Locator::getCount(), m_mainThreadId);
    return true;
}

bool Engine::selectFileSystem()
{
    String storyConfig;
    String manifest;
    if (const Application* application = Application::s_instance)
    {
        storyConfig = application->m_storyConfigPath;
        manifest = application->m_manifestPath;
    }
    if (!storyConfig.hasText() && !manifest.hasText())
    {
        LocalFileSystem* local = FileSystemLocator::getSpecific<LocalFileSystem>();
        if (!local)
            return false;
        return FileSystemLocator::setDefault(local);
    }
    NetworkFileSystem* network = FileSystemLocator::getSpecific<NetworkFileSystem>();
    if (!network)
    {
        std::unique_ptr<NetworkFileSystem> created(new (std::nothrow) NetworkFileSystem());
        if (!created || !FileSystemLocator::addFileSystem(created.get()))
            return false;
        // The registry owns it now.
        network = created.release();
    }
    return FileSystemLocator::setDefault(network);
}

void Engine::terminate()
{
    if (m_state == STATE_UNINITIALIZED)
        return;
    if (m_state == STATE_RUNNING || m_state == STATE_PAUSED)
    {
        Locator::shutdownAll();
        m_state = STATE_INITIALIZED;
    }
    EngineLocator::terminate();
    StatTracker::destroy();
    m_state = STATE_UNINITIALIZED;
    Log::message("Engine: terminated");
}

void Engine::pause()
{
    if (m_state != STATE_RUNNING)
        return;
    Locator::pauseAll();
    m_state = STATE_PAUSED;
}

void Engine::resume()
{
    if (m_state != STATE_PAUSED)
        return;
    Locator::resumeAll();
    m_state = STATE_RUNNING;
}

void Engine::setPlatformInfo(const PlatformInfo* info)
{
    if (info)
        m_platformInfo = *info;
}
} // namespace ZORBEL
