/*
 * Ties a sound's resource handle to a player made by the audio device. init creates the player,
 * and destroy, which the destructor also runs, gives it back.
 */
#include "engine/audio/Sound.h"

#include "audio/AudioDevice.h"
#include "core/TObjectManager.h"
#include "engine/EngineLocator.h"
#include "engine/resources/AudioResource.h"

namespace ZORBEL
{
Sound::Sound(const ResourceHandle& handle, u32 loopBeginMs, u32 loopEndMs, bool /*flag*/, bool looping)
    : m_handle(handle), m_loopBeginMs(loopBeginMs), m_loopEndMs(loopEndMs), m_looping(looping)
{
}

Sound::~Sound()
{
    destroy();
    TObjectManager<void>::releaseObject(this);
}

void Sound::init()
{
    AudioDevice* device = EngineLocator::m_cachedAudioDevice;
    AudioResource* resource = device ? m_handle.getResource<AudioResource>() : nullptr;
    if (!resource || !resource->getAudioData())
    {
        // Without a device or decoded data the handle is dropped, so the sound holds neither a
        // resource nor a player.
        m_handle.reset();
        return;
    }
    m_player = device->createAudioPlayer(resource->getAudioData());
}

void Sound::destroy()
{
    AudioDevice* device = EngineLocator::m_cachedAudioDevice;
    if (device && m_player)
        device->destroyAudioPlayer(m_player);
    // Nulling both makes a second destroy, such as the destructor's, do nothing.
    m_player = nullptr;
    m_handle.reset();
}
} // namespace ZORBEL
