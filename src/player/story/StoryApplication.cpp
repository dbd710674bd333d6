/*
 * Passes the application lifecycle on to the Lua application, adding only the "-playback" option
 * and the host's extra Lua modules; pausing and resuming do nothing here.
 */
#include "player/story/StoryApplication.h"

#include "player/PlayerHooks.h"

namespace ZORBEL
{

StoryApplication::StoryApplication() = default;

StoryApplication::~StoryApplication() = default;

bool StoryApplication::onParseCommandLine(const String* args, u32 count)
{
    // Cleared first, so parsing a line without the option leaves no earlier file behind.
    m_playbackFile.clear();
    for (u32 i = 0; i < count; ++i)
    {
        // The ++i consumes the value, so a file named like an option is not read as one.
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
    // The platform modules and the story layer sit above the player.
    if (PlayerHooks::registered().registerLuaModules)
        PlayerHooks::registered().registerLuaModules(environment);
}
} // namespace ZORBEL
