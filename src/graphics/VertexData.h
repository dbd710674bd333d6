#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class IndexBuffer;
class RenderDevice;
class VertexBuffer;

enum EVertexAttribute : u32
{
    VA_POSITION = 0,
    VA_NORMAL,
    VA_TANGENT,
    VA_TEXCOORD0,
    VA_TEXCOORD1,
    VA_TEXCOORD2,
    VA_TEXCOORD3,
    VA_COLOR,
    VA_BLEND_WEIGHTS,
    VA_BLEND_INDICES,
    VA_COUNT
};

enum EVertexAttributeFlags : u32
{
    VAF_POSITION = 1u << VA_POSITION,
    VAF_NORMAL = 1u << VA_NORMAL,
    VAF_TANGENT = 1u << VA_TANGENT,
    VAF_TEXCOORD0 = 1u << VA_TEXCOORD0,
    VAF_TEXCOORD1 = 1u << VA_TEXCOORD1,
    VAF_TEXCOORD2 = 1u << VA_TEXCOORD2,
    VAF_TEXCOORD3 = 1u << VA_TEXCOORD3,
    VAF_COLOR = 1u << VA_COLOR,
    VAF_BLEND_WEIGHTS = 1u << VA_BLEND_WEIGHTS,
    VAF_BLEND_INDICES = 1u << VA_BLEND_INDICES,
};

// Vertices in one device buffer, each flagged attribute as its own contiguous stream, with an
// optional index buffer. Owners call destroy(); the destructor releases nothing.
class VertexData
{
public:
    static constexpr u32 NO_OFFSET = 0xFFFFFFFFu;
    // Bytes of one element of each attribute.
    static const u32 AttributeSizes[VA_COUNT];

    VertexData();

    bool createVertexBuffer(RenderDevice* device, u32 flags, u32 count);
    // A count of 0 makes no buffer and succeeds.
    bool createIndexBuffer(RenderDevice* device, u32 indexSize, u32 count);
    // Writes count elements of one attribute, starting offset bytes into its stream. False when
    // the attribute is not in the buffer or the write would leave the buffer.
    bool updateVertexBuffer(RenderDevice* device, EVertexAttribute attribute, const void* data, u32 count,
                            u32 offset);
    // Writes count indices at byte position offset; false without an index buffer.
    bool updateIndexBuffer(RenderDevice* device, const void* data, u32 count, u32 offset);
    u32 getVertexAttributeOffset(EVertexAttribute attribute) const;
    void destroy(RenderDevice* device);

    u32 getFlags() const { return m_flags; }
    u32 getVertexSize() const { return m_vertexSize; }
    u32 getVertexCount() const { return m_vertexCount; }
    u32 getIndexSize() const { return m_indexSize; }
    u32 getIndexCount() const { return m_indexCount; }
    VertexBuffer* getVertexBuffer() const { return m_vertexBuffer; }
    IndexBuffer* getIndexBuffer() const { return m_indexBuffer; }

private:
    void resetOffsets();

    u32 m_flags = 0;
    u32 m_vertexSize = 0;
    u32 m_vertexCount = 0;
    u32 m_indexSize = 0;
    u32 m_indexCount = 0;
    VertexBuffer* m_vertexBuffer = nullptr;
    IndexBuffer* m_indexBuffer = nullptr;
    u32 m_offsets[VA_COUNT];
};
} // namespace ZORBEL
