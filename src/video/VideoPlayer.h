#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <memory>

class MappedYUVTexture;

// Plays the video track of a movie file into a luma and a chroma texture. A reading thread
// ("VideoPlayer") reads and decodes the movie into a queue of four frames; Update, on the main
// thread with the GL context current, shows the frame due at the caller's clock. Open and the
// decoding need no GL; the textures are made at the first frame shown.
class VideoPlayer : public ZORBEL::NonCopyable
{
public:
    // How often Open tries, and how long it sleeps after each failed try.
    static constexpr ZORBEL::u32 OPEN_ATTEMPTS = 5;
    static constexpr ZORBEL::u32 OPEN_RETRY_MICROSECONDS = 100000;

    VideoPlayer();
    // Closes; the context that showed frames must be current.
    virtual ~VideoPlayer();

    // Opens the movie file at path, trying OPEN_ATTEMPTS times.
    bool Open(const char* path);
    // One try of Open, without the retries and their sleeps.
    bool OpenOnce(const char* path);
    void Close();

    // Starts reading from start (from start + 1 s when start > 0) for duration seconds, or to the
    // end when duration is 0, with the clock starting at start. True when already playing.
    bool Play(float start, float duration, bool looping);
    // Ends the reading thread and drops the queued frames.
    bool Stop();
    void Pause();
    void Resume();
    // Reading, or read to the end with frames still waiting to be shown.
    bool IsPlaying() const;
    bool IsPaused() const;

    // Waits, at most milliseconds, until a decoded frame waits in the queue or the player is
    // over; true when one waits. A caller that must show a frame at once waits here after Play.
    bool WaitForFrame(ZORBEL::u32 milliseconds);

    // Shows the frame due at now (the caller's clock, seconds); true when a new one was mapped.
    bool Update(float now);
    // The shown frame's luma on unit 0 and chroma on unit 1; false without one.
    bool BindMappedTextures();

    // What tests and tools look at.
    const MappedYUVTexture* GetMappedTexture() const;
    ZORBEL::u32 GetQueuedFrameCount() const;
    ZORBEL::u32 GetQueuedFrameTimes(float* times) const;
    // Clears the queue the way Update does when it shows nothing (for players drawing no frames).
    void DropQueuedFrames();
    // The movie time the clock shows at now (the caller's clock).
    float GetPlaybackTime(float now) const;
    // Frames decoded and queued since Play (counted by the reading thread).
    ZORBEL::u32 GetQueuedFrameTotal() const;

    class VideoPlayerImpl;

private:
    std::unique_ptr<VideoPlayerImpl> m_impl;
};
