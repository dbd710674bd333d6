/*
 * Keeps a camera's view matrix equal to the inverse of the node's world matrix, refreshing it at
 * construction and after every transform update, and draws the camera's position and frustum when
 * debug rendering is asked for.
 */
#include "engine/scene/SGCamera.h"

#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"

namespace ZORBEL
{
SGCamera::SGCamera()
{
    followWorld();
}

SGCamera::~SGCamera()
{
    RenderManager* manager = Locator::find<RenderManager>();
    if (!manager)
        return;
    for (u32 i = 0; i < manager->getRenderViewCount(); ++i)
    {
        RenderView* view = manager->getRenderView(i);
        if (view && view->getCamera() == &m_camera)
            view->setCamera(nullptr);
    }
}

void SGCamera::followWorld()
{
    Matrix4 view = m_world.getMatrix();
    // Inverting node-to-world gives world-to-view, so the camera sits where the node is and faces
    // the way it does.
    view.invert();
    m_camera.setViewMatrix(view);
    m_camera.update();
}

void SGCamera::internalUpdate(u32 flags)
{
    // The base update runs first so m_world already holds this frame's matrix when the view is
    // derived from it.
    SGTransform::internalUpdate(flags);
    followWorld();
}

void SGCamera::internalRender(RenderView* view, u32 flags)
{
    if (flags & RENDER_DEBUG)
    {
        // Refreshed here as well, so the frustum drawn matches the current view matrix.
        m_camera.update();
        if (RenderDebug* debug = EngineLocator::m_cachedRenderDebug)
        {
            debug->drawPoint(m_world.position, Color(DEBUG_COLOR), DEBUG_POINT_SIZE);
            debug->drawFrustum(m_camera.getFrustum(), Color(DEBUG_COLOR));
        }
    }
    SGTransform::internalRender(view, flags);
}
} // namespace ZORBEL
