#include "engine/resources/TextureResource.h"

#include "core/FileSystemLocator.h"
#include "engine/EngineLocator.h"
#include "graphics/RenderDevice.h"
#include "graphics/Surface.h"

namespace ZORBEL
{
TextureResource::~TextureResource()
{
    onUnload();
}

bool TextureResource::onLoad(const char* path, u32 /*group*/)
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    Surface surface;
    if (!device || !surface.load(FileSystemLocator::getDefault(), path))
        return false;
    if (!m_texture)
        m_texture = device->createTexture(surface);
    surface.release();
    return m_texture != nullptr;
}

void TextureResource::onUnload()
{
    if (m_texture)
    {
        if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
            device->destroyTexture(m_texture);
        m_texture = nullptr;
    }
}
} // namespace ZORBEL
