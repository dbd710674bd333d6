#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will own the audio emitters the scripts create and play their sounds through the audio device.
class AudioManager : public Service<AudioManager>
{
    ZORBEL_RTTI(AudioManager, IService)

public:
    AudioManager();
    ~AudioManager() override;
};
} // namespace ZORBEL
