/*
 * Describes a device buffer by its id, element size and element count. VertexBuffer and
 * IndexBuffer add only their RTTI type, so they share the constructor and accessors while staying
 * distinguishable.
 */
#pragma once

#include "core/RTTI.h"
#include "core/Types.h"

namespace ZORBEL
{
// A device buffer: elementSize is the vertex stride or the index size (2 or 4).
class BufferObject
{
    ZORBEL_RTTI_ROOT(BufferObject)

public:
    BufferObject(u32 name, u32 elementSize, u32 elementCount)
        : m_name(name), m_elementSize(elementSize), m_elementCount(elementCount)
    {
    }
    virtual ~BufferObject() = default;

    u32 id() const { return m_name; }
    u32 getElementSize() const { return m_elementSize; }
    u32 getElementCount() const { return m_elementCount; }
    // The size is widened to 64 bits before multiplying, so 65536 elements of 65536 bytes give
    // 2^32 instead of wrapping to 0.
    u64 getByteSize() const { return u64(m_elementSize) * m_elementCount; }

private:
    u32 m_name;
    u32 m_elementSize;
    u32 m_elementCount;
};

class VertexBuffer : public BufferObject
{
    ZORBEL_RTTI(VertexBuffer, BufferObject)

public:
    using BufferObject::BufferObject;
};

class IndexBuffer : public BufferObject
{
    ZORBEL_RTTI(IndexBuffer, BufferObject)

public:
    using BufferObject::BufferObject;
};
} // namespace ZORBEL
