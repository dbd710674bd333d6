#include "entry/EngineServices.h"
#include "entry/EntryPoints.h"

#include "application/ApplicationHooks.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHooks.h"
#include "libcommon/linux/SDLAudioDriver.h"
#include "engine/audio/AudioManager.h"
#include "capabilities/CapabilitiesHooks.h"
#include "capabilities/DeviceCapabilities.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/TObjectManager.h"
#include "engine/AnalyticsManager.h"
#include "engine/EngineHooks.h"
#include "engine/InputManager.h"
#include "engine/PhysicsManager.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/SensorManager.h"
#include "engine/StatManager.h"
#include "engine/UriManager.h"
#include "engine/flipbooks/FlipbookManager.h"
#include "engine/lua/LApiPlatform.h"
#include "engine/lua/LEnvironment.h"
#include "engine/lua/LEngineTypes.h"
#include "engine/lua/LUtilParticles.h"
#include "engine/lua/LuaHooks.h"
#include "engine/lua/ScriptManager.h"
#include "engine/resources/ResourceFactoryService.h"
#include "engine/scene/SGComponentFactoryService.h"
#include "engine/scene/SGNodeFactoryService.h"
#include "engine/scene/SGParticleEmitter.h"
#include "engine/videocube/VideoCubeManager.h"
#include "graphics/GraphicsHooks.h"
#include "graphics/OSDManager.h"
#include "graphics/RenderDevice.h"
#include "player/PlayerHooks.h"
#include "player/story/LApiStoryManager.h"
#include "player/story/StoryManager.h"
#include "sablo/sablo_global.h"
#include "sablo/lapi_sablo.h"
#include "sablo/luaprofiler.h"
#include "sablo/sablo_register.h"
#include "stattracker/Stat.h"

namespace ZORBEL
{
void createEngineServices(bool devices, bool subdivision)
{
    // A service requested earlier (the story player asks for the story manager before the engine
    // starts) keeps its earlier place.
    // Without a render device (no current context, or its own effects did not compile) the
    // services that draw are left out, as on a platform without devices; asking again would
    // only fail again.
    bool rendering = false;
    if (devices)
    {
        rendering = Locator::getGeneric<RenderDevice>() != nullptr;
        if (!rendering)
            Log::error("No render device (no current OpenGL ES context, or its effects did not compile): "
                       "going on without rendering");
    }
    if (subdivision)
        Locator::getGeneric<OSDManager>();
    if (devices)
        Locator::getGeneric<AudioDevice>();
    Locator::getGeneric<UriManager>();
    Locator::getGeneric<ResourceManager>();
    if (rendering)
        Locator::getGeneric<RenderDebug>();
    Locator::getGeneric<InputManager>();
    Locator::getGeneric<SensorManager>();
    Locator::getGeneric<PhysicsManager>();
    Locator::getGeneric<ScriptManager>();
    Locator::getGeneric<AudioManager>();
    Locator::getGeneric<AnalyticsManager>();
    Locator::getGeneric<StatManager>();
    Locator::getGeneric<ResourceFactoryService>();
    Locator::getGeneric<SGNodeFactoryService>();
    Locator::getGeneric<SGComponentFactoryService>();
    Locator::getGeneric<TObjectManager<void>>();
    Locator::getGeneric<VideoCubeManager>();
    Locator::getGeneric<StoryManager>();
    Locator::getGeneric<SceneManager>();
    if (rendering)
        Locator::getGeneric<RenderManager>();
    Locator::getGeneric<FlipbookManager>();
}

namespace
{
// The table is filled after the engine has started, so the device is the registered one.
void addGraphicsCapabilities(DeviceCapabilities* table)
{
    if (RenderDevice* device = Locator::find<RenderDevice>())
        device->addCapabilities(table);
}

// The device's draw counters as statistics that read the counters whenever they are sampled.
void* createStatistic(const char* name, const std::atomic<int>* counter)
{
    auto* stat = new Stat(name, CSV::Variant(static_cast<int32_t>(0)), false);
    stat->setSource(counter);
    return stat;
}

void destroyStatistic(void* statistic)
{
    delete static_cast<Stat*>(statistic);
}

// Render command 1 reaches the emitter, which sits above the render layer.
void drawParticleEmitter(SGParticleEmitter* emitter, const Camera* camera)
{
    emitter->draw(camera);
}

// What a story's scripts see besides the engine's modules: the platform modules, then the story
// layer.
void registerStoryLuaModules(LEnvironment* environment)
{
    LApiPlatform::bindAll(environment->getState());
    sablo::registerLuaApi(environment);
}
} // namespace

void registerEngineLayers()
{
    CapabilitiesHooks::registered() = {.addGraphicsCapabilities = &addGraphicsCapabilities};
    ApplicationHooks::registered() = {.luaProfilerSwitch = &sablo::enableLuaProfiler};
    GraphicsHooks::registered() = {.createStatistic = &createStatistic,
                                   .destroyStatistic = &destroyStatistic};
    EngineHooks::registered() = {.serviceList = &createEngineServices,
                                 .readParticleSystem = &LUtilParticles::readFile,
                                 .drawParticleEmitter = &drawParticleEmitter};
    LuaHooks::registered() = {.streamedStart = &StoryManager::startStreamedStory,
                              .frameBegin = &sablo::frameBegin,
                              .segmentName = &sablo::setSegmentName};
    PlayerHooks::registered() = {.registerLuaModules = &registerStoryLuaModules};
    AudioHooks::registered() = {.createDriver = &createSDLAudioDriver};
    LEngineTypes::registerFunctions("StoryManager", LApiStoryManager::FUNCTIONS);
    LEngineTypes::registerFunctions("StoryFSM", LApiStoryFSM::FUNCTIONS);
}

void clearEngineLayers()
{
    CapabilitiesHooks::registered() = {};
    ApplicationHooks::registered() = {};
    GraphicsHooks::registered() = {};
    EngineHooks::registered() = {};
    LuaHooks::registered() = {};
    PlayerHooks::registered() = {};
    AudioHooks::registered() = {};
    // The story layer's scene belongs to the engine that ends here.
    sablo::LApiSablo::forgetScene();
}

String luaProfilerReport(u32 top)
{
    return sablo::luaProfiler::report(top);
}
} // namespace ZORBEL
