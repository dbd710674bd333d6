#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// Will collect coloured debug lines and screen text during a frame and draw them over a render view
// when asked.
class RenderDebug : public Service<RenderDebug>
{
    ZORBEL_RTTI(RenderDebug, IService)

public:
    RenderDebug();
    ~RenderDebug() override;

};
} // namespace ZORBEL
