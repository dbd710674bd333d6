#include "ferrowe/service/app/LFerroweApp.h"

#include "engine/lua/LApiPlatform.h"
#include "engine/lua/LEnvironment.h"
#include "sablo/sablo_register.h"

namespace ZORBEL
{
namespace
{
// Constructed before the engine's own statics (which run at the default priority), so that this
// host's application is made first and becomes the process's application.
struct ConstructFirst
{
    ConstructFirst() { Application::instantiate<LFerroweApp>(); }
};
__attribute__((init_priority(1000))) ConstructFirst s_constructFirst;
} // namespace

LFerroweApp::LFerroweApp() = default;

LFerroweApp::~LFerroweApp() = default;

bool LFerroweApp::onParseCommandLine(const String* args, u32 count)
{
    m_playbackFile.clear();
    for (u32 i = 0; i < count; ++i)
    {
        if (args[i] == "-playback" && i + 1 < count)
            m_playbackFile = args[++i];
    }
    return LApplication::onParseCommandLine(args, count);
}

bool LFerroweApp::onInitialize()
{
    return LApplication::onInitialize();
}

void LFerroweApp::onPause() {}

void LFerroweApp::onResume() {}

void LFerroweApp::onTerminate()
{
    LApplication::onTerminate();
}

void LFerroweApp::onUpdate()
{
    LApplication::onUpdate();
}

void LFerroweApp::onRender()
{
    LApplication::onRender();
}

void LFerroweApp::onRegisterLuaEnv(LEnvironment* environment)
{
    LApiPlatform::bindAll(environment->getState());
    sablo::registerLuaApi(environment);
}
} // namespace ZORBEL
