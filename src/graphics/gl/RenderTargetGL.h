/*
 * Declares the OpenGL render target. Its state is one Attachment slot per ERenderTargetAttachment
 * value, held in m_attachments. Each slot records the declared surface's format, type, mip and
 * sample counts, the GL format enums and the texture it uses. addSurface, removeSurface and
 * setCurrentTarget edit these slots. The private attachAll and attach put the slots into the frame
 * buffer named by m_frameBuffer, and both take a detach flag.
 */
#pragma once

#include "graphics/RenderTarget.h"
#include "graphics/gl/GLHeaders.h"

namespace ZORBEL
{
class RenderDeviceGL;

// A frame-buffer object whose attachments are built on first bind from the declared surfaces.
class RenderTargetGL : public RenderTarget
{
    ZORBEL_RTTI(RenderTargetGL, RenderTarget)

public:
    // The description of one attachment point. m_attachments holds one of these per
    // ERenderTargetAttachment value, starting disabled with no texture.
    struct Attachment
    {
        EPixelFormat format = PF_INVALID;
        ERenderTargetType type = RTT_TEXTURE_2D;
        ETextureTarget currentTarget = TTG_2D;
        // Together with texture, this records whether the slot's texture came from a declared
        // surface or was passed in by the caller.
        bool owned = false;
        Texture* texture = nullptr;
        u32 currentMipLevel = 0;
        u32 mipCount = 1;
        u32 sampleCount = 1;
        bool enabled = false;
        // The GL object name for this slot's surface; 0 until one exists.
        u32 name = 0;
        // GL format, internal format and component type for the slot's pixel format, kept so the
        // surface can be specified again with the same parameters.
        GLenum apiFormat = 0;
        GLenum apiInternalFormat = 0;
        GLenum apiType = 0;
    };

    explicit RenderTargetGL(RenderDeviceGL* device);
    RenderTargetGL(RenderDeviceGL* device, u32 width, u32 height);
    ~RenderTargetGL() override;

    // Copying is disabled, so only one object holds each frame-buffer name and its attachment
    // textures.
    RenderTargetGL(const RenderTargetGL&) = delete;
    RenderTargetGL& operator=(const RenderTargetGL&) = delete;

    u32 getWidth() const override { return m_width; }
    u32 getHeight() const override { return m_height; }
    bool addSurface(ERenderTargetAttachment attachment, EPixelFormat format, ERenderTargetType type,
                    u32 mipCount, u32 sampleCount) override;
    bool addSurface(ERenderTargetAttachment attachment, Texture* texture) override;
    bool removeSurface(ERenderTargetAttachment attachment) override;
    // This target never reports a resolve; it always returns false.
    bool resolveMultisample() override { return false; }
    Texture* getTexture(ERenderTargetAttachment attachment) const override;
    bool setCurrentTarget(ERenderTargetAttachment attachment, ETextureTarget target) override;
    bool resize(u32 width, u32 height) override;
    bool bind() override;
    void unbind() override;
    void invalidate() override;
    void setViewport() const override;
    void generateMipmaps() override;
    ETextureTarget getCurrentTarget(ERenderTargetAttachment attachment) override;
    bool setCurrentMipLevel(u32 level) override;
    u32 getMaxMipLevel() override;
    EPixelFormat getSurfaceFormat(ERenderTargetAttachment attachment) override;
    ERenderTargetType getSurfaceType(ERenderTargetAttachment attachment) override;
    bool rebuild() override;

    u32 getFrameBuffer() const { return m_frameBuffer; }
    // Indexes m_attachments directly with no range check, so the attachment must be below
    // RTA_COUNT.
    const Attachment& getAttachment(ERenderTargetAttachment attachment) const
    {
        return m_attachments[attachment];
    }

private:
    void attachAll(bool detach);
    void attach(u32 index, bool detach);

    // Indexed by the ERenderTargetAttachment value, with RTA_COUNT entries.
    Attachment m_attachments[RTA_COUNT];
    u32 m_frameBuffer = 0;
    u32 m_width = 0;
    u32 m_height = 0;
    // The size the attachments were last built at, kept apart from m_width and m_height.
    u32 m_buildWidth = 0;
    u32 m_buildHeight = 0;
    RenderDeviceGL* m_device;
    // RTA_NONE until a target is chosen for an attachment.
    ERenderTargetAttachment m_current = RTA_NONE;
    bool m_attachmentsChanged = false;
};
} // namespace ZORBEL
