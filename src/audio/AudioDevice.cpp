#include "audio/AudioDevice.h"

namespace ZORBEL
{
AudioDevice::AudioDevice() = default;

AudioDevice::~AudioDevice() = default;
} // namespace ZORBEL
