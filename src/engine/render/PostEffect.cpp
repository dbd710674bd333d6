/*
 * Ties a pass to the device that made its render target, so that destroying the pass gives the
 * target back to that device.
 */
#include "engine/render/PostEffect.h"

#include "graphics/RenderDevice.h"

namespace ZORBEL
{
PostEffect::PostEffect(RenderDevice* device, RenderTarget* target) : m_device(device), m_renderTarget(target)
{
}

PostEffect::~PostEffect()
{
    if (m_device)
        m_device->destroyRenderTarget(m_renderTarget);
}
} // namespace ZORBEL
