#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TArray.h"

namespace ZORBEL
{
class AudioEmitter;

// Owns the audio emitters the scripts create; main thread.
class AudioManager : public Service<AudioManager>
{
    ZORBEL_RTTI(AudioManager, IService)

public:
    AudioManager();
    // Deletes the emitters still listed.
    ~AudioManager() override;

    // Deletes every emitter (and their sounds).
    bool onShutdown() override;

    AudioEmitter* createEmitter();
    // Deletes the emitter when it is listed and nulls the caller's pointer; null is ignored.
    void destroyEmitter(AudioEmitter*& emitter);
    u32 getEmitterCount() const { return m_emitters.count(); }

private:
    void destroyAll();

    TArray<AudioEmitter*> m_emitters; // owned
};
} // namespace ZORBEL
