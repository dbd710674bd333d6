#pragma once

#include "core/RTTI.h"
#include "engine/resources/Resource.h"

namespace ZORBEL
{
class AudioData;

// A sound file's data, made and prefetched by the engine's audio device. Without an audio
// device a sound file loads with no data, and any other file fails.
class AudioResource : public Resource
{
    ZORBEL_RTTI(AudioResource, Resource)

public:
    AudioResource() = default;
    // Gives back data that is still set.
    ~AudioResource() override;

    bool onLoad(const char* path, u32 group) override;
    void onUnload() override;

    // Null while unloaded.
    AudioData* getAudioData() const { return m_data; }

private:
    AudioData* m_data = nullptr; // owned through the audio device
};
} // namespace ZORBEL
