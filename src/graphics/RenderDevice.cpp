#include "graphics/RenderDevice.h"

#include "graphics/Surface.h"
#include "graphics/gl/RenderDeviceGL.h"

#include <new>

namespace ZORBEL
{
Texture* RenderDevice::m_defaultTexture = nullptr;
u32 RenderDevice::m_defaultFrameBuffer = 0;
RenderDevice* RenderDevice::s_defaultTextureOwner = nullptr;
RenderDevice::CreateStatisticFn RenderDevice::s_createStatistic = nullptr;
RenderDevice::DestroyStatisticFn RenderDevice::s_destroyStatistic = nullptr;

RenderDevice* RenderDevice::create()
{
    auto* device = new (std::nothrow) RenderDeviceGL();
    if (!device)
        return nullptr;
    if (!device->initialize())
    {
        device->terminate();
        delete device;
        return nullptr;
    }
    static unsigned char white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Surface surface(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, white, sizeof(white));
    m_defaultTexture = device->createTexture(surface);
    s_defaultTextureOwner = m_defaultTexture ? device : nullptr;
    return device;
}

void RenderDevice::destroy(RenderDevice* device)
{
    if (!device || device != s_defaultTextureOwner)
        return;
    device->destroyTexture(m_defaultTexture);
    m_defaultTexture = nullptr;
    s_defaultTextureOwner = nullptr;
}
} // namespace ZORBEL
