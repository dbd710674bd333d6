/*
 * Asks the render device to set up the calling thread; returns 1 only when a device exists and
 * succeeds.
 */
#include "engine/jobs/InitResourceLoadThreadJob.h"

#include "engine/EngineLocator.h"
#include "graphics/RenderDevice.h"

namespace ZORBEL
{
int InitResourceLoadThreadJob::onExecute(void* /*data*/)
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    return device && device->initializeLoadThread() ? 1 : 0;
}
} // namespace ZORBEL
