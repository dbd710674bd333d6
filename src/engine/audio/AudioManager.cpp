/*
 * Keeps the emitters it creates in a list and deletes them one at a time or all together. Shutdown
 * and destruction both run destroyAll, and the second run finds an empty list.
 */
#include "engine/audio/AudioManager.h"

#include "engine/audio/AudioEmitter.h"

namespace ZORBEL
{
AudioManager::AudioManager() = default;

AudioManager::~AudioManager()
{
    destroyAll();
}

bool AudioManager::onShutdown()
{
    destroyAll();
    return true;
}

AudioEmitter* AudioManager::createEmitter()
{
    auto* emitter = new AudioEmitter();
    m_emitters.pushBack(emitter);
    return emitter;
}

void AudioManager::destroyEmitter(AudioEmitter*& emitter)
{
    if (!emitter)
        return;
    // A linear search. A pointer that is not in the list is neither deleted nor nulled.
    for (u32 i = 0; i < m_emitters.count(); ++i)
    {
        if (m_emitters[i] == emitter)
        {
            m_emitters.remove(i);
            delete emitter;
            emitter = nullptr;
            return;
        }
    }
}

void AudioManager::destroyAll()
{
    for (AudioEmitter* emitter : m_emitters)
        delete emitter;
    m_emitters.clear();
}
} // namespace ZORBEL
