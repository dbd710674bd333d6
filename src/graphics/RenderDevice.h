#pragma once

#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
// The render device: owns the OpenGL ES contexts (the main one and the shared ones of the loading
// threads), creates and destroys every texture, buffer, shader program and render target, and
// presents the frame. Until the GL device exists it creates nothing and presents nothing.
class RenderDevice : public Service<RenderDevice>
{
    ZORBEL_RTTI(RenderDevice, IService)

public:
    RenderDevice();
    ~RenderDevice() override;

    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Presents the frame drawn since the last swap.
    void swap();
};
} // namespace ZORBEL
