/*
 * Wraps a GL 2D array texture created through a device. The device deletes the name when the
 * object is destroyed. update uploads one mip level of one layer, restores the bindings and
 * pixel-store state it touched, and then tells the device the 2D array binding changed.
 */
#include "graphics/gl/Texture2DArrayGL.h"

#include "graphics/gl/RenderDeviceGL.h"

namespace ZORBEL
{
Texture2DArrayGL::Texture2DArrayGL(u32 name, EPixelFormat format, u32 width, u32 height, u32 layers,
                                   u32 mipCount, u32 sampleCount, u32 size, RenderDeviceGL* device)
    : m_name(name), m_format(format), m_width(width), m_height(height), m_layers(layers),
      m_mipCount(mipCount), m_sampleCount(sampleCount), m_size(size), m_device(device)
{
}

Texture2DArrayGL::~Texture2DArrayGL()
{
    destroy();
}

void Texture2DArrayGL::destroy()
{
    // Name 0 means nothing to delete, so destroy can run again, as it does from the destructor.
    if (m_name)
        m_device->deleteTextures(1, &m_name);
    m_name = 0;
}

void Texture2DArrayGL::update(const void* data, int level, u32 layer)
{
    const TextureFormatRow* row = m_device->findFormat(m_format);
    // Nothing happens unless the texture exists and its format is in the device table. The level
    // must lie in 0 to 31, since a u32 shift by 32 or more is undefined, and the layer must be
    // below m_layers.
    if (!m_name || !row || level < 0 || level >= 32 || layer >= m_layers)
        return;
    // Each level halves the size, down to at least 1. Width 100 at level 3 gives 12, and at level
    // 7 the shift gives 0, so 1 is used.
    const u32 w = (m_width >> level) ? (m_width >> level) : 1;
    const u32 h = (m_height >> level) ? (m_height >> level) : 1;
    glBindTexture(GL_TEXTURE_2D_ARRAY, m_name);
    // An alignment of 1 reads rows whose byte length is not a multiple of 4 without padding. The
    // value is then set back to 4, GL's default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, GLint(layer), GLsizei(w), GLsizei(h), 1, row->format,
                    row->type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    // The bind and unbind here change the GL_TEXTURE_2D_ARRAY binding outside the state cache, so
    // the device is told afterwards.
    m_device->textureBindingChanged(GL_TEXTURE_2D_ARRAY);
}
} // namespace ZORBEL
