#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "engine/PlatformInfo.h"

namespace ZORBEL
{
// The one object that stands for a running engine. It carries what the host told it about the
// platform, owns the file-system registry and the log for its lifetime, and moves through its
// states while the engine locator creates, starts and destroys the services. One Engine lives
// per story played: created at start-up, re-initialised at play, terminated at stop, destroyed
// at shut-down. Main thread only.
class Engine : public NonCopyable
{
public:
    enum EState : u32
    {
        STATE_UNINITIALIZED = 0,
        // Services exist but are not running (only while starting up or terminating).
        STATE_INITIALIZED = 1,
        STATE_RUNNING = 2,
        STATE_PAUSED = 3,
    };

    // Registers a local file system as the default and opens the log ("log.txt" in the working
    // directory).
    Engine();
    // Terminates a live engine first, then closes the log and destroys the file systems.
    ~Engine();

    // Names the calling thread "main", chooses the default file system, creates the services in
    // their fixed order and starts them. False, changing nothing, unless the engine is
    // uninitialized; false with the state still uninitialized when no file system can be chosen.
    bool reinitialize();
    // The network file system when the application names a story configuration or manifest,
    // else the local one. False when the one wanted can be neither found nor made.
    bool selectFileSystem();
    // Shuts the services down (when running or paused) and destroys them in reverse creation
    // order. Nothing when uninitialized.
    void terminate();
    // Only from running, and back.
    void pause();
    void resume();

    void setPlatformInfo(const PlatformInfo* info);
    const PlatformInfo& getPlatformInfo() const { return m_platformInfo; }

    u32 getState() const { return m_state; }
    // Running or paused: what the host treats as a live engine.
    bool isLive() const { return m_state == STATE_RUNNING || m_state == STATE_PAUSED; }
    u32 getMainThreadId() const { return m_mainThreadId; }
    bool getStatLogger() const { return m_statLogger; }
    bool getRegressionTestStats() const { return m_regressionTestStats; }

    static void setInstance(Engine* engine) { s_instance = engine; }
    static Engine* getInstance() { return s_instance; }

private:
    static Engine* s_instance;

    PlatformInfo m_platformInfo;
    u32 m_state = STATE_UNINITIALIZED;
    u32 m_mainThreadId = 0;
    bool m_statLogger = false;
    bool m_regressionTestStats = false;
};
} // namespace ZORBEL
