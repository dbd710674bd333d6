#include "engine/audio/AudioManager.h"

namespace ZORBEL
{
AudioManager::AudioManager() = default;

AudioManager::~AudioManager() = default;
} // namespace ZORBEL
