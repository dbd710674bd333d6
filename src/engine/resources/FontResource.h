#pragma once

#include "core/RTTI.h"
#include "engine/resources/Resource.h"

#include <memory>

namespace ZORBEL
{
class Font;
class FontMap;

// A bitmap font: the font map read from a ".fnt" file and the device font made from it.
class FontResource : public Resource
{
    ZORBEL_RTTI(FontResource, Resource)

public:
    FontResource();
    // Destroys a device font that is still set.
    ~FontResource() override;

    bool onLoad(const char* path, u32 group) override;
    void onUnload() override;

    // Both null while unloaded.
    FontMap* getFontMap() const { return m_map.get(); }
    Font* getFont() const { return m_font; }

private:
    std::unique_ptr<FontMap> m_map;
    Font* m_font = nullptr; // owned through the render device
};
} // namespace ZORBEL
