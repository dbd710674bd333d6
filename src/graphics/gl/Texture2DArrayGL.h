#pragma once

#include "graphics/Texture.h"
#include "graphics/gl/GLStateCache.h"
#include "graphics/gl/GLHeaders.h"

namespace ZORBEL
{
class RenderDeviceGL;

class Texture2DArrayGL : public Texture2DArray
{
public:
    Texture2DArrayGL(u32 name, EPixelFormat format, u32 width, u32 height, u32 layers, u32 mipCount,
                     u32 sampleCount, u32 size, RenderDeviceGL* device);
    ~Texture2DArrayGL() override;

    // Releases the API texture as the other kinds do (a destroyed array no longer holds memory).
    void destroy() override;
    EPixelFormat getPixelFormat() const override { return m_format; }
    u32 getWidth() const override { return m_width; }
    u32 getHeight() const override { return m_height; }
    u32 getDepth() const override { return m_layers; }
    u32 getSize() const override { return m_size; }
    u32 getMipCount() const override { return m_mipCount; }
    u32 getSampleCount() const override { return m_sampleCount; }
    void generateMipmaps() override {}
    ETextureType getType() const override { return TT_2D_ARRAY; }

    // Replaces one layer of a level.
    void update(const void* data, int level, u32 layer) override;

    u32 id() const { return m_name; }
    // The parameters last given to this texture while the device drew with it.
    GLSamplerCache& samplerCache() const { return m_samplerCache; }

private:
    u32 m_name;
    EPixelFormat m_format;
    u32 m_width;
    u32 m_height;
    u32 m_layers;
    u32 m_mipCount;
    u32 m_sampleCount;
    u32 m_size;
    RenderDeviceGL* m_device;
    mutable GLSamplerCache m_samplerCache;
};
} // namespace ZORBEL
