#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TFactory.h"
#include "core/Types.h"

namespace ZORBEL
{
class SGComponent;

// Makes scene-node components by the hash of their class name. No class is registered by the
// engine itself; node streams that name one are read without it.
class SGComponentFactoryService : public Service<SGComponentFactoryService>
{
    ZORBEL_RTTI(SGComponentFactoryService, IService)

public:
    SGComponentFactoryService();
    ~SGComponentFactoryService() override;

    // A new component the caller owns, or null for a hash no class is registered under.
    SGComponent* create(u32 hash) const { return m_factory.create(hash); }
    template <typename T> void registerClass() { m_factory.registerClass<T>(); }
    bool isRegistered(u32 hash) const { return m_factory.isRegistered(hash); }
    u32 getCount() const { return m_factory.getCount(); }

private:
    TFactory<SGComponent> m_factory;
};
} // namespace ZORBEL
