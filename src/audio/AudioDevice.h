#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// The engine's audio device: will start the platform audio output when it is created, make the
// mixer's audio data for sound files, prefetch them and free them again.
class AudioDevice : public Service<AudioDevice>
{
    ZORBEL_RTTI(AudioDevice, IService)

public:
    AudioDevice();
    ~AudioDevice() override;

};
} // namespace ZORBEL
