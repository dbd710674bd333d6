/*
 * Runs the subdivision service's job queue and brackets the drawing of one subdivision mesh, so
 * that the device's vertex state and the mesh's own GL bindings stay apart. Each draw entry does
 * nothing for a null wrapper and skips the device steps for a null device.
 */
#include "graphics/OSDManager.h"

#include "graphics/RenderDevice.h"
#include "graphics/osd/OSDWrapper.h"

namespace ZORBEL
{
int OSDUpdateJob::onExecute(void* data)
{
    if (data)
        static_cast<OSDWrapper*>(data)->update();
    return 0;
}

OSDManager::OSDManager() = default;

OSDManager::~OSDManager() = default;

void OSDManager::onUpdate()
{
    m_queue.collectResults();
}

bool OSDManager::onShutdown()
{
    // The queue is cancelled before the shared controller is freed, so no queued job reaches a
    // freed controller.
    m_queue.cancel();
    OSDWrapper::shutdown();
    return true;
}

void OSDManager::beginDraw(OSDWrapper* wrapper, RenderDevice* device)
{
    if (!wrapper)
        return;
    // Arrays the last ordinary batch left enabled would be read past this mesh's buffer.
    if (device)
        device->disableVertexArrays();
    wrapper->beginDraw();
    // The wrapper's own binds leave the device's record of bound buffers out of date, so that
    // record is dropped.
    if (device)
        device->forgetVertexBindings();
}

void OSDManager::drawMaterial(OSDWrapper* wrapper, int material, bool* visibility)
{
    if (wrapper)
        wrapper->draw(material, visibility);
}

void OSDManager::endDraw(OSDWrapper* wrapper, RenderDevice* device)
{
    if (!wrapper)
        return;
    wrapper->endDraw();
    if (device)
        device->forgetVertexBindings();
}
} // namespace ZORBEL
