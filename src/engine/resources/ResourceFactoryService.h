#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TArray.h"
#include "core/TFactory.h"
#include "engine/resources/Resource.h"

namespace ZORBEL
{
// Makes resources by the hash of their class's record name; the resource manager asks it for
// every new URI. The table is filled once when the service is created and only read afterwards,
// also from the "load" thread.
class ResourceFactoryService : public Service<ResourceFactoryService>
{
    ZORBEL_RTTI(ResourceFactoryService, IService)

public:
    ResourceFactoryService();
    ~ResourceFactoryService() override;

    // Creates the service and registers the resource classes in their fixed order.
    static ResourceFactoryService* instantiate();

    template <typename T> void registerClass()
    {
        m_factory.registerClass<T>();
        m_order.pushBack(T::_RTTI());
    }
    // A new unloaded resource (the caller owns it), or null when no class has that hash.
    Resource* create(u32 hash) const { return m_factory.create(hash); }
    bool isRegistered(u32 hash) const { return m_factory.isRegistered(hash); }

    // The records of the registered classes in registration order.
    u32 getRegisteredCount() const { return m_order.count(); }
    const RTTI* getRegistered(u32 index) const { return index < m_order.count() ? m_order[index] : nullptr; }

private:
    TFactory<Resource> m_factory;
    TArray<const RTTI*> m_order;
};
} // namespace ZORBEL
