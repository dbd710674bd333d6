#include "player/story/StoryApplication.h"

#include "core/FileSystemLocator.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/NetworkFileSystem.h"
#include "engine/InputManager.h"
#include "player/story/StoryManager.h"

namespace ZORBEL
{
StoryApplication::StoryApplication() = default;

StoryApplication::~StoryApplication() = default;

bool StoryApplication::onInitialize()
{
    // The Lua-driven application takes this step over, between making the root the working
    // directory and creating the Lua environment; until then it is the whole of initialising.
    FileSystem* fs = FileSystemLocator::getDefault();
    if (!fs || !fs->castTo<NetworkFileSystem>())
        return true;
    StoryManager* storyManager = Locator::find<StoryManager>();
    if (!storyManager)
    {
        Log::error("StoryApplication: a streamed story without a story manager");
        return false;
    }
    return storyManager->startStreaming(m_manifestPath);
}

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
