#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

namespace ZORBEL
{
struct Quaternion;

// The numbers are the mixer's play states.
enum EPlayState : u32
{
    PLAY_STATE_STOPPED = 0,
    PLAY_STATE_PAUSED = 1,
    PLAY_STATE_PLAYING = 2,
};

// Plays one sound's data: every player made from the same data drives the same voice. Made and
// destroyed only by the audio device; main thread.
class AudioPlayer : public NonCopyable
{
public:
    virtual ~AudioPlayer() = default;

    // Other states are ignored.
    virtual void setPlayState(EPlayState state) = 0;
    // An end of 4294967295 ms is the end of the sound.
    virtual void setLooping(bool loop, u32 beginMs, u32 endMs) = 0;
    virtual void setSeekPosition(u32 ms) = 0;
    virtual void setVolume(f32 volume) = 0;
    virtual void setVolumeOverTime(f32 volume, u32 ms) = 0;
    // -1 is full left, 1 full right.
    virtual void setPanBalance(f32 balance) = 0;
    // On routes the voice into an ambisonic emitter of its own (four-channel sounds only); off
    // changes nothing.
    virtual void setAmbBinaural(bool on) = 0;
    virtual void setAmbPan(const Quaternion& rotation) = 0;
    virtual void setRate(f32 rate) = 0;
    virtual void setMute(bool mute) = 0;
    virtual EPlayState getPlayState() const = 0;
    virtual bool getLooping(u32* beginMs, u32* endMs) const = 0;
    // In frames of the sound, not milliseconds.
    virtual u32 getSeekPosition() const = 0;
    // Milliseconds played, truncated.
    virtual int getPlaybackTime() const = 0;
    virtual f32 getVolume() const = 0;
    virtual f32 getPanBalance() const = 0;
    virtual f32 getRate() const = 0;
    virtual bool getMute() const = 0;
    // Milliseconds, truncated.
    virtual u32 getDuration() const = 0;
    virtual u32 getNumChannels() const = 0;
};
} // namespace ZORBEL
