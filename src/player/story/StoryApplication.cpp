#include "player/story/StoryApplication.h"

namespace ZORBEL
{
StoryApplication::RegisterFn StoryApplication::s_register = nullptr;

StoryApplication::StoryApplication() = default;

StoryApplication::~StoryApplication() = default;

bool StoryApplication::onParseCommandLine(const String* args, u32 count)
{
    m_playbackFile.clear();
    for (u32 i = 0; i < count; ++i)
    {
        if (args[i] == "-playback" && i + 1 < count)
            m_playbackFile = args[++i];
    }
    return LApplication::onParseCommandLine(args, count);
}

bool StoryApplication::onInitialize()
{
    return LApplication::onInitialize();
}

void StoryApplication::onPause() {}

void StoryApplication::onResume() {}

void StoryApplication::onTerminate()
{
    LApplication::onTerminate();
}

void StoryApplication::onUpdate()
{
    LApplication::onUpdate();
}

void StoryApplication::onRender()
{
    LApplication::onRender();
}

void StoryApplication::onRegisterLuaEnv(LEnvironment* environment)
{
    if (s_register)
        s_register(environment);
}
} // namespace ZORBEL
