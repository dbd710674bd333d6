#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <memory>

struct VideoImage;

// The two textures a movie is drawn from, made on the main context at the first upload and kept
// while the frame size stays the same: luma (GL_LUMINANCE) and chroma (GL_LUMINANCE_ALPHA, U in
// the colour channels and V in alpha).
class YUVTextureCache : public ZORBEL::NonCopyable
{
public:
    YUVTextureCache() = default;
    // Deletes the textures; the context that made them must be current.
    ~YUVTextureCache();

    // Uploads image's planes, (re)making the textures when its size changed. False on a GL error.
    bool upload(const VideoImage& image);
    // Nothing is held beyond the two textures, so there is nothing to flush.
    void flush() {}

    ZORBEL::u32 getLumaTexture() const { return m_luma; }
    ZORBEL::u32 getChromaTexture() const { return m_chroma; }

private:
    void deleteTextures();

    ZORBEL::u32 m_luma = 0;
    ZORBEL::u32 m_chroma = 0;
    ZORBEL::u32 m_width = 0;
    ZORBEL::u32 m_height = 0;
};

// The frame on show: the image last mapped and the cache's textures holding its planes.
class MappedYUVTexture : public ZORBEL::NonCopyable
{
public:
    MappedYUVTexture() = default;
    ~MappedYUVTexture();

    // Takes image and uploads it through cache; false (and nothing held) when either is null or
    // the upload fails.
    bool Map(std::unique_ptr<VideoImage> image, YUVTextureCache* cache);
    // Luma on texture unit 0, chroma on unit 1, linear and clamped; false unless both exist.
    bool Bind();
    void ReleaseTextures();

    ZORBEL::u32 GetLumaTexture() const { return m_luma; }
    ZORBEL::u32 GetChromaTexture() const { return m_chroma; }
    const VideoImage* GetImage() const { return m_image.get(); }

private:
    std::unique_ptr<VideoImage> m_image;
    ZORBEL::u32 m_luma = 0;   // the cache's texture; not owned
    ZORBEL::u32 m_chroma = 0; // the cache's texture; not owned
};
