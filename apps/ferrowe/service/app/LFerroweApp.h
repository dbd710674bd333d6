#pragma once

#include "core/String.h"
#include "engine/lua/LApplication.h"

namespace ZORBEL
{
// The host's own application: the Lua application with the "-playback" option, binding the
// platform modules and the story layer into each Lua environment. Constructed before the story
// player's application, it is the process's application, so every story of this host runs on it.
class LFerroweApp : public LApplication
{
public:
    LFerroweApp();
    ~LFerroweApp() override;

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
