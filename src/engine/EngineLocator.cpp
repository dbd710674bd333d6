#include "engine/EngineLocator.h"

#include "audio/AudioDevice.h"
#include "audio/AudioManager.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/AnalyticsManager.h"
#include "engine/Engine.h"
#include "engine/InputManager.h"
#include "engine/PhysicsManager.h"
#include "engine/RenderDebug.h"
#include "engine/RenderManager.h"
#include "engine/ResourceManager.h"
#include "engine/SceneManager.h"
#include "engine/SensorManager.h"
#include "engine/StatManager.h"
#include "engine/UriManager.h"
#include "engine/flipbooks/FlipbookManager.h"
#include "engine/lua/ScriptManager.h"
#include "engine/resources/ResourceFactoryService.h"
#include "engine/scene/SGComponentFactoryService.h"
#include "engine/scene/SGNodeFactoryService.h"
#include "engine/videocube/VideoCubeManager.h"
#include "graphics/OSDManager.h"
#include "graphics/RenderDevice.h"
#include "player/story/StoryManager.h"

namespace ZORBEL
{
bool EngineLocator::m_initialized = false;
RenderDevice* EngineLocator::m_cachedRenderDevice = nullptr;
AudioDevice* EngineLocator::m_cachedAudioDevice = nullptr;
UriManager* EngineLocator::m_cachedUriMgr = nullptr;
ResourceManager* EngineLocator::m_cachedResourceMgr = nullptr;
RenderDebug* EngineLocator::m_cachedRenderDebug = nullptr;
SceneManager* EngineLocator::m_cachedSceneManager = nullptr;

bool EngineLocator::initialize()
{
    if (m_initialized)
        return true;
    const Engine* engine = Engine::getInstance();
    const bool devices = !(engine && engine->getPlatformInfo().noDevices);
    const bool subdivision = !(engine && engine->getPlatformInfo().noSubdivision);

    Locator::initialize();
    // The order is the order of every update, and the reverse of shutdown and destruction. A
    // service requested earlier (the story player asks for the story manager before the engine
    // starts) keeps its earlier place.
    if (devices)
        m_cachedRenderDevice = Locator::getGeneric<RenderDevice>();
    if (subdivision)
        Locator::getGeneric<OSDManager>();
    if (devices)
        m_cachedAudioDevice = Locator::getGeneric<AudioDevice>();
    m_cachedUriMgr = Locator::getGeneric<UriManager>();
    m_cachedResourceMgr = Locator::getGeneric<ResourceManager>();
    if (devices)
        m_cachedRenderDebug = Locator::getGeneric<RenderDebug>();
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
    m_cachedSceneManager = Locator::getGeneric<SceneManager>();
    if (devices)
        Locator::getGeneric<RenderManager>();
    Locator::getGeneric<FlipbookManager>();
    m_initialized = true;
    return true;
}

void EngineLocator::terminate()
{
    Locator::terminate();
    m_cachedRenderDevice = nullptr;
    m_cachedAudioDevice = nullptr;
    m_cachedUriMgr = nullptr;
    m_cachedResourceMgr = nullptr;
    m_cachedRenderDebug = nullptr;
    m_cachedSceneManager = nullptr;
    m_initialized = false;
}
} // namespace ZORBEL
