/*
 * Has the render device release the calling thread's context when there is a device; returns 1
 * either way.
 */
#include "engine/jobs/ReleaseResourceLoadThreadJob.h"

#include "engine/EngineLocator.h"
#include "graphics/RenderDevice.h"

namespace ZORBEL
{
int ReleaseResourceLoadThreadJob::onExecute(void* /*data*/)
{
    if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
        device->releaseLoadThread();
    return 1;
}
} // namespace ZORBEL
