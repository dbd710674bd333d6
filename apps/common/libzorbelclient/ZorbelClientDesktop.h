#pragma once

// What a phone's system does for its host beside the entry points, and a desktop host asks of the
// client library instead: moving the device (the platform's motion manager, which the engine's
// sensors read), learning that a story asked the application to quit, and naming the frame buffer
// the engine draws into. Main thread only, like the rest of the library.

#include <cstddef>
#include <cstdint>

extern "C"
{
    // A desktop's stand-in for the device's motion: mouse drags and arrow keys turn a virtual
    // device whose attitude and rotation rate the platform's motion manager reports.
    typedef struct zorbelDesktopMotion zorbelDesktopMotion_t;

    // Switches the engine's attitude (sensor fusion) and gyroscope on, as the desktop's motion is
    // the only source there is, until a story's scripts switch them, and returns a motion source
    // at yaw and pitch 0. Null while no engine is loaded.
    zorbelDesktopMotion_t* zorbelMotionCreate();
    void zorbelMotionDestroy(zorbelDesktopMotion_t* motion);
    // The view turned by (dx, dy) pixels of drag at the time in seconds: right and up turn right
    // and up.
    void zorbelMotionTurnBy(zorbelDesktopMotion_t* motion, float dx, float dy, double seconds);
    // Turns to an absolute yaw and pitch (radians), as a drag of the matching length would.
    void zorbelMotionTurnTo(zorbelDesktopMotion_t* motion, double yaw, double pitch, double seconds);
    // The arrow keys (nonzero: held) were held for frameSeconds, ending at seconds.
    void zorbelMotionHoldKeys(zorbelDesktopMotion_t* motion, int left, int right, int up, int down,
                              double frameSeconds, double seconds);
    // Waits until the motion fed so far has reached the engine's sensors. Readings are handed to
    // the motion thread as they are fed and arrive without this call; a host whose frame must show
    // that frame's motion (a repeatable, headless run) calls it before drawing the frame.
    void zorbelMotionDeliver();

    // 1 once a story asked the application to quit (System.exit), 0 otherwise.
    int zorbelQuitRequested();

    // The errors and warnings the engine's log has written since the process started (a story's
    // script errors among them); a host compares two readings to judge one play.
    void zorbelLogCounts(unsigned* errors, unsigned* warnings);

    // The story layer's Lua profiler read-out, which "-luaprofile" on the story command line asks
    // for: the call paths with the most time (one "TIME ms  PATH" line each, at most top of
    // them). Writes at most size bytes, NUL-terminated, into out and returns the length of the
    // whole text, as snprintf does; 0 when nothing was recorded.
    size_t zorbelLuaProfileReport(unsigned top, char* out, size_t size);

    // The frame buffer the engine draws a frame into and binds back after drawing into its own
    // targets: 0 (the default) is the window's, a headless host names its off-screen one.
    void zorbelSetDefaultFrameBuffer(uint32_t frameBuffer);
    uint32_t zorbelGetDefaultFrameBuffer();

    // Where a story's sound goes; chosen after zorbelLoad and before the story plays.
    typedef enum zorbelAudioOutput
    {
        ZORBEL_AUDIO_OUTPUT_DEVICE = 0, // the desktop's output through SDL (the default)
        ZORBEL_AUDIO_OUTPUT_PULLED =
            1,                        // nothing plays by itself: the host takes the mix with zorbelAudioPull
        ZORBEL_AUDIO_OUTPUT_NONE = 2, // no output device: the story plays without sound
    } zorbelAudioOutput_t;
    void zorbelSetAudioOutput(zorbelAudioOutput_t output);
    // Mixes frames frames of the story's sound (48 kHz, 16-bit stereo, interleaved) into out and
    // returns the frames written: all of them with a pulled output (silence while paused), 0
    // without one (out is then left as it is).
    unsigned zorbelAudioPull(int16_t* out, unsigned frames);
}
