#pragma once

#include "core/NonCopyable.h"
#include "core/RTTI.h"
#include "core/THashTable.h"
#include "core/Types.h"

namespace ZORBEL
{
class Sound;
class Uri;

// A script's source of named sounds. Owned by the audio manager; main thread.
class AudioEmitter : public NonCopyable
{
    ZORBEL_RTTI_ROOT(AudioEmitter)

public:
    AudioEmitter();
    // Destroys every sound and frees the emitter's script handle (its sounds' with it).
    virtual ~AudioEmitter();

    // The new sound under name: null without an audio device or when the file does not exist.
    // A sound already under the name is destroyed first. A file that exists but does not load
    // gives a sound without a player. The flag has no effect.
    virtual Sound* addSound(const char* name, const Uri& uri, bool flag, u32 loopBeginMs, u32 loopEndMs);
    virtual void removeSound(const char* name);
    // Loads the head-related filter set for ambisonic sounds made afterwards.
    virtual void setHRTF(const Uri& uri);

    // Null for a name never added.
    Sound* getSound(const char* name);
    u32 getSoundCount() const { return m_sounds.count(); }

private:
    THashTable<Sound*> m_sounds; // owned
};
} // namespace ZORBEL
