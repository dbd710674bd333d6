#pragma once

namespace ZORBEL
{
class AudioDevice;
class RenderDebug;
class RenderDevice;
class ResourceManager;
class SceneManager;
class UriManager;

// Creates the engine's services through the Locator in their fixed order and keeps plain
// pointers to the hottest ones, so that per-frame code reaches them without a registry lookup.
// The cached pointers are null while no engine runs, or when the engine was set up without that
// service.
//
// The services live in every layer above this one, so the list that creates them is registered
// by the top of the tree (entry/EngineServices) rather than named here.
class EngineLocator
{
public:
    // Creates the services in their fixed order and fills the cached pointers. devices is false
    // when the platform has no render or audio device, subdivision false without the
    // subdivision service.
    using ServiceListFn = void (*)(bool devices, bool subdivision);
    static void setServiceList(ServiceListFn list) { s_serviceList = list; }
    static ServiceListFn getServiceList() { return s_serviceList; }

    // Initialises the Locator (the global time first) and creates the engine's services after any
    // that already exist; the engine's platform flags leave out the devices or the subdivision
    // service (without an engine every flag counts as false). Without a registered service list
    // only the Locator is set up. Nothing when already initialized. Always true.
    static bool initialize();
    // Destroys every service in reverse creation order and clears the cached pointers.
    static void terminate();

    static bool isInitialized() { return m_initialized; }

    static bool m_initialized;
    static RenderDevice* m_cachedRenderDevice;
    static AudioDevice* m_cachedAudioDevice;
    static UriManager* m_cachedUriMgr;
    static ResourceManager* m_cachedResourceMgr;
    static RenderDebug* m_cachedRenderDebug;
    static SceneManager* m_cachedSceneManager;

private:
    static ServiceListFn s_serviceList;
};
} // namespace ZORBEL
