#pragma once

#include "core/Types.h"
#include "graphics/PixelFormat.h"

namespace ZORBEL
{
enum ETextureType : u32
{
    TT_NONE = 0,
    TT_2D = 1,
    TT_CUBEMAP = 3,
    TT_RENDERBUFFER = 4,
    TT_2D_ARRAY = 6,
};

// 0 the 2D target; 1 to 6 the cube faces +X, -X, +Y, -Y, +Z, -Z.
enum ETextureTarget : u32
{
    TTG_2D = 0,
    TTG_CUBE_POSITIVE_X = 1,
    TTG_CUBE_NEGATIVE_X,
    TTG_CUBE_POSITIVE_Y,
    TTG_CUBE_NEGATIVE_Y,
    TTG_CUBE_POSITIVE_Z,
    TTG_CUBE_NEGATIVE_Z,
};

// A device image: created and destroyed only through the render device.
class Texture
{
public:
    virtual ~Texture() = default;
    // Releases the API object (the C++ object stays until the device deletes it).
    virtual void destroy() = 0;
    virtual EPixelFormat getPixelFormat() const = 0;
    virtual u32 getWidth() const = 0;
    virtual u32 getHeight() const = 0;
    virtual u32 getDepth() const = 0;
    virtual u32 getSize() const = 0;
    virtual u32 getMipCount() const = 0;
    virtual u32 getSampleCount() const = 0;
    virtual void generateMipmaps() = 0;
    virtual ETextureType getType() const = 0;
};

class Texture2D : public Texture
{
public:
    // Re-specifies a whole level at the texture's size.
    virtual void update(const void* data, int level, u32 width, u32 height) = 0;
    // Replaces a region of a level; size is the byte count of compressed data.
    virtual void update(const void* data, int level, int x, int y, u32 width, u32 height, u32 size) = 0;
};

class TextureCubeMap : public Texture
{
public:
    virtual void update(const void* data, int level, u32 width, u32 height, ETextureTarget face) = 0;
    virtual void update(const void* data, int level, int x, int y, int z, u32 width, u32 height, u32 size,
                        ETextureTarget face) = 0;
};

class Texture2DArray : public Texture
{
public:
    virtual void update(const void* data, int level, u32 layer) = 0;
};

class RenderBuffer : public Texture
{
};
} // namespace ZORBEL
