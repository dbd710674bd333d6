#include "engine/resources/TextureResource.h"

#include "core/Buffer.h"
#include "core/FileSystemLocator.h"
#include "engine/EngineLocator.h"
#include "graphics/RenderDevice.h"
#include "graphics/Surface.h"

namespace ZORBEL
{
namespace
{
// A staging block at most this large stays for the next load on its thread; a larger one is
// given back, so that one big texture does not hold its size for the rest of the run.
constexpr u32 STAGING_KEEP_BYTES = 16u * 1024u * 1024u;

// The file and the decoded image of a texture on their way to the device, reused by the loads of
// one thread (the "load" thread and the main thread load at once).
struct TextureStaging
{
    Buffer file;
    Surface surface;
};
thread_local TextureStaging s_staging;
} // namespace

TextureResource::~TextureResource()
{
    onUnload();
}

bool TextureResource::onLoad(const char* path, u32 /*group*/)
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    if (!device)
        return false;
    Surface& surface = s_staging.surface;
    Buffer& file = s_staging.file;
    const bool loaded = surface.load(FileSystemLocator::getDefault(), path, file);
    if (loaded && !m_texture)
        m_texture = device->createTexture(surface);
    if (!loaded || surface.getDataCapacity() > STAGING_KEEP_BYTES)
        surface.release();
    if (file.capacity() > STAGING_KEEP_BYTES)
        file.release();
    file.clear();
    return loaded && m_texture != nullptr;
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
