#include "engine/resources/AudioResource.h"

#include "audio/AudioDevice.h"
#include "engine/EngineLocator.h"

namespace ZORBEL
{
AudioResource::~AudioResource()
{
    onUnload();
}

bool AudioResource::onLoad(const char* path, u32 /*group*/)
{
    AudioDevice* device = EngineLocator::m_cachedAudioDevice;
    // Without sound (a muted host, or no output) a story plays on silent: the resource loads
    // without data, and its sounds have no player. Only a file that is no sound is refused.
    if (!device)
        return AudioDevice::isSoundFile(path);
    m_data = device->createAudioData(path);
    if (!m_data)
        return false;
    if (device->prefetch(m_data))
        return true;
    // A failed resource is never unloaded, so the data goes now.
    device->destroyAudioData(m_data);
    m_data = nullptr;
    return false;
}

void AudioResource::onUnload()
{
    AudioDevice* device = EngineLocator::m_cachedAudioDevice;
    if (m_data && device)
    {
        device->destroyAudioData(m_data);
        m_data = nullptr;
    }
}
} // namespace ZORBEL
