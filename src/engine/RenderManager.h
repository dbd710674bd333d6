#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will own the render views and the render dispatcher and run each frame's sorted draw batches.
class RenderManager : public Service<RenderManager>
{
    ZORBEL_RTTI(RenderManager, IService)

public:
    RenderManager();
    ~RenderManager() override;

};
} // namespace ZORBEL
