#pragma once

#include "ferrowe/service/host/HostEvent.h"
#include "ferrowe/service/host/HostOptions.h"

#include "libzorbelclient/ZorbelClientDesktop.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ZORBEL
{
// One story played through the client library, as a phone host plays it: load the engine, play,
// reshape, hand it touches, motion and pause records, draw frames, stop and unload. The platform
// layer (window or headless) makes its GL context current before start().
class HostSession
{
public:
    HostSession();
    ~HostSession();

    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Loads the engine and plays the story of the options. False with the reason in error.
    bool start(const HostOptions& options, std::string& error);
    // The same for a command line of the caller's, drawn at width x height.
    bool startCommandLine(const std::string& commandLine, uint32_t width, uint32_t height,
                          zorbelAudioOutput_t audio, std::string& error);
    // Told every story state the engine reports (on the main thread, from inside engine calls).
    void setStateListener(std::function<void(uint32_t state)> listener)
    {
        m_stateListener = std::move(listener);
    }
    // Hands one platform event to the engine. Times are the session's clock in seconds.
    void apply(const HostEvent& event, double seconds);
    // Turns the view to an absolute yaw and pitch (radians), as a scripted motion path does.
    void turnTo(double yaw, double pitch, double seconds);
    void holdKeys(const HostArrowKeys& keys, double frameSeconds, double seconds);
    // Whether each frame waits until the motion fed before it has reached the engine's sensors
    // (the default, and always so headless). A repeatable run needs the wait, since its frame
    // shows that frame's motion; an interactive one does not, and saves a thread hand-off a frame:
    // its readings reach the sensors on the motion thread moments later, as a phone's do. start()
    // sets it from the mode.
    void setMotionAwaited(bool awaited) { m_motionAwaited = awaited; }
    bool isMotionAwaited() const { return m_motionAwaited; }
    // Passes the motion fed so far on to the engine (waiting for it when awaited) and draws one
    // frame.
    bool drawFrame();
    // Stops the story and unloads the engine; harmless twice.
    void stop();

    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    bool wasStopped() const { return m_storyStopped; }
    const std::string& getStoryError() const { return m_storyError; }
    // With --lua-profile, the Lua profiler's read-out taken when the story stopped.
    const std::string& getLuaProfile() const { return m_luaProfile; }

private:
    static void onStoryState(uint32_t state, const char* message, void* userData);

    struct MotionDeleter
    {
        void operator()(zorbelDesktopMotion_t* motion) const { zorbelMotionDestroy(motion); }
    };

    std::unique_ptr<zorbelDesktopMotion_t, MotionDeleter> m_motion;
    std::function<void(uint32_t state)> m_stateListener;
    bool m_motionAwaited = true;
    bool m_loaded = false;
    bool m_playing = false;
    bool m_paused = false;
    bool m_storyStopped = false;
    std::string m_storyError;
    bool m_luaProfileAsked = false;
    std::string m_luaProfile;
};
} // namespace ZORBEL
