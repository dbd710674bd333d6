#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will hold the factory that makes resources (textures, shaders, fonts, sounds, models ...) by the
// hash of their class name.
class ResourceFactoryService : public Service<ResourceFactoryService>
{
    ZORBEL_RTTI(ResourceFactoryService, IService)

public:
    ResourceFactoryService();
    ~ResourceFactoryService() override;

};
} // namespace ZORBEL
