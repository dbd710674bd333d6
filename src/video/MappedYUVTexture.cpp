/*
 * Uploads decoded NV12 frames into a pair of OpenGL ES textures and binds them for drawing.
 * YUVTextureCache owns the luma and chroma textures and remakes them only when the frame size
 * changes. MappedYUVTexture takes a frame, asks the cache to upload it, and keeps the image and
 * the cache's texture names so that Bind can put luma on unit 0 and chroma on unit 1. Every GL
 * call here needs the context that made the textures to be current.
 */
#include "video/MappedYUVTexture.h"

#include "core/Log.h"
#include "video/VideoImage.h"

#include <GLES3/gl3.h>

using namespace ZORBEL;

namespace
{
// A texture of one plane, linear and clamped (the settings Bind applies again per draw).
GLuint makePlaneTexture(GLenum format, u32 width, u32 height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Allocates storage only, with null data; upload fills it with glTexSubImage2D, so frames of
    // the same size reuse it.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, format, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

void bindPlane(GLenum unit, GLuint texture)
{
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}
} // namespace

YUVTextureCache::~YUVTextureCache()
{
    deleteTextures();
}

void YUVTextureCache::deleteTextures()
{
    const GLuint textures[2] = {m_luma, m_chroma};
    // Skipped when both are 0, that is, before the first upload or after a delete; GL itself
    // ignores a 0 name in the pair.
    if (m_luma != 0 || m_chroma != 0)
        glDeleteTextures(2, textures);
    m_luma = m_chroma = 0;
    m_width = m_height = 0;
}

bool YUVTextureCache::upload(const VideoImage& image)
{
    if (!image.luma || !image.chroma || image.width == 0 || image.height == 0)
        return false;
    // Drains errors left by earlier GL calls, so the check after the upload reports only this
    // upload's.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    if (m_luma == 0 || image.width != m_width || image.height != m_height)
    {
        deleteTextures();
        m_luma = makePlaneTexture(GL_LUMINANCE, image.width, image.height);
        // The chroma plane is half size rounded up, so a 1919 x 1079 frame gets a 960 x 540 chroma
        // texture of two-byte U, V texels.
        m_chroma = makePlaneTexture(GL_LUMINANCE_ALPHA, image.getChromaWidth(), image.getChromaHeight());
        m_width = image.width;
        m_height = image.height;
    }
    GLint alignment = 4;
    // The caller's unpack alignment is saved here and restored after both uploads.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed without padding, whatever the width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, m_luma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.width),
                    static_cast<GLsizei>(image.height), GL_LUMINANCE, GL_UNSIGNED_BYTE, image.luma.get());
    glBindTexture(GL_TEXTURE_2D, m_chroma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.getChromaWidth()),
                    static_cast<GLsizei>(image.getChromaHeight()), GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                    image.chroma.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        Log::error("Error at CVOpenGLESTextureCacheCreateTextureFromImage %d", static_cast<int>(error));
        // Dropping the textures makes the next upload make them anew.
        deleteTextures();
        return false;
    }
    return true;
}

MappedYUVTexture::~MappedYUVTexture()
{
    ReleaseTextures();
}

bool MappedYUVTexture::Map(std::unique_ptr<VideoImage> image, YUVTextureCache* cache)
{
    if (!image || !cache)
        return false;
    // Released first, so that a failed upload leaves nothing held.
    ReleaseTextures();
    if (!cache->upload(*image))
        return false;
    m_image = std::move(image);
    m_luma = cache->getLumaTexture();
    m_chroma = cache->getChromaTexture();
    return true;
}

bool MappedYUVTexture::Bind()
{
    if (m_luma == 0 || m_chroma == 0)
        return false;
    bindPlane(GL_TEXTURE0, m_luma);
    bindPlane(GL_TEXTURE1, m_chroma);
    glActiveTexture(GL_TEXTURE0);
    return true;
}

void MappedYUVTexture::ReleaseTextures()
{
    m_image.reset();
    m_luma = 0;
    m_chroma = 0;
}
