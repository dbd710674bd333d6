#pragma once

namespace ZORBEL
{
class AudioDevice;
class FlipbookManager;
class RenderDebug;
class RenderDevice;
class ResourceFactoryService;
class ResourceManager;
class SceneManager;
class UriManager;

// Creates the engine's services through the Locator in their fixed order and keeps plain
// pointers to the hottest ones, so that per-frame code reaches them without a registry lookup.
// The cached pointers are null while no engine runs, or when the engine was set up without that
// service. Each is bound to its service in the Locator (by the file that defines the service, or
// here for the devices below this layer), so a service made through Locator::getGeneric by any
// path fills its pointer and its destruction clears it.
//
// The services live in every layer above this one, so the list that creates them is a hook
// (EngineHooks::serviceList) set by the top of the tree (entry/EngineServices) rather than named
// here.
class EngineLocator
{
public:
    // Initialises the Locator (the global time first) and creates the engine's services after any
    // that already exist; the engine's platform flags leave out the devices or the subdivision
    // service (without an engine every flag counts as false). Without a service list hook only
    // the Locator is set up. Nothing when already initialized. Always true.
    static bool initialize();
    // Destroys every service in reverse creation order and clears the cached pointers.
    static void terminate();

    static bool isInitialized() { return m_initialized; }

    static bool m_initialized;
    static RenderDevice* m_cachedRenderDevice;
    static AudioDevice* m_cachedAudioDevice;
    static UriManager* m_cachedUriMgr;
    static ResourceManager* m_cachedResourceMgr;
    // Read by ResourceManager::make, which also runs on the "load" thread.
    static ResourceFactoryService* m_cachedResourceFactory;
    static RenderDebug* m_cachedRenderDebug;
    static SceneManager* m_cachedSceneManager;
    // Read by flipbooks, which also load on the "load" thread.
    static FlipbookManager* m_cachedFlipbookMgr;
};
} // namespace ZORBEL
