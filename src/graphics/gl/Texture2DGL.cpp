/*
 * Wraps one GL_TEXTURE_2D name that the render device created; this object gives it back through
 * the device's deleteTextures on destroy or destruction. Uploads and mip generation each bind the
 * texture, call GL, rebind 0 and then report the changed binding to the device, because the bind
 * went around it.
 */
#include "graphics/gl/Texture2DGL.h"

#include "graphics/gl/RenderDeviceGL.h"

namespace ZORBEL
{
Texture2DGL::Texture2DGL(u32 name, EPixelFormat format, u32 width, u32 height, u32 mipCount, u32 sampleCount,
                         u32 size, RenderDeviceGL* device)
    : m_name(name), m_format(format), m_width(width), m_height(height), m_mipCount(mipCount),
      m_sampleCount(sampleCount), m_size(size), m_device(device)
{
}

Texture2DGL::~Texture2DGL()
{
    // destroy sets m_name to 0, so calling it once more here after an earlier destroy does
    // nothing.
    destroy();
}

void Texture2DGL::destroy()
{
    if (m_name)
        m_device->deleteTextures(1, &m_name);
    m_name = 0;
}

void Texture2DGL::generateMipmaps()
{
    // A texture with one level has no chain to build, and a zero name has no storage.
    if (!m_name || m_mipCount == 1)
        return;
    glBindTexture(GL_TEXTURE_2D, m_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_device->textureBindingChanged(GL_TEXTURE_2D);
}

void Texture2DGL::update(const void* data, int level, u32, u32)
{
    const TextureFormatRow* row = m_device->findFormat(m_format);
    // The size is found by shifting a u32 by level, and a shift of 32 or more is undefined in C++,
    // so level is limited to 0..31.
    if (!m_name || !row || level < 0 || level >= 32)
        return;
    // A level is re-specified at its own size, so updating a mip level keeps the chain complete.
    const u32 w = (m_width >> level) ? (m_width >> level) : 1;
    // Example: width 100 at level 3 gives 100 >> 3 = 12; width 4 at level 5 shifts to 0 and is
    // clamped to 1.
    const u32 h = (m_height >> level) ? (m_height >> level) : 1;
    glBindTexture(GL_TEXTURE_2D, m_name);
    if (TextureFormat::isCompressed(row->internalFormat))
    {
        // Level 0 uses the byte size the texture was made with; any other level asks PixelFormat
        // for the size of its own w x h image.
        const u64 bytes = level == 0 ? m_size : PixelFormat::imageSize(w, h, m_format);
        glCompressedTexImage2D(GL_TEXTURE_2D, level, row->internalFormat, GLsizei(w), GLsizei(h), 0,
                               GLsizei(bytes), data);
    }
    else
    {
        // Alignment 1 makes GL read rows tightly packed, so a 5-pixel RGB row is 15 bytes and not
        // padded to 16; 4 is GL's default and is put back after the upload.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, level, GLint(TextureFormat::storageFormat(*row)), GLsizei(w), GLsizei(h),
                     0, row->format, row->type, data);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    m_device->textureBindingChanged(GL_TEXTURE_2D);
}

void Texture2DGL::update(const void* data, int level, int x, int y, u32 width, u32 height, u32 size)
{
    const TextureFormatRow* row = m_device->findFormat(m_format);
    if (!m_name || !row)
        return;
    glBindTexture(GL_TEXTURE_2D, m_name);
    if (TextureFormat::isCompressed(row->internalFormat))
    {
        // Here size is the caller's compressed byte count, passed on as given.
        glCompressedTexSubImage2D(GL_TEXTURE_2D, level, x, y, GLsizei(width), GLsizei(height),
                                  row->internalFormat, GLsizei(size), data);
    }
    else
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, level, x, y, GLsizei(width), GLsizei(height), row->format, row->type,
                        data);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    m_device->textureBindingChanged(GL_TEXTURE_2D);
}
} // namespace ZORBEL
