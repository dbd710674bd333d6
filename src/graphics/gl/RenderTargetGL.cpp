/*
 * Manages a frame buffer whose attachments are either described (format, type, mip and sample
 * counts) or supplied from outside as existing textures. Describing or replacing an attachment, or
 * resizing, tears down the frame buffer and every object the target created, through invalidate.
 * The next bind() then calls rebuild(), which settles the size, creates the described textures or
 * render buffers, attaches everything and checks completeness. Changing a cube face or mip level
 * only flags a re-attach, which bind() performs without rebuilding.
 */
#include "graphics/gl/RenderTargetGL.h"

#include "core/Log.h"
#include "graphics/Surface.h"
#include "graphics/gl/RenderBufferGL.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "graphics/gl/Texture2DGL.h"
#include "graphics/gl/TextureCubeMapGL.h"

namespace ZORBEL
{
namespace
{
// Guards every index into m_attachments.
bool isValidAttachment(ERenderTargetAttachment a)
{
    return a < RTA_COUNT;
}

// Any other texture type gives 0, which leaves the attachment point empty when attached.
u32 apiName(const Texture* texture)
{
    switch (texture->getType())
    {
    case TT_2D:
        return static_cast<const Texture2DGL*>(texture)->id();
    case TT_CUBEMAP:
        return static_cast<const TextureCubeMapGL*>(texture)->id();
    case TT_RENDERBUFFER:
        return static_cast<const RenderBufferGL*>(texture)->id();
    default:
        return 0;
    }
}
} // namespace

// Leaves the size at 0, so rebuild() takes it from the first outside texture.
RenderTargetGL::RenderTargetGL(RenderDeviceGL* device) : m_device(device) {}

RenderTargetGL::RenderTargetGL(RenderDeviceGL* device, u32 width, u32 height)
    : m_width(width), m_height(height), m_device(device)
{
}

// Destroys only the objects the target created; outside textures are left alone.
RenderTargetGL::~RenderTargetGL()
{
    invalidate();
}

// Records the description only; the object is created by the next rebuild(). Zero mip or sample
// counts are stored as 1.
bool RenderTargetGL::addSurface(ERenderTargetAttachment a, EPixelFormat format, ERenderTargetType type,
                                u32 mipCount, u32 sampleCount)
{
    if (!isValidAttachment(a) || type < RTT_TEXTURE_2D || type > RTT_RENDERBUFFER)
        return false;
    // Must run before the slot is reset, otherwise a texture this slot owned would be dropped
    // without being destroyed.
    invalidate();
    Attachment& at = m_attachments[a];
    at = Attachment();
    at.enabled = true;
    at.format = format;
    at.type = type;
    at.mipCount = mipCount ? mipCount : 1;
    at.sampleCount = sampleCount ? sampleCount : 1;
    at.currentTarget = type == RTT_TEXTURE_CUBE ? TTG_CUBE_POSITIVE_X : TTG_2D;
    return true;
}

// Marked as not owned, so invalidate() never destroys the caller's texture. Its size is checked
// against the target's only in rebuild().
bool RenderTargetGL::addSurface(ERenderTargetAttachment a, Texture* texture)
{
    if (!isValidAttachment(a) || !texture)
        return false;
    invalidate();
    Attachment& at = m_attachments[a];
    at = Attachment();
    at.enabled = true;
    at.owned = false;
    at.format = texture->getPixelFormat();
    at.type = RTT_EXTERNAL;
    at.texture = texture;
    at.name = apiName(texture);
    at.currentTarget = texture->getType() == TT_CUBEMAP ? TTG_CUBE_POSITIVE_X : TTG_2D;
    at.mipCount = texture->getMipCount();
    at.sampleCount = texture->getSampleCount();
    return true;
}

bool RenderTargetGL::removeSurface(ERenderTargetAttachment a)
{
    if (!isValidAttachment(a))
        return false;
    invalidate();
    m_attachments[a].enabled = false;
    return true;
}

Texture* RenderTargetGL::getTexture(ERenderTargetAttachment a) const
{
    return isValidAttachment(a) ? m_attachments[a].texture : nullptr;
}

ETextureTarget RenderTargetGL::getCurrentTarget(ERenderTargetAttachment a)
{
    return isValidAttachment(a) ? m_attachments[a].currentTarget : TTG_2D;
}

EPixelFormat RenderTargetGL::getSurfaceFormat(ERenderTargetAttachment a)
{
    return isValidAttachment(a) ? m_attachments[a].format : PF_INVALID;
}

ERenderTargetType RenderTargetGL::getSurfaceType(ERenderTargetAttachment a)
{
    return isValidAttachment(a) ? m_attachments[a].type : RTT_EXTERNAL;
}

// A 2D target is accepted only for a non-cube attachment, and a face only for a cube attachment up
// to TTG_CUBE_NEGATIVE_Z. For example, TTG_2D on a cube attachment is refused. On success the next
// bind() re-attaches without rebuilding.
bool RenderTargetGL::setCurrentTarget(ERenderTargetAttachment a, ETextureTarget target)
{
    if (!isValidAttachment(a))
        return false;
    Attachment& at = m_attachments[a];
    const bool isCube = at.type == RTT_TEXTURE_CUBE || (at.texture && at.texture->getType() == TT_CUBEMAP);
    if (target == TTG_2D ? isCube : (!isCube || target > TTG_CUBE_NEGATIVE_Z))
        return false;
    at.currentTarget = target;
    m_current = a;
    m_attachmentsChanged = true;
    return true;
}

// Refused while any enabled outside texture is attached, since its size cannot follow. An
// unchanged size keeps the built frame buffer.
bool RenderTargetGL::resize(u32 width, u32 height)
{
    for (const Attachment& at : m_attachments)
    {
        if (at.enabled && at.texture && !at.owned)
            return false;
    }
    if (width != m_width || height != m_height)
    {
        m_width = width;
        m_height = height;
        invalidate();
    }
    return true;
}

void RenderTargetGL::setViewport() const
{
    m_device->setViewport({0, 0, m_width, m_height});
}

void RenderTargetGL::generateMipmaps()
{
    for (Attachment& at : m_attachments)
    {
        if (at.enabled && at.texture)
            at.texture->generateMipmaps();
    }
}

// Moves only the attachments that have the level. For level 2, an attachment with mipCount 1 stays
// where it was while one with 4 moves. Returns whether any attachment moved.
bool RenderTargetGL::setCurrentMipLevel(u32 level)
{
    bool any = false;
    for (Attachment& at : m_attachments)
    {
        if (at.enabled && at.mipCount > level)
        {
            at.currentMipLevel = level;
            any = true;
        }
    }
    m_attachmentsChanged = m_attachmentsChanged || any;
    return any;
}

// Returns a count, not an index: 4 means levels 0 to 3 are available.
u32 RenderTargetGL::getMaxMipLevel()
{
    u32 most = 0;
    for (const Attachment& at : m_attachments)
    {
        if (at.enabled && at.mipCount > most)
            most = at.mipCount;
    }
    return most;
}

bool RenderTargetGL::bind()
{
    // Builds lazily on first use or after any invalidation.
    if (!m_frameBuffer && !rebuild())
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
    if (m_attachmentsChanged)
    {
        attachAll(false);
        m_attachmentsChanged = false;
    }
    // Lists the enabled colour attachments in slot order; when none is enabled, count is 0.
    GLenum buffers[4];
    GLsizei count = 0;
    for (u32 i = RTA_COLOR0; i <= RTA_COLOR3; ++i)
    {
        if (m_attachments[i].enabled)
            buffers[count++] = GL_COLOR_ATTACHMENT0 + i;
    }
    glDrawBuffers(count, buffers);
    return true;
}

void RenderTargetGL::unbind()
{
    if (m_frameBuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
}

void RenderTargetGL::attach(u32 index, bool detach)
{
    const Attachment& at = m_attachments[index];
    if (!at.enabled || !at.texture)
        return;
    // Passing name 0 clears the attachment point, which is how invalidate() detaches.
    const u32 name = detach ? 0 : at.name;
    const ETextureType objectType = at.texture->getType();
    const GLint level = GLint(at.currentMipLevel);

    GLenum point = GL_COLOR_ATTACHMENT0 + index;
    if (index == RTA_DEPTH)
        point = GL_DEPTH_ATTACHMENT;
    else if (index == RTA_DEPTH_STENCIL)
        point = GL_DEPTH_STENCIL_ATTACHMENT;

    // Outside objects are attached only as colour: an outside depth surface is recorded (its
    // texture and size) but the frame buffer keeps no depth from it.
    if (at.type == RTT_EXTERNAL && index >= RTA_DEPTH)
        return;
    // Render buffers take no level, and cube maps attach the selected face. A 2D depth-stencil
    // texture is always attached at level 0.
    if (objectType == TT_RENDERBUFFER)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, name);
    else if (objectType == TT_CUBEMAP)
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, TextureCubeMapGL::faceTarget(at.currentTarget), name,
                               level);
    else if (objectType == TT_2D)
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, name,
                               index == RTA_DEPTH_STENCIL ? 0 : level);
}

void RenderTargetGL::attachAll(bool detach)
{
    for (u32 i = 0; i < RTA_COUNT; ++i)
        attach(i, detach);
}

// The first pass settles the size and API formats, and the second creates the described objects.
// Fails without a context, without any size, on an outside texture of another size, on a described
// cube attachment, or on an incomplete frame buffer.
bool RenderTargetGL::rebuild()
{
    if (!m_device->hasContext())
        return false;
    invalidate();
    m_buildWidth = m_width;
    m_buildHeight = m_height;

    for (Attachment& at : m_attachments)
    {
        if (!at.enabled)
            continue;
        if (at.texture)
        {
            // Example: a 0x0 target whose first outside texture is 512x256 becomes 512x256, and a
            // later 256x256 outside texture then fails the check.
            if (m_buildWidth && m_buildHeight)
            {
                if (at.texture->getWidth() != m_buildWidth || at.texture->getHeight() != m_buildHeight)
                    return false;
            }
            else
            {
                // A target without a size takes it from its outside texture.
                m_buildWidth = m_width = at.texture->getWidth();
                m_buildHeight = m_height = at.texture->getHeight();
            }
        }
        // A format the device table lacks keeps the API fields as addSurface reset them.
        if (const TextureFormatRow* row = m_device->findFormat(at.format))
        {
            at.apiFormat = row->format;
            at.apiInternalFormat = row->internalFormat;
            at.apiType = row->type;
        }
    }
    if (!m_buildWidth || !m_buildHeight)
        return false;

    for (Attachment& at : m_attachments)
    {
        if (!at.enabled || at.texture)
            continue;
        // A cube-map attachment must come from outside: the target cannot make one.
        if (at.type == RTT_TEXTURE_CUBE)
        {
            invalidate();
            return false;
        }
        const ETextureType textureType = at.type == RTT_RENDERBUFFER ? TT_RENDERBUFFER : TT_2D;
        // A surface with no pixel data, used only to size and format the new object.
        Surface surface(m_buildWidth, m_buildHeight, 0, at.format, textureType, at.mipCount, at.sampleCount,
                        nullptr, 0);
        Texture* object = textureType == TT_2D ? m_device->createTexture(surface)
                                               : static_cast<Texture*>(m_device->createRenderBuffer(surface));
        // invalidate() also frees the objects created earlier in this loop.
        if (!object)
        {
            invalidate();
            return false;
        }
        at.texture = object;
        at.owned = true;
        at.name = apiName(object);
    }

    GLuint frameBuffer = 0;
    glGenFramebuffers(1, &frameBuffer);
    m_frameBuffer = frameBuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
    attachAll(false);
    // Completeness is checked while bound, and the default frame buffer is restored before the
    // result is acted on.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
    m_attachmentsChanged = false;
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        Log::warning("RenderTarget: frame buffer %ux%u incomplete (0x%04x)", m_buildWidth, m_buildHeight,
                     unsigned(status));
        // Tears everything down so the next bind() tries the whole build again.
        invalidate();
        return false;
    }
    return true;
}

// Detaches before deleting so the frame buffer holds no references to objects about to be
// destroyed. With nothing built and nothing owned, the call does nothing.
void RenderTargetGL::invalidate()
{
    if (m_frameBuffer)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_frameBuffer);
        attachAll(true);
        glBindFramebuffer(GL_FRAMEBUFFER, RenderDevice::m_defaultFrameBuffer);
        GLuint name = m_frameBuffer;
        glDeleteFramebuffers(1, &name);
        m_frameBuffer = 0;
    }
    for (Attachment& at : m_attachments)
    {
        if (!at.enabled || !at.owned || !at.texture)
            continue;
        if (at.texture->getType() == TT_RENDERBUFFER)
            m_device->destroyRenderBuffer(static_cast<RenderBuffer*>(at.texture));
        else
            m_device->destroyTexture(at.texture);
        at.texture = nullptr;
        at.name = 0;
        at.owned = false;
    }
}
} // namespace ZORBEL
