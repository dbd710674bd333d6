#include "engine/render/RenderView.h"

#include "engine/resources/Material.h"
#include "graphics/Camera.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderState.h"
#include "graphics/RenderTarget.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
// Truncates like a plain conversion, but a product that is negative, NaN or too large for the
// type (a scale of 0 or a stray value from a script) gives 0 or the largest size instead of
// undefined behaviour.
u32 toPixels(f32 value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 4294967040.0f)
        return 0xFFFFFF00u;
    return static_cast<u32>(value);
}

bool isUsableScale(f32 scale)
{
    return scale > 0.0f && std::isfinite(scale);
}
} // namespace

RenderView::RenderView(RenderDevice* device, const String& name)
    : m_device(device), m_name(name), m_postChain(device)
{
}

RenderView::~RenderView()
{
    if (m_materialOverride == m_adoptedOverride.get())
        m_materialOverride = nullptr;
    for (RenderTarget* target : m_adoptedTargets)
    {
        if (m_renderTarget == target)
            m_renderTarget = nullptr;
        if (m_device)
            m_device->destroyRenderTarget(target);
    }
}

void RenderView::adoptRenderTarget(RenderTarget* target)
{
    if (target && m_adoptedTargets.findIndex(target) == TArray<RenderTarget*>::INVALID_INDEX)
        m_adoptedTargets.pushBack(target);
    m_renderTarget = target;
}

void RenderView::adoptMaterialOverride(std::unique_ptr<Material> material)
{
    m_materialOverride = material.get();
    m_adoptedOverride = std::move(material);
}

void RenderView::setCamera(Camera* camera)
{
    m_camera = camera;
    if (m_camera && m_width != 0 && m_height != 0)
        m_camera->reshape(getViewport());
}

void RenderView::setClipRect(int x, int y, u32 width, u32 height)
{
    m_clipX = x;
    m_clipY = y;
    m_clipWidth = width;
    m_clipHeight = height;
}

void RenderView::resize(u32 width, u32 height)
{
    const u32 scaledWidth = toPixels(f32(width) * m_renderTargetScale);
    const u32 scaledHeight = toPixels(f32(height) * m_renderTargetScale);
    if (m_renderTarget)
    {
        m_renderTarget->resize(scaledWidth, scaledHeight);
        // Binding once builds the frame buffer at the new size now rather than mid-frame.
        m_renderTarget->bind();
        m_renderTarget->unbind();
        m_postChain.resize(scaledWidth, scaledHeight);
    }
    m_width = scaledWidth;
    m_height = scaledHeight;
    if (m_camera)
        m_camera->reshape(getViewport());
}

void RenderView::begin()
{
    if (!m_device)
        return;
    if (m_renderTarget)
    {
        m_renderTarget->bind();
        m_renderTarget->setViewport();
    }
    else
    {
        m_device->setViewport(getViewport());
    }
    m_device->setRenderState(RenderState::DEFAULT, false);
    // A view is meant to have a camera by now; one without simply draws with nothing reshaped.
    if (m_camera)
        m_camera->reshape(getViewport());
}

void RenderView::clear()
{
    if (!m_device)
        return;
    m_device->setClearColor(m_clearColor.toVector4());
    m_device->clear(CLEAR_COLOR | CLEAR_DEPTH);
}

void RenderView::end()
{
    if (!m_device || !m_renderTarget)
        return;
    m_renderTarget->unbind();
    m_renderTarget->generateMipmaps();
    m_postOutput = m_postChain.getEffectCount() != 0 ? m_postChain.draw(m_renderTarget)
                                                     : m_renderTarget->getTexture(RTA_COLOR0);
}

void RenderView::display()
{
    if (!m_device)
        return;
    if (!m_camera)
        clear();
    if (m_postOutput)
    {
        // Back to screen pixels; a scale that cannot be divided by leaves the target's size.
        const f32 scale = isUsableScale(m_renderTargetScale) ? m_renderTargetScale : 1.0f;
        m_device->setViewport(
            Viewport{0, 0, toPixels(f32(m_width) / scale), toPixels(f32(m_height) / scale)});
        const bool clipped = m_clipWidth != 0 && m_clipHeight != 0;
        const Viewport clip{m_clipX > 0 ? u32(m_clipX) : 0u, m_clipY > 0 ? u32(m_clipY) : 0u, m_clipWidth,
                            m_clipHeight};
        m_device->drawTextureFullscreen(m_postOutput, clipped ? &clip : nullptr, m_alphaMin, m_alphaMax);
    }
    if (m_screenshotRequested)
    {
        m_screenshotRequested = false;
        String fileName;
        fileName.format("screenshot_%u.tga", m_screenshotCounter);
        m_device->captureScreenshot(fileName, m_postOutput);
        ++m_screenshotCounter;
    }
}
} // namespace ZORBEL
