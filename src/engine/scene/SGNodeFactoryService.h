#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TFactory.h"
#include "core/Types.h"

namespace ZORBEL
{
class SGNode;

// Makes scene nodes by the hash of their class name: transforms and model instances.
class SGNodeFactoryService : public Service<SGNodeFactoryService>
{
    ZORBEL_RTTI(SGNodeFactoryService, IService)

public:
    SGNodeFactoryService();
    ~SGNodeFactoryService() override;

    // A new default-constructed node with no references (the caller registers or releases it),
    // or null for a hash no class is registered under.
    SGNode* create(u32 hash) const { return m_factory.create(hash); }
    template <typename T> void registerClass() { m_factory.registerClass<T>(); }
    bool isRegistered(u32 hash) const { return m_factory.isRegistered(hash); }
    u32 getCount() const { return m_factory.getCount(); }

private:
    TFactory<SGNode> m_factory;
};
} // namespace ZORBEL
