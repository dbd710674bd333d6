#include "graphics/gl/RenderDeviceGL.h"

#include "graphics/BufferObject.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/Surface.h"
#include "graphics/egl/RenderContextEGL.h"
#include "graphics/gl/RenderBufferGL.h"
#include "graphics/gl/RenderStateGL.h"
#include "graphics/gl/RenderTargetGL.h"
#include "graphics/gl/Texture2DArrayGL.h"
#include "graphics/gl/Texture2DGL.h"
#include "graphics/gl/TextureCubeMapGL.h"

#include <cstring>
#include <new>

namespace ZORBEL
{
namespace
{
// Clears errors left by earlier calls so that the check after an upload sees only its own.
void clearErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

u32 levelDimension(u32 size, u32 level)
{
    return (level < 32 && (size >> level)) ? (size >> level) : 1;
}

// Byte size and offset of a level of the surface's first (or given) face: the recorded size, or
// the size rule when the surface's records carry none (surfaces built in memory).
void levelBytes(const Surface& surface, const TextureFormatRow& row, u32 face, u32 level, u64& offset,
                u64& size)
{
    const ImageDesc* desc = surface.getImageDesc(face, level);
    const u32 w = desc ? desc->width : levelDimension(surface.getWidth(), level);
    const u32 h = desc ? desc->height : levelDimension(surface.getHeight(), level);
    offset = desc ? desc->offset : 0;
    size = desc ? desc->size : 0;
    const bool compressed = TextureFormat::isCompressed(row.internalFormat);
    if (!compressed)
        size = TextureFormat::uploadSize(row, w, h);
    else if (size == 0)
        size = PixelFormat::imageSize(w, h, surface.getPixelFormat());
}

// Whether the data block holds the bytes an upload of that level will read.
bool holds(const Surface& surface, u64 offset, u64 size)
{
    return !surface.getData() || offset + size <= surface.getSize();
}
} // namespace

RenderDeviceGL::RenderDeviceGL() : m_formats(TextureFormat::s_formats, 64) {}

RenderDeviceGL::~RenderDeviceGL()
{
    terminate();
}

bool RenderDeviceGL::onShutdown()
{
    RenderDevice::destroy(this);
    terminate();
    return true;
}

bool RenderDeviceGL::createContext()
{
    m_contexts[CONTEXT_MAIN].reset(ExternalRenderContextEGL::create());
    if (m_contexts[CONTEXT_MAIN])
    {
        m_contexts[CONTEXT_LOAD].reset(m_contexts[CONTEXT_MAIN]->clone(true));
        m_contexts[CONTEXT_UPDATE].reset(m_contexts[CONTEXT_MAIN]->clone(true));
    }
    return true;
}

bool RenderDeviceGL::initialize()
{
    createContext();
    m_hasContext = m_contexts[CONTEXT_MAIN] != nullptr;
    if (m_hasContext)
    {
        captureRenderState(RenderState::DEFAULT);
        m_renderState = RenderState::DEFAULT;
    }
    // Without a context the device still exists (engines without a display run headless), but
    // it makes no API objects.
    return true;
}

void RenderDeviceGL::terminate()
{
    // Managed contexts unbind the calling thread's context when destroyed, so the main thread is
    // left without one, as a terminated device should leave it.
    m_contexts[CONTEXT_UPDATE].reset();
    m_contexts[CONTEXT_LOAD].reset();
    m_contexts[CONTEXT_MAIN].reset();
    m_contexts[CONTEXT_PRESENT].reset();
    m_hasContext = false;
}

void RenderDeviceGL::setClearColor(float r, float g, float b, float a)
{
    m_clearColor = Vector4(r, g, b, a);
    if (m_hasContext)
        glClearColor(r, g, b, a);
}

void RenderDeviceGL::setClearColor(const Vector4& color)
{
    setClearColor(color.x, color.y, color.z, color.w);
}

void RenderDeviceGL::setClearDepth(float depth)
{
    if (m_hasContext)
        glClearDepthf(depth);
}

void RenderDeviceGL::setClearStencil(u32 stencil)
{
    if (m_hasContext)
        glClearStencil(GLint(stencil));
}

void RenderDeviceGL::clear(u32 flags)
{
    GLbitfield bits = 0;
    if (flags & CLEAR_COLOR)
        bits |= GL_COLOR_BUFFER_BIT;
    if (flags & CLEAR_DEPTH)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & CLEAR_STENCIL)
        bits |= GL_STENCIL_BUFFER_BIT;
    if (m_hasContext && bits)
        glClear(bits);
}

void RenderDeviceGL::setViewport(const Viewport& viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    if (m_hasContext)
        glViewport(GLint(viewport.x), GLint(viewport.y), GLsizei(viewport.width), GLsizei(viewport.height));
}

bool RenderDeviceGL::initializeLoadThread()
{
    return m_contexts[CONTEXT_LOAD] && m_contexts[CONTEXT_LOAD]->bind();
}

void RenderDeviceGL::releaseLoadThread()
{
    if (m_contexts[CONTEXT_LOAD] && m_contexts[CONTEXT_LOAD]->isCurrent())
        m_contexts[CONTEXT_LOAD]->unbind();
}

bool RenderDeviceGL::initializeUpdateThread()
{
    return m_contexts[CONTEXT_UPDATE] && m_contexts[CONTEXT_UPDATE]->bind();
}

void RenderDeviceGL::sync()
{
    if (m_hasContext)
        glFinish();
}

void RenderDeviceGL::flush()
{
    if (m_hasContext)
        glFlush();
}

void RenderDeviceGL::renderBegin()
{
    m_mutex.lock();
}

void RenderDeviceGL::renderEnd()
{
    m_mutex.unlock();
}

void RenderDeviceGL::loadBegin()
{
    m_mutex.lock();
    flush();
}

void RenderDeviceGL::loadEnd()
{
    // The worker's commands must be submitted before the main context may use its objects.
    flush();
    m_mutex.unlock();
}

void RenderDeviceGL::captureRenderState(RenderState& out)
{
    if (m_hasContext)
        RenderStateGL::capture(out);
}

Texture* RenderDeviceGL::createTexture(const Surface& surface)
{
    switch (surface.getTextureType())
    {
    case TT_2D:
        return createTexture2D(surface);
    case TT_CUBEMAP:
        return createCubemap(surface);
    case TT_2D_ARRAY:
        return createTextureArray(surface);
    default:
        return nullptr;
    }
}

Texture2DGL* RenderDeviceGL::createTexture2D(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    if (!m_hasContext || !row || !surface.getWidth() || !surface.getHeight())
        return nullptr;
    const bool compressed = TextureFormat::isCompressed(row->internalFormat);
    const u32 mipCount = surface.getMipCount();
    const unsigned char* data = surface.getData();

    // Everything is checked before any API object exists, so a refused surface leaks nothing.
    const u32 uploads = mipCount ? mipCount : 1;
    for (u32 i = 0; i < uploads; ++i)
    {
        u64 offset = 0;
        u64 size = 0;
        levelBytes(surface, *row, 0, i, offset, size);
        if (!holds(surface, offset, size) || size > 0x7FFFFFFFu)
            return nullptr;
    }

    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (u32 i = 0; i < uploads; ++i)
    {
        u64 offset = 0;
        u64 size = 0;
        levelBytes(surface, *row, 0, i, offset, size);
        const u32 w = mipCount ? levelDimension(surface.getWidth(), i) : surface.getWidth();
        const u32 h = mipCount ? levelDimension(surface.getHeight(), i) : surface.getHeight();
        const void* pixels = data ? data + offset : nullptr;
        if (compressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), row->internalFormat, GLsizei(w), GLsizei(h), 0,
                                   GLsizei(size), pixels);
        else
            glTexImage2D(GL_TEXTURE_2D, GLint(i), GLint(TextureFormat::storageFormat(*row)), GLsizei(w),
                         GLsizei(h), 0, row->format, row->type, pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (mipCount == 0)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A format the driver refuses (an absent extension, a table row the API rejects) fails here
    // instead of leaving a texture that samples as black.
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    u64 byteSize = surface.getSize();
    if (compressed && byteSize == 0)
        byteSize = PixelFormat::imageSize(surface.getWidth(), surface.getHeight(), surface.getPixelFormat());
    auto* texture = new (std::nothrow)
        Texture2DGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(), mipCount,
                    surface.getSampleCount(), u32(byteSize), this);
    if (!texture)
        glDeleteTextures(1, &name);
    return texture;
}

TextureCubeMapGL* RenderDeviceGL::createCubemap(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    // A cube map needs all six faces: a file with fewer has no records to read the rest from.
    if (!m_hasContext || !row || surface.getFaceCount() < 6 || !surface.getWidth() || !surface.getHeight())
        return nullptr;
    const bool compressed = TextureFormat::isCompressed(row->internalFormat);
    const u32 mipCount = surface.getMipCount() ? surface.getMipCount() : 1;
    const unsigned char* data = surface.getData();
    for (u32 face = 0; face < 6; ++face)
    {
        for (u32 i = 0; i < mipCount; ++i)
        {
            u64 offset = 0;
            u64 size = 0;
            levelBytes(surface, *row, face, i, offset, size);
            if (!holds(surface, offset, size) || size > 0x7FFFFFFFu)
                return nullptr;
        }
    }

    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER,
                    mipCount >= 2 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (u32 face = 0; face < 6; ++face)
    {
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
        for (u32 i = 0; i < mipCount; ++i)
        {
            u64 offset = 0;
            u64 size = 0;
            levelBytes(surface, *row, face, i, offset, size);
            const u32 w = levelDimension(surface.getWidth(), i);
            const u32 h = levelDimension(surface.getHeight(), i);
            const void* pixels = data ? data + offset : nullptr;
            if (compressed)
                glCompressedTexImage2D(target, GLint(i), row->internalFormat, GLsizei(w), GLsizei(h), 0,
                                       GLsizei(size), pixels);
            else
                glTexImage2D(target, GLint(i), GLint(TextureFormat::storageFormat(*row)), GLsizei(w),
                             GLsizei(h), 0, row->format, row->type, pixels);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    auto* texture = new (std::nothrow)
        TextureCubeMapGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(), mipCount,
                         surface.getSampleCount(), surface.getSize(), this);
    if (!texture)
        glDeleteTextures(1, &name);
    return texture;
}

Texture2DArrayGL* RenderDeviceGL::createTextureArray(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    const u32 layers = surface.getDepth();
    if (!m_hasContext || !row || TextureFormat::isCompressed(row->internalFormat) || !layers ||
        !surface.getWidth() || !surface.getHeight())
        return nullptr;
    const u64 bytes = TextureFormat::uploadSize(*row, surface.getWidth(), surface.getHeight()) * layers;
    if (!holds(surface, 0, bytes) || bytes > 0x7FFFFFFFu)
        return nullptr;

    clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GLint(TextureFormat::storageFormat(*row)),
                 GLsizei(surface.getWidth()), GLsizei(surface.getHeight()), GLsizei(layers), 0, row->format,
                 row->type, surface.getData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    auto* texture = new (std::nothrow)
        Texture2DArrayGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(), layers,
                         surface.getMipCount(), surface.getSampleCount(), surface.getSize(), this);
    if (!texture)
        glDeleteTextures(1, &name);
    return texture;
}

void RenderDeviceGL::updateTexture(Texture* texture, const Surface& surface)
{
    if (!texture || texture->getType() != TT_2D)
        return;
    // The level must be fully present in the surface, or the upload would read past it.
    const TextureFormatRow* row = findFormat(texture->getPixelFormat());
    if (!row || !surface.getData())
        return;
    const u64 needed = TextureFormat::isCompressed(row->internalFormat)
                           ? texture->getSize()
                           : TextureFormat::uploadSize(*row, texture->getWidth(), texture->getHeight());
    if (needed > surface.getSize())
        return;
    static_cast<Texture2D*>(texture)->update(surface.getData(), 0, texture->getWidth(), texture->getHeight());
}

void RenderDeviceGL::updateTexture(Texture* texture, const void* data, u32 size, int level, int x, int y,
                                   u32 width, u32 height)
{
    if (!texture || texture->getType() != TT_2D)
        return;
    static_cast<Texture2D*>(texture)->update(data, level, x, y, width, height, size);
}

void RenderDeviceGL::destroyTexture(Texture* texture)
{
    if (!texture)
        return;
    texture->destroy();
    delete texture;
}

RenderBuffer* RenderDeviceGL::createRenderBuffer(const Surface& surface)
{
    const TextureFormatRow* row = findFormat(surface.getPixelFormat());
    if (!m_hasContext || !row || !surface.getWidth() || !surface.getHeight())
        return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, TextureFormat::storageFormat(*row), GLsizei(surface.getWidth()),
                          GLsizei(surface.getHeight()));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteRenderbuffers(1, &name);
        return nullptr;
    }
    auto* buffer = new (std::nothrow)
        RenderBufferGL(name, surface.getPixelFormat(), surface.getWidth(), surface.getHeight(),
                       surface.getSampleCount(), surface.getSize(), this);
    if (!buffer)
        glDeleteRenderbuffers(1, &name);
    return buffer;
}

void RenderDeviceGL::destroyRenderBuffer(RenderBuffer* buffer)
{
    if (!buffer)
        return;
    buffer->destroy();
    delete buffer;
}

RenderTarget* RenderDeviceGL::createRenderTarget(u32 width, u32 height)
{
    return new (std::nothrow) RenderTargetGL(this, width, height);
}

RenderTarget* RenderDeviceGL::createRenderTarget()
{
    return new (std::nothrow) RenderTargetGL(this);
}

void RenderDeviceGL::destroyRenderTarget(RenderTarget* target)
{
    if (!target)
        return;
    target->invalidate();
    delete target;
}

VertexBuffer* RenderDeviceGL::createVertexBuffer(const void* data, u32 stride, u32 count)
{
    const u64 bytes = u64(stride) * count;
    if (!m_hasContext || bytes > 0x7FFFFFFFu)
        return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) VertexBuffer(name, stride, count);
    if (!buffer)
        glDeleteBuffers(1, &name);
    return buffer;
}

IndexBuffer* RenderDeviceGL::createIndexBuffer(const void* data, u32 indexSize, u32 count)
{
    const u64 bytes = u64(indexSize) * count;
    if (!m_hasContext || (indexSize != 2 && indexSize != 4) || bytes > 0x7FFFFFFFu)
        return nullptr;
    clearErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) IndexBuffer(name, indexSize, count);
    if (!buffer)
        glDeleteBuffers(1, &name);
    return buffer;
}

bool RenderDeviceGL::bindBuffer(GLenum target, const BufferObject* buffer, u32 offset, u32 size,
                                const void* data)
{
    // Writes past the end would be refused by the API only after the fact; refuse them here.
    if (!buffer || !data || u64(offset) + size > buffer->getByteSize())
        return false;
    glBindBuffer(target, buffer->id());
    glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), data);
    glBindBuffer(target, 0);
    return true;
}

bool RenderDeviceGL::updateVertexBuffer(VertexBuffer* buffer, u32 offset, u32 size, const void* data)
{
    return bindBuffer(GL_ARRAY_BUFFER, buffer, offset, size, data);
}

bool RenderDeviceGL::updateIndexBuffer(IndexBuffer* buffer, u32 offset, u32 size, const void* data)
{
    return bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer, offset, size, data);
}

void RenderDeviceGL::destroyVertexBuffer(VertexBuffer* buffer)
{
    if (!buffer)
        return;
    GLuint name = buffer->id();
    if (m_hasContext)
        glDeleteBuffers(1, &name);
    delete buffer;
}

void RenderDeviceGL::destroyIndexBuffer(IndexBuffer* buffer)
{
    if (!buffer)
        return;
    GLuint name = buffer->id();
    if (m_hasContext)
        glDeleteBuffers(1, &name);
    delete buffer;
}

Font* RenderDeviceGL::createFont(FontMap* map)
{
    if (!map)
        return nullptr;
    const FontMap::Bitmap& bitmap = map->getBitmap();
    // The texture is RGBA8: only a 32-bit bitmap with all its bytes present is uploaded.
    if (bitmap.bitsPerPixel != 32 || u64(bitmap.width) * bitmap.height * 4 != bitmap.pixels.size())
        return nullptr;
    Surface surface(bitmap.width, bitmap.height, 1, PF_RGBA8, TT_2D, 1, 1,
                    const_cast<unsigned char*>(bitmap.pixels.data()), bitmap.pixels.size());
    Texture* texture = createTexture(surface);
    if (!texture)
        return nullptr;
    auto* font = new (std::nothrow) Font(map, texture);
    if (!font)
        destroyTexture(texture);
    return font;
}

void RenderDeviceGL::destroyFont(Font* font)
{
    if (!font)
        return;
    destroyTexture(font->getTexture());
    delete font;
}

void RenderDeviceGL::deleteTextures(u32 count, const u32* names)
{
    if (m_hasContext)
        glDeleteTextures(GLsizei(count), names);
}

void RenderDeviceGL::deleteRenderbuffers(u32 count, const u32* names)
{
    if (m_hasContext)
        glDeleteRenderbuffers(GLsizei(count), names);
}

bool RenderDeviceGL::isExtensionSupported(const char* name) const
{
    if (!m_hasContext || !name || !*name)
        return false;
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* hit = std::strstr(list, name); hit; hit = std::strstr(hit + 1, name))
    {
        if (hit[length] == ' ' || hit[length] == '\0')
            return true;
    }
    return false;
}

bool RenderDeviceGL::isFormatSupported(EPixelFormat format) const
{
    const TextureFormatRow* row = findFormat(format);
    if (!m_hasContext || !row)
        return false;
    switch (format)
    {
    case PF_ETC1:
        return isExtensionSupported("GL_OES_compressed_ETC1_RGB8_texture");
    case PF_ATC_RGB:
    case PF_ATC_RGBA_EXPLICIT:
    case PF_ATC_RGBA_INTERPOLATED:
        return isExtensionSupported("GL_AMD_compressed_ATC_texture") ||
               isExtensionSupported("GL_ATI_texture_compression_atitc");
    case PF_DXT3:
        return isExtensionSupported("GL_EXT_texture_compression_s3tc") ||
               isExtensionSupported("GL_ANGLE_texture_compression_dxt3");
    case PF_DXT5:
        return isExtensionSupported("GL_EXT_texture_compression_s3tc") ||
               isExtensionSupported("GL_ANGLE_texture_compression_dxt5");
    case PF_YUV420_RGB:
        // Its row pairs an RGB8 store with RGBA data, which ES 3 refuses; video frames of that
        // format are converted before they reach a texture.
        return false;
    default:
        // ETC2 and every uncompressed row are core OpenGL ES 3.
        return true;
    }
}
} // namespace ZORBEL
