#pragma once

#include "core/RTTI.h"
#include "engine/resources/Resource.h"

namespace ZORBEL
{
class Texture;

// A texture read from a DDS file and created through the render device.
class TextureResource : public Resource
{
    ZORBEL_RTTI(TextureResource, Resource)

public:
    TextureResource() = default;
    // Destroys a texture that is still set.
    ~TextureResource() override;

    bool onLoad(const char* path, u32 group) override;
    void onUnload() override;
    // Textures are loaded whole by onLoad; there is nothing to start early.
    virtual void prefetch(u32 /*group*/) {}

    // Null while unloaded.
    Texture* getTexture() const { return m_texture; }

private:
    Texture* m_texture = nullptr; // owned through the render device
};
} // namespace ZORBEL
