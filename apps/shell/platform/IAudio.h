#pragma once

// The audio state story scripts read (JavaAudio): the music player's volume and whether it plays,
// and whether headphones are the output. Scripts may ask every frame, so answers come from values
// kept current by signals, never from a call made while asking. Main thread.

namespace ZORBEL
{

class IAudio
{
public:
    virtual ~IAudio() = default;
    // 0 to 10: the volume (0.0 to 1.0) times 10, truncated; 0 without a player.
    virtual int getVolumeLevel() const = 0;
    // 1 when the default output's active port is headphones, else 0.
    virtual int getHeadsetState() const = 0;
    // 1 while the player is not stopped (paused counts as playing), else 0.
    virtual int isMusicPlaying() const = 0;
};

} // namespace ZORBEL
