/*
 * Loads a bitmap font: the font map is read from the file and kept only when it loads, then the
 * render device makes a device font from it.
 */
#include "engine/resources/FontResource.h"

#include "engine/EngineLocator.h"
#include "graphics/FontMap.h"
#include "graphics/RenderDevice.h"

namespace ZORBEL
{
FontResource::FontResource() = default;

FontResource::~FontResource()
{
    onUnload();
}

bool FontResource::onLoad(const char* path, u32 /*group*/)
{
    std::unique_ptr<FontMap> map = std::make_unique<FontMap>();
    if (!map->load(path))
        return false;
    m_map = std::move(map);
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    // A device font made earlier is kept; without a render device none is made and the load
    // returns false.
    if (!m_font && device)
        m_font = device->createFont(m_map.get());
    return m_font != nullptr;
}

void FontResource::onUnload()
{
    if (m_font)
    {
        if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
            device->destroyFont(m_font);
        m_font = nullptr;
    }
    m_map.reset();
}
} // namespace ZORBEL
