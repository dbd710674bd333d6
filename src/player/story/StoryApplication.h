#pragma once

#include "core/String.h"
#include "engine/lua/LApplication.h"

namespace ZORBEL
{
// The story player's application: the Lua application with the "-playback" option and the
// modules a story sees besides the engine's.
class StoryApplication : public LApplication
{
public:
    StoryApplication();
    ~StoryApplication() override;

    // Takes "-playback" (the last one wins; one without a value is ignored), then hands the whole
    // line to the Lua application.
    bool onParseCommandLine(const String* args, u32 count) override;
    bool onInitialize() override;
    void onPause() override;
    void onResume() override;
    void onTerminate() override;
    void onUpdate() override;
    void onRender() override;
    void onRegisterLuaEnv(LEnvironment* environment) override;

    const String& getPlaybackFile() const { return m_playbackFile; }

private:
    String m_playbackFile;
};
} // namespace ZORBEL
