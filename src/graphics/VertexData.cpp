/*
 * Lays out a vertex buffer as one contiguous stream per flagged attribute, in attribute order, and
 * writes into those streams and an optional index buffer through the render device.
 * createVertexBuffer fills m_offsets and m_vertexSize, which updateVertexBuffer then uses to place
 * and bound each write. destroy releases both buffers and returns every field to its unset state,
 * so the object can be created again. Each create refuses to run while its buffer still exists, so
 * destroy must come between two creations.
 */
#include "graphics/VertexData.h"

#include "graphics/BufferObject.h"
#include "graphics/RenderDevice.h"

namespace ZORBEL
{
// Indexed by EVertexAttribute. The bytes of the flagged attributes add up to the vertex size:
// position, first texture coordinates and color give 12 + 8 + 16 = 36.
const u32 VertexData::AttributeSizes[VA_COUNT] = {12, 12, 12, 8, 8, 8, 8, 16, 16, 16};

VertexData::VertexData()
{
    resetOffsets();
}

// NO_OFFSET marks an attribute as absent from the buffer, and updateVertexBuffer refuses any
// attribute still marked so.
void VertexData::resetOffsets()
{
    for (u32& offset : m_offsets)
        offset = NO_OFFSET;
}

bool VertexData::createVertexBuffer(RenderDevice* device, u32 flags, u32 count)
{
    if (!device || m_vertexBuffer)
        return false;
    m_flags = flags;
    m_vertexCount = count;
    m_vertexSize = 0;
    u64 offset = 0;
    // Streams are laid end to end in attribute order. With position and color flagged and a count
    // of 100, position starts at 0 and color at 100 * 12 = 1200, for 1200 + 1600 = 2800 bytes in
    // all.
    for (u32 a = 0; a < VA_COUNT; ++a)
    {
        if (!(flags & (1u << a)))
            continue;
        m_offsets[a] = u32(offset);
        // Summed in 64 bits so that a large count cannot wrap around before the limit check below
        // sees it.
        offset += u64(AttributeSizes[a]) * count;
        m_vertexSize += AttributeSizes[a];
    }
    // The streams' offsets are 32-bit: a buffer they cannot address is refused.
    if (offset > 0x7FFFFFFFu)
    {
        // No buffer exists yet, so destroy only resets the flags, sizes and offsets just written.
        destroy(device);
        return false;
    }
    // The buffer is made as count vertices of m_vertexSize bytes. That product equals the summed
    // stream lengths, so every stream fits inside it.
    m_vertexBuffer = device->createVertexBuffer(nullptr, m_vertexSize, count);
    return m_vertexBuffer != nullptr;
}

bool VertexData::createIndexBuffer(RenderDevice* device, u32 indexSize, u32 count)
{
    if (!device || m_indexBuffer)
        return false;
    m_indexSize = indexSize;
    m_indexCount = count;
    // The size and count are recorded even when no buffer is made, so the getters still report the
    // request.
    if (count == 0)
        return true;
    m_indexBuffer = device->createIndexBuffer(nullptr, indexSize, count);
    return m_indexBuffer != nullptr;
}

bool VertexData::updateVertexBuffer(RenderDevice* device, EVertexAttribute attribute, const void* data,
                                    u32 count, u32 offset)
{
    if (!device || !m_vertexBuffer || attribute >= VA_COUNT || m_offsets[attribute] == NO_OFFSET)
        return false;
    // Count and offset are widened so the end of the write cannot overflow. In the layout above,
    // writing 4 colors at offset 0 covers bytes 1200 to 1264.
    const u64 bytes = u64(count) * AttributeSizes[attribute];
    const u64 start = u64(m_offsets[attribute]) + offset;
    if (start + bytes > m_vertexBuffer->getByteSize())
        return false;
    return device->updateVertexBuffer(m_vertexBuffer, u32(start), u32(bytes), data);
}

bool VertexData::updateIndexBuffer(RenderDevice* device, const void* data, u32 count, u32 offset)
{
    if (!device || !m_indexBuffer)
        return false;
    // offset is in bytes and count is in indices: 6 indices of size 2 at offset 12 cover bytes 12
    // to 24.
    const u64 bytes = u64(count) * m_indexSize;
    if (u64(offset) + bytes > m_indexBuffer->getByteSize())
        return false;
    return device->updateIndexBuffer(m_indexBuffer, offset, u32(bytes), data);
}

u32 VertexData::getVertexAttributeOffset(EVertexAttribute attribute) const
{
    return attribute < VA_COUNT ? m_offsets[attribute] : NO_OFFSET;
}

// Without a device the buffers are not released, only forgotten.
void VertexData::destroy(RenderDevice* device)
{
    if (device)
    {
        device->destroyVertexBuffer(m_vertexBuffer);
        device->destroyIndexBuffer(m_indexBuffer);
    }
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    m_flags = m_vertexSize = m_vertexCount = m_indexSize = m_indexCount = 0;
    resetOffsets();
}
} // namespace ZORBEL
