#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will turn a URI and a resource class into a shared handle: it resolves the URI against the
// story's search packages, creates resources through the resource factory, loads them ahead of use
// on the "load" thread and frees them when their last handle goes.
class ResourceManager : public Service<ResourceManager>
{
    ZORBEL_RTTI(ResourceManager, IService)

public:
    ResourceManager();
    ~ResourceManager() override;

};
} // namespace ZORBEL
