#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
class AudioData;

// The engine's audio device: will start the platform audio output when it is created, make the
// mixer's audio data for sound files, prefetch them and free them again. Until a mixer and an
// output exist it answers as a device with no output: data objects are made, and prefetching
// only finds the file, since there is nothing to decode into.
class AudioDevice : public Service<AudioDevice>
{
    ZORBEL_RTTI(AudioDevice, IService)

public:
    AudioDevice();
    ~AudioDevice() override;

    // A new data object for the file at path (native path of the default file system); the
    // caller gives it back through destroyAudioData. Null only when memory runs out.
    virtual AudioData* createAudioData(const char* path);
    // Starts reading the data ahead of playback; false for null data or a file that cannot be
    // found or is empty.
    virtual bool prefetch(AudioData* data);
    // Null is ignored.
    virtual void destroyAudioData(AudioData* data);
};
} // namespace ZORBEL
