#include "engine/audio/AudioEmitter.h"

#include "audio/AudioDevice.h"
#include "core/String.h"
#include "core/TObjectManager.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "engine/audio/Sound.h"
#include "engine/resources/AudioResource.h"
#include "engine/resources/ResourceManager.h"

namespace ZORBEL
{
AudioEmitter::AudioEmitter() : m_sounds(THashTable<Sound*>::DEFAULT_BUCKETS) {}

AudioEmitter::~AudioEmitter()
{
    TObjectManager<void>::releaseObject(this);
    for (auto it = m_sounds.begin(); !it.isEnd(); it.step())
        delete it.value();
    m_sounds.clear();
}

Sound* AudioEmitter::addSound(const char* name, const Uri& uri, bool flag, u32 loopBeginMs, u32 loopEndMs)
{
    ResourceManager* resources = EngineLocator::m_cachedResourceMgr;
    if (!EngineLocator::m_cachedAudioDevice || !resources || !name)
        return nullptr;
    // A missing file gives no sound, as a script expects of a name it cannot play.
    if (!resources->exists(resources->resolvePackage(uri)))
        return nullptr;
    const ResourceHandle handle = resources->make(uri, AudioResource::_RTTI()->hash);
    if (!handle)
        return nullptr;
    // The sound it replaces goes as removeSound would take it, so no player or script object of
    // it is left behind.
    removeSound(name);
    auto* sound = new Sound(handle, loopBeginMs, loopEndMs, flag, false);
    sound->init();
    m_sounds.insert(hashstr(name), sound);
    return sound;
}

void AudioEmitter::removeSound(const char* name)
{
    if (!EngineLocator::m_cachedAudioDevice || !name)
        return;
    const u32 key = hashstr(name);
    Sound* sound = nullptr;
    if (!m_sounds.find(key, &sound))
        return;
    m_sounds.remove(key);
    delete sound;
}

void AudioEmitter::setHRTF(const Uri& uri)
{
    AudioDevice* device = EngineLocator::m_cachedAudioDevice;
    if (!device)
        return;
    // "*:" names the story's package, as it does for resources.
    ResourceManager* resources = EngineLocator::m_cachedResourceMgr;
    const Uri resolved = resources ? resources->resolvePackage(uri) : uri;
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    UriManager::UriInfo* info = uris ? uris->addUriToCache(resolved) : nullptr;
    device->setHRTF(info ? info->path.c_str() : "");
}

Sound* AudioEmitter::getSound(const char* name)
{
    Sound* sound = nullptr;
    if (name && m_sounds.find(hashstr(name), &sound))
        return sound;
    return nullptr;
}
} // namespace ZORBEL
