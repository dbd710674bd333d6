#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"

namespace ZORBEL
{
class AudioPlayer;

// A named sound of an audio emitter: its resource and the player that drives the resource's voice.
// A sound whose resource did not load has no player; it still remembers the values scripts set.
class Sound : public NonCopyable
{
public:
    // The flag has no effect.
    Sound(const ResourceHandle& handle, u32 loopBeginMs, u32 loopEndMs, bool flag, bool looping);
    // Destroys the player and frees the sound's script handle, so no script reaches it again.
    ~Sound();

    // Makes the player when the device exists and the resource loads; otherwise lets the
    // resource go.
    void init();
    // Gives the player back to the device and lets the resource go.
    void destroy();

    // Null when the sound has none.
    AudioPlayer* getPlayer() const { return m_player; }
    const ResourceHandle& getResourceHandle() const { return m_handle; }
    u32 getLoopBegin() const { return m_loopBeginMs; }
    u32 getLoopEnd() const { return m_loopEndMs; }
    bool isLooping() const { return m_looping; }
    void setLooping(bool looping) { m_looping = looping; }
    f32 getVolume() const { return m_volume; }
    void setVolume(f32 volume) { m_volume = volume; }

private:
    // First member: the video cube player reads a sound's clock through it.
    AudioPlayer* m_player = nullptr; // owned through the audio device
    ResourceHandle m_handle;
    u32 m_loopBeginMs;
    u32 m_loopEndMs;
    bool m_looping;
    f32 m_volume = 1.0f;
};
} // namespace ZORBEL
