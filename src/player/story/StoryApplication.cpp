#include "player/story/StoryApplication.h"

#include "core/Locator.h"
#include "engine/InputManager.h"

namespace ZORBEL
{
StoryApplication::StoryApplication() = default;

StoryApplication::~StoryApplication() = default;

void StoryApplication::onInitialize() {}

void StoryApplication::onPause() {}

void StoryApplication::onResume() {}

void StoryApplication::onTerminate() {}

void StoryApplication::onRotation(EDeviceRotation) {}

void StoryApplication::onUpdate()
{
    if (auto* input = Locator::find<InputManager>())
        input->clear();
}

void StoryApplication::onRender() {}
} // namespace ZORBEL
