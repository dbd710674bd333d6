#pragma once

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "graphics/PixelFormat.h"
#include "graphics/Texture.h"

namespace ZORBEL
{
class Buffer;
class FileSystem;

// One mip level of one face: where it lies in the surface's data block.
struct ImageDesc
{
    u32 width = 0;
    u32 height = 0;
    u32 depth = 0;
    u32 level = 0;
    u32 size = 0;
    u32 offset = 0;
};

// An in-memory image: dimensions, format, faces with their mip levels and one data block.
// Loaded from DDS files or built in memory (fonts, screenshots, render-target attachments).
class Surface
{
public:
    Surface() = default;
    // Borrows data when it is given (the surface then never frees it).
    Surface(u32 width, u32 height, u32 depth, EPixelFormat format, ETextureType type, u32 mipCount,
            u32 sampleCount, unsigned char* data, u32 size);
    ~Surface();

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // As the constructor, with every level record covering the whole block. Earlier owned data
    // is not freed: callers release first.
    void set(u32 width, u32 height, u32 depth, EPixelFormat format, ETextureType type, u32 mipCount,
             u32 sampleCount, unsigned char* data, u32 size);
    // Frees owned data and zeroes the dimensions.
    void release();
    // Replaces the data by a zero-filled owned block of one width x height image of format.
    bool resize(u32 width, u32 height, EPixelFormat format);

    const ImageDesc* getImageDesc(u32 face, u32 level) const;
    u32 getFaceCount() const { return m_faces.count(); }

    // Reads a DDS file. On failure the surface holds the 4 x 4 magenta error image and the
    // answer is false (callers that only need something to show may ignore it).
    bool load(FileSystem* fs, const char* path);
    // As load(fs, path), reading the file into file (emptied first; its block is kept for the next
    // read), so that a surface loaded again and again allocates only when a file is larger.
    bool load(FileSystem* fs, const char* path, Buffer& file);
    // Recognises the format by the name's extension ("dds", any case). False when unknown or
    // the contents are refused. Needs no graphics context.
    bool loadUsingInternalFormats(const char* name, const unsigned char* data, u32 size);
    bool loadDDS(const char* name, const unsigned char* data, u32 size);
    // Writes the image in the format the path's extension names (".tga"). False when the surface
    // has no data, the format or extension is not one the writer knows, or the file fails.
    bool save(FileSystem* fs, const char* path) const;
    // Whether save() writes a file of the format the path's extension names.
    static bool isSaveFormat(const char* path);

    u32 getWidth() const { return m_width; }
    u32 getHeight() const { return m_height; }
    u32 getDepth() const { return m_depth; }
    u32 getMipCount() const { return m_mipCount; }
    u32 getSampleCount() const { return m_sampleCount; }
    unsigned char* getData() { return m_data; }
    const unsigned char* getData() const { return m_data; }
    u32 getSize() const { return m_size; }
    // Bytes of the owned block a DDS load may fill again without allocating (0 when none).
    u32 getDataCapacity() const { return m_ownsData && m_data ? m_dataCapacity : 0; }
    EPixelFormat getPixelFormat() const { return m_format; }
    ETextureType getTextureType() const { return m_type; }
    u32 getCompression() const { return m_compression; }
    const String& getName() const { return m_name; }
    bool ownsData() const { return m_ownsData; }

    // The 64-byte magenta image shown for textures that do not load.
    static const unsigned char s_errorTextureData[64];

private:
    void buildFaces(u32 faceCount, u32 levelSize);
    void setErrorImage();

    u32 m_width = 0;
    u32 m_height = 0;
    u32 m_depth = 0;
    u32 m_mipCount = 1;
    u32 m_sampleCount = 1;
    unsigned char* m_data = nullptr;
    u32 m_size = 0;
    u32 m_dataCapacity = 0; // of an owned block
    EPixelFormat m_format = PF_RGBA8;
    ETextureType m_type = TT_NONE;
    u32 m_compression = 0;
    String m_name;
    bool m_ownsData = true;
    TArray<TArray<ImageDesc>> m_faces;
};
} // namespace ZORBEL
