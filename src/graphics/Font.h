#pragma once

#include "core/RTTI.h"

namespace ZORBEL
{
class FontMap;
class Texture;

// A font map with its bitmap uploaded; made and destroyed by the render device, which owns the
// texture. The map belongs to the caller.
class Font
{
    ZORBEL_RTTI_ROOT(Font)

public:
    Font(FontMap* map, Texture* texture) : m_map(map), m_texture(texture) {}
    virtual ~Font() = default;

    FontMap* getFontMap() const { return m_map; }
    Texture* getTexture() const { return m_texture; }

private:
    FontMap* m_map;
    Texture* m_texture;
};
} // namespace ZORBEL
