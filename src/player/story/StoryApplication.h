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

    // Binds the platform modules and the story layer into every Lua environment a story
    // application creates; the composition layer registers it (both sit above the player).
    using RegisterFn = void (*)(LEnvironment* environment);
    static void setLuaRegistration(RegisterFn fn) { s_register = fn; }

private:
    String m_playbackFile;

    static RegisterFn s_register;
};
} // namespace ZORBEL
