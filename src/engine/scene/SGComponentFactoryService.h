#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will hold the factory that makes scene-node components by the hash of their class name.
class SGComponentFactoryService : public Service<SGComponentFactoryService>
{
    ZORBEL_RTTI(SGComponentFactoryService, IService)

public:
    SGComponentFactoryService();
    ~SGComponentFactoryService() override;

};
} // namespace ZORBEL
