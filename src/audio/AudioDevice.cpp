#include "audio/AudioDevice.h"

#include "audio/AudioData.h"
#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"

#include <new>

namespace ZORBEL
{
AudioDevice::AudioDevice() = default;

AudioDevice::~AudioDevice() = default;

AudioData* AudioDevice::createAudioData(const char* path)
{
    return new (std::nothrow) AudioData(path);
}

bool AudioDevice::prefetch(AudioData* data)
{
    FileSystem* fs = FileSystemLocator::getDefault();
    if (!data || !fs || fs->exists(data->getPath().c_str()) != FileSystem::EXISTS_FILE)
        return false;
    data->setSize(fs->size(data->getPath().c_str()));
    return data->getSize() > 0;
}

void AudioDevice::destroyAudioData(AudioData* data)
{
    delete data;
}
} // namespace ZORBEL
