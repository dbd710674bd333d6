/*
 * Sets up the Locator and lets the registered service-list hook create the services. On
 * termination it destroys them and nulls every cached pointer. The initialized flag makes a repeat
 * initialize a no-op until terminate clears it.
 */
#include "engine/EngineLocator.h"

#include "core/Locator.h"
#include "engine/Engine.h"
#include "engine/EngineHooks.h"

namespace ZORBEL
{
bool EngineLocator::m_initialized = false;
RenderDevice* EngineLocator::m_cachedRenderDevice = nullptr;
AudioDevice* EngineLocator::m_cachedAudioDevice = nullptr;
UriManager* EngineLocator::m_cachedUriMgr = nullptr;
ResourceManager* EngineLocator::m_cachedResourceMgr = nullptr;
ResourceFactoryService* EngineLocator::m_cachedResourceFactory = nullptr;
RenderDebug* EngineLocator::m_cachedRenderDebug = nullptr;
SceneManager* EngineLocator::m_cachedSceneManager = nullptr;
FlipbookManager* EngineLocator::m_cachedFlipbookMgr = nullptr;

bool EngineLocator::initialize()
{
    if (m_initialized)
        return true;
    const Engine* engine = Engine::getInstance();
    // Without an engine both flags come out true, so devices and subdivision are both asked for.
    const bool devices = !(engine && engine->getPlatformInfo().noDevices);
    const bool subdivision = !(engine && engine->getPlatformInfo().noSubdivision);

    Locator::initialize();
    if (EngineHooks::registered().serviceList)
        EngineHooks::registered().serviceList(devices, subdivision);
    // Set even when no hook ran, so a later call does not set the Locator up twice.
    m_initialized = true;
    return true;
}

void EngineLocator::terminate()
{
    // Nulling after the services are destroyed leaves no cached pointer naming a freed service.
    Locator::terminate();
    m_cachedRenderDevice = nullptr;
    m_cachedAudioDevice = nullptr;
    m_cachedUriMgr = nullptr;
    m_cachedResourceMgr = nullptr;
    m_cachedResourceFactory = nullptr;
    m_cachedRenderDebug = nullptr;
    m_cachedSceneManager = nullptr;
    m_cachedFlipbookMgr = nullptr;
    m_initialized = false;
}
} // namespace ZORBEL
