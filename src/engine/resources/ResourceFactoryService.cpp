/*
 * Creates the resource factory service and fills its table. Each registerClass call adds the class
 * to the hash-keyed factory that create() uses, and appends its RTTI record to the order list that
 * is read by index. The static initializer below runs at load time and binds the locator's cached
 * factory slot, so the factory pointer is reachable from the "load" thread.
 */
#include "engine/resources/ResourceFactoryService.h"

#include "core/Locator.h"
#include "engine/flipbooks/FlipbookResource.h"
#include "engine/EngineLocator.h"
#include "engine/resources/AnimResource.h"
#include "engine/resources/AudioResource.h"
#include "engine/resources/FontResource.h"
#include "engine/resources/ModelResource.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/resources/ShaderFxResource.h"
#include "engine/resources/TextureResource.h"
#include "engine/resources/VideoCubeResource.h"

#include <new>

namespace ZORBEL
{
namespace
{
// ResourceManager::make reads the factory on the "load" thread too, where the registry is not searched.
[[maybe_unused]] const bool s_cachedSlotBound =
    (Locator::bindCachedSlot(&EngineLocator::m_cachedResourceFactory), true);
} // namespace

ResourceFactoryService::ResourceFactoryService() = default;

ResourceFactoryService::~ResourceFactoryService() = default;

ResourceFactoryService* ResourceFactoryService::instantiate()
{
    // With std::nothrow a failed allocation yields null instead of throwing, so callers of
    // instantiate() must check for null.
    ResourceFactoryService* service = new (std::nothrow) ResourceFactoryService();
    if (!service)
        return nullptr;
    // The fixed order of the resource classes.
    service->registerClass<AudioResource>();          // 1
    // The trailing numbers count from 1 while getRegistered counts from 0, so getRegistered(1)
    // returns TextureResource's record.
    service->registerClass<TextureResource>();        // 2
    service->registerClass<ShaderFxResource>();       // 3
    service->registerClass<ModelResource>();          // 4
    service->registerClass<AnimResource>();           // 5
    service->registerClass<FontResource>();           // 6
    service->registerClass<ParticleSystemResource>(); // 7
    service->registerClass<FlipbookResource>();       // 8
    service->registerClass<VideoCubeResource>();      // 9
    return service;
}
} // namespace ZORBEL
