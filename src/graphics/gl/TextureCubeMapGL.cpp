/*
 * Wraps one GL_TEXTURE_CUBE_MAP name whose faces are uploaded one at a time. Each update turns the
 * engine face into a GL face target, binds the cube map, uploads with unpack alignment 1, restores
 * alignment 4 and the 0 binding and then reports the change to the device. The name is released
 * through the device on destroy or destruction.
 */
#include "graphics/gl/TextureCubeMapGL.h"

#include "graphics/gl/RenderDeviceGL.h"

namespace ZORBEL
{
TextureCubeMapGL::TextureCubeMapGL(u32 name, EPixelFormat format, u32 width, u32 height, u32 mipCount,
                                   u32 sampleCount, u32 size, RenderDeviceGL* device)
    : m_name(name), m_format(format), m_width(width), m_height(height), m_mipCount(mipCount),
      m_sampleCount(sampleCount), m_size(size), m_device(device)
{
}

TextureCubeMapGL::~TextureCubeMapGL()
{
    // destroy zeroes m_name, so an earlier destroy leaves nothing to delete here.
    destroy();
}

void TextureCubeMapGL::destroy()
{
    if (m_name)
        m_device->deleteTextures(1, &m_name);
    m_name = 0;
}

GLenum TextureCubeMapGL::faceTarget(ETextureTarget face)
{
    // Any face outside the cube range gives 0, which both updates take as a reason to return
    // without touching GL.
    if (face < TTG_CUBE_POSITIVE_X || face > TTG_CUBE_NEGATIVE_Z)
        return 0;
    // The six GL face enums are consecutive, so the result is GL_TEXTURE_CUBE_MAP_POSITIVE_X
    // offset by face minus one.
    return GL_TEXTURE_CUBE_MAP_POSITIVE_X - 1 + face;
}

void TextureCubeMapGL::update(const void* data, int level, u32 width, u32 height, ETextureTarget face)
{
    const TextureFormatRow* row = m_device->findFormat(m_format);
    const GLenum target = faceTarget(face);
    if (!m_name || !row || !target)
        return;
    glBindTexture(GL_TEXTURE_CUBE_MAP, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The whole face is re-specified at the caller's width and height; storageFormat gives the
    // sized format for the unsized depth rows.
    glTexImage2D(target, level, GLint(TextureFormat::storageFormat(*row)), GLsizei(width), GLsizei(height), 0,
                 row->format, row->type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    m_device->textureBindingChanged(GL_TEXTURE_CUBE_MAP);
}

void TextureCubeMapGL::update(const void* data, int level, int x, int y, int, u32 width, u32 height, u32,
                              ETextureTarget face)
{
    const TextureFormatRow* row = m_device->findFormat(m_format);
    const GLenum target = faceTarget(face);
    if (!m_name || !row || !target)
        return;
    glBindTexture(GL_TEXTURE_CUBE_MAP, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only the x, y, width and height of the region reach GL; the depth offset and size arguments
    // are not read.
    glTexSubImage2D(target, level, x, y, GLsizei(width), GLsizei(height), row->format, row->type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    m_device->textureBindingChanged(GL_TEXTURE_CUBE_MAP);
}
} // namespace ZORBEL
