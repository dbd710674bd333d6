#include "engine/scene/SGCamera.h"

#include "engine/EngineLocator.h"
#include "engine/RenderDebug.h"

namespace ZORBEL
{
SGCamera::SGCamera()
{
    followWorld();
}

void SGCamera::followWorld()
{
    Matrix4 view = m_world.getMatrix();
    view.invert();
    m_camera.setViewMatrix(view);
    m_camera.update();
}

void SGCamera::internalUpdate(u32 flags)
{
    SGTransform::internalUpdate(flags);
    followWorld();
}

void SGCamera::internalRender(RenderView* view, u32 flags)
{
    if (flags & RENDER_DEBUG)
    {
        m_camera.update();
        if (RenderDebug* debug = EngineLocator::m_cachedRenderDebug)
        {
            debug->drawPoint(m_world.position, DEBUG_COLOR, DEBUG_POINT_SIZE);
            debug->drawFrustum(m_camera.getFrustum(), DEBUG_COLOR);
        }
    }
    SGTransform::internalRender(view, flags);
}
} // namespace ZORBEL
