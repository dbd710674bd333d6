/*
 * Binds the System script module as a flat table of functions. They forward to the resource
 * manager, application, audio device, render device and device capabilities, reached through
 * cached or static pointers. Each function does nothing or pushes a neutral value when its service
 * is absent. Several entries give fixed answers, either constant numbers or texts, through small
 * shared helpers such as zero, one and nothing. No state is kept between calls.
 */
#include "engine/lua/LApiSystem.h"

#include "audio/AudioDevice.h"
#include "capabilities/DeviceCapabilities.h"
#include "core/Uri.h"
#include "engine/Engine.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/lua/LApiResourceGroup.h"
#include "engine/lua/LApplication.h"
#include "engine/lua/LUtil.h"
#include "graphics/RenderDevice.h"
#include "graphics/ShaderCache.h"

#include <cstdint>
#include <cstdio>

namespace ZORBEL
{
namespace
{
ResourceManager* resources()
{
    return EngineLocator::m_cachedResourceMgr;
}

int pushText(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return 1;
}

int nothing(lua_State*)
{
    return 0;
}

int exitStory(lua_State*)
{
    // This only raises the application's quit flag; nothing is torn down here.
    if (Application* application = Application::s_instance)
        application->m_quit = true;
    return 0;
}

int gc(lua_State* L)
{
    ResourceManager* manager = resources();
    // Pushes whatever garbageCollect returns, or 0 when no resource manager exists.
    lua_pushnumber(L, manager ? manager->garbageCollect() : 0);
    return 1;
}

int getEnv(lua_State* L)
{
    String name;
    LUtil::pop(L, name);
    return 0;
}

int getPendingResourceCount(lua_State* L)
{
    ResourceManager* manager = resources();
    lua_pushnumber(L, manager ? manager->getPendingResourceCount() : 0);
    return 1;
}

int flushPendingResources(lua_State*)
{
    if (ResourceManager* manager = resources())
        manager->flushPendingResources();
    return 0;
}

int createResourceGroup(lua_State* L)
{
    String name;
    LUtil::pop(L, name);
    ResourceManager* manager = resources();
    const u32 id = hashstr(name.c_str());
    // A name that hashes to 0 is refused, because 0 means no group to the ResourceGroup module;
    // LApiResourceGroup::push also gives nothing for a 0 group returned by the manager.
    if (!manager || id == 0)
        return 0;
    return LApiResourceGroup::push(L, manager->getResourceGroup(id));
}

int debugDump(lua_State*)
{
    if (ResourceManager* manager = resources())
        manager->printActiveResources();
    return 0;
}

int exists(lua_State* L)
{
    String text;
    LUtil::pop(L, text);
    ResourceManager* manager = resources();
    // A missing manager gives the same false as a URI that does not exist.
    lua_pushboolean(L, manager && manager->exists(Uri(text.c_str())));
    return 1;
}

int capabilityText(lua_State* L, CapabilityType type)
{
    const DeviceCapabilities* capabilities = DeviceCapabilities::get();
    // An absent capabilities object gives an empty string; otherwise an empty String is the
    // default handed to getCapability.
    const String text = capabilities ? capabilities->getCapability<String>(type, String()) : String();
    lua_pushstring(L, text.c_str());
    return 1;
}

int deviceString(lua_State* L)
{
    return capabilityText(L, PELLUX_OS_BUILD_DEVICE);
}

int modelString(lua_State* L)
{
    return capabilityText(L, PELLUX_OS_BUILD_MODEL);
}

// These version functions push fixed texts and consult no service.
int patchNumberString(lua_State* L)
{
    return pushText(L, "");
}

int buildNumberString(lua_State* L)
{
    return pushText(L, "1");
}

int majorNumberString(lua_State* L)
{
    return pushText(L, "1");
}

int minorNumberString(lua_State* L)
{
    return pushText(L, "0");
}

int versionString(lua_State* L)
{
    return pushText(L, "(M) v1.0b1 C");
}

int isOSDSupported(lua_State* L)
{
    const Application* application = Application::s_instance;
    // True only when an application instance exists and its m_osd flag is set.
    lua_pushboolean(L, application && application->m_osd);
    return 1;
}

int flushPersist(lua_State*)
{
    if (LApplication* application = LApplication::get())
        application->flushPersist();
    return 0;
}

int generateResourceCache(lua_State*)
{
    if (ResourceManager* manager = resources())
        manager->generateResourceCache();
    return 0;
}

int clearResourceCache(lua_State*)
{
    if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
    {
        // Clears the render device's shader cache; the resource manager is not involved.
        if (ShaderCache* cache = device->getShaderCache())
            cache->clear();
    }
    return 0;
}

int isStatManagerEnabled(lua_State* L)
{
    const Engine* engine = Engine::getInstance();
    // Reports whether the engine holds a stat logger, which is not the StatManager that
    // StatLogger.create uses.
    lua_pushboolean(L, engine && engine->getStatLogger());
    return 1;
}

int zero(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

int one(lua_State* L)
{
    lua_pushnumber(L, 1);
    return 1;
}

int handleToString(lua_State* L)
{
    // lua_touserdata gives NULL for a value that is not userdata, so such an argument prints as
    // "0". A pointer 0x1f30 prints as "0x1f30", and any 64-bit value fits the 32-byte buffer.
    const uintptr_t value = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    char text[32];
    std::snprintf(text, sizeof(text), "%#llx", static_cast<unsigned long long>(value));
    lua_pushstring(L, text);
    return 1;
}

int readBoolean(lua_State* L)
{
    // Takes one argument off the stack so the call returns no value; readNumber does the same for
    // a number.
    bool flag = false;
    LUtil::pop(L, flag);
    return 0;
}

int readNumber(lua_State* L)
{
    float value = 0.0f;
    LUtil::pop(L, value);
    return 0;
}

// The script's hold on the output, the same one Time.pause takes.
int pauseAllAudio(lua_State*)
{
    if (AudioDevice* audio = EngineLocator::m_cachedAudioDevice)
        audio->pause(AUDIO_PAUSE_SCRIPT);
    return 0;
}

int resumeAllAudio(lua_State*)
{
    // Releases the same AUDIO_PAUSE_SCRIPT reason that pauseAllAudio takes.
    if (AudioDevice* audio = EngineLocator::m_cachedAudioDevice)
        audio->resume(AUDIO_PAUSE_SCRIPT);
    return 0;
}
} // namespace

// Several names share one helper. getCPUMemory, getMaxCPUMemory and fetchWaitCounter push 0;
// breakIt, resetWaitCounter and benchmarkMethodCall push nothing; benchmarkMethodRecv pushes 1.
const luaL_Reg LApiSystem::FUNCTIONS[] = {
    {"exit", &exitStory},
    {"gc", &gc},
    {"breakIt", &nothing},
    {"getEnv", &getEnv},
    {"getPendingResourceCount", &getPendingResourceCount},
    {"flushPendingResources", &flushPendingResources},
    {"createResourceGroup", &createResourceGroup},
    {"debugDump", &debugDump},
    {"exists", &exists},
    {"deviceString", &deviceString},
    {"modelString", &modelString},
    {"patchNumberString", &patchNumberString},
    {"buildNumberString", &buildNumberString},
    {"majorNumberString", &majorNumberString},
    {"minorNumberString", &minorNumberString},
    {"versionString", &versionString},
    {"isOSDSupported", &isOSDSupported},
    {"flushPersist", &flushPersist},
    {"generateResourceCache", &generateResourceCache},
    {"clearResourceCache", &clearResourceCache},
    {"isStatManagerEnabled", &isStatManagerEnabled},
    {"getCPUMemory", &zero},
    {"getMaxCPUMemory", &zero},
    {"handleToString", &handleToString},
    {"resetWaitCounter", &nothing},
    {"fetchWaitCounter", &zero},
    {"enableOverlayManger", &readBoolean},
    {"benchmarkMethodCall", &nothing},
    {"benchmarkMethodSend", &readNumber},
    {"benchmarkMethodRecv", &one},
    {"pauseAllAudio", &pauseAllAudio},
    {"resumeAllAudio", &resumeAllAudio},
    {nullptr, nullptr},
};
} // namespace ZORBEL
