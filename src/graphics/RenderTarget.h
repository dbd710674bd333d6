#pragma once

#include "core/RTTI.h"
#include "graphics/Texture.h"

namespace ZORBEL
{
enum ERenderTargetType : i32
{
    RTT_EXTERNAL = 0, // an object given from outside through addSurface(a, texture)
    RTT_TEXTURE_2D = 1,
    RTT_TEXTURE_CUBE = 2,
    RTT_RENDERBUFFER = 3,
};

enum ERenderTargetAttachment : u32
{
    RTA_COLOR0 = 0,
    RTA_COLOR1,
    RTA_COLOR2,
    RTA_COLOR3,
    RTA_DEPTH = 4,
    RTA_DEPTH_STENCIL = 5,
    RTA_NONE = 6,
    RTA_COUNT = 6,
};

// An off-screen frame buffer with up to four colour attachments and a depth or depth-stencil one.
class RenderTarget
{
    ZORBEL_RTTI_ROOT(RenderTarget)

public:
    virtual ~RenderTarget() = default;

    virtual u32 getWidth() const = 0;
    virtual u32 getHeight() const = 0;
    // Declares an attachment the target creates itself when it is built.
    virtual bool addSurface(ERenderTargetAttachment attachment, EPixelFormat format, ERenderTargetType type,
                            u32 mipCount, u32 sampleCount) = 0;
    // Attaches a texture owned by the caller.
    virtual bool addSurface(ERenderTargetAttachment attachment, Texture* texture) = 0;
    virtual bool removeSurface(ERenderTargetAttachment attachment) = 0;
    virtual bool resolveMultisample() = 0;
    virtual Texture* getTexture(ERenderTargetAttachment attachment) const = 0;
    virtual bool setCurrentTarget(ERenderTargetAttachment attachment, ETextureTarget target) = 0;
    virtual bool resize(u32 width, u32 height) = 0;
    // Builds the frame buffer when needed; false when it cannot be built or is incomplete.
    virtual bool bind() = 0;
    virtual void unbind() = 0;
    virtual void invalidate() = 0;
    virtual void setViewport() const = 0;
    virtual void generateMipmaps() = 0;
    virtual ETextureTarget getCurrentTarget(ERenderTargetAttachment attachment) = 0;
    virtual bool setCurrentMipLevel(u32 level) = 0;
    virtual u32 getMaxMipLevel() = 0;
    virtual EPixelFormat getSurfaceFormat(ERenderTargetAttachment attachment) = 0;
    virtual ERenderTargetType getSurfaceType(ERenderTargetAttachment attachment) = 0;
    virtual bool rebuild() = 0;
};
} // namespace ZORBEL
