/*
 * Gives a new light its default values. Each update sizes the node's local bounds from the light's
 * reach, and each render adds the visible light to the render manager's lights for the view's
 * camera.
 */
#include "engine/scene/SGLight.h"

#include "core/Locator.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "graphics/Camera.h"
#include "graphics/LightParameters.h"

namespace ZORBEL
{
// The second value of range is the reach and the second value of spotAngles is the outer cone
// angle. The diffuse colour starts white and the ambient colour starts black.
SGLight::SGLight()
{
    m_light.type = DEFAULT_TYPE;
    m_light.wrap = 0.0f;
    m_light.range = Vector2(0.0f, DEFAULT_REACH);
    m_light.spotAngles = Vector2(0.0f, DEFAULT_OUTER_SPOT_ANGLE);
    m_light.ambient = Vector3(0.0f, 0.0f, 0.0f);
    m_light.diffuse = Vector3(1.0f, 1.0f, 1.0f);
}

void SGLight::internalUpdate(u32 flags)
{
    // Bounds are refreshed only while the node is active, so an inactive light keeps its last
    // bounds.
    if (isActive())
    {
        const f32 reach = m_light.range.y;
        const Vector3 extent(reach, reach, reach);
        // Around the node's own origin: its world matrix already carries its position.
        m_localBounds = AABBox(-extent, extent);
    }
    SGTransform::internalUpdate(flags);
}

void SGLight::internalRender(RenderView* view, u32 flags)
{
    if ((getStateBits() & STATE_VISIBLE) && view)
    {
        RenderManager* manager = Locator::find<RenderManager>();
        const Camera* camera = view->getCamera();
        // Without a render manager or a camera this view gets no light, but the children below are
        // still drawn.
        if (manager && camera)
            manager->getLights().addLight(&m_light, m_world.getMatrix() * camera->getViewMatrix());
    }
    SGTransform::internalRender(view, flags);
}
} // namespace ZORBEL
