#include "player/story/StoryManager.h"

namespace ZORBEL
{
StoryManager::StoryManager() = default;

StoryManager::~StoryManager() = default;

void StoryManager::setStoryStateCallback(zorbelStoryStateCallback_t callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
}
} // namespace ZORBEL
