#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will hold the factory that makes scene nodes (transforms, model instances) by the hash of their
// class name.
class SGNodeFactoryService : public Service<SGNodeFactoryService>
{
    ZORBEL_RTTI(SGNodeFactoryService, IService)

public:
    SGNodeFactoryService();
    ~SGNodeFactoryService() override;

};
} // namespace ZORBEL
