#include "core/MemoryStream.h"

#include "core/FileSystem.h"

#include <cstring>

namespace ZORBEL
{
MemoryStream::MemoryStream(u32 capacity) : m_buffer(true, false)
{
    if (capacity)
        m_buffer.reserve(capacity, true);
}

// The buffer frees the bytes it allocated itself; memory it was merely given stays the giver's.
MemoryStream::~MemoryStream() = default;

bool MemoryStream::load(FileSystem* fs, const char* path)
{
    if (!fs || !fs->readBinaryFile(m_buffer, path))
        return false;
    m_readOnly = false;
    return true;
}

bool MemoryStream::setPosition(u32 position)
{
    if (position > m_buffer.size())
        return false;
    m_position = position;
    return true;
}

void MemoryStream::clampPosition()
{
    // The content can shrink under the position through getBuffer(); a position past the end
    // would make the room left wrap around and send reads and writes past the allocation.
    if (m_position > m_buffer.size())
        m_position = m_buffer.size();
}

u32 MemoryStream::readBuffer(void* dst, u32 size, u32 count)
{
    if (!dst || size == 0)
        return 0;
    clampPosition();
    const u64 available = m_buffer.size() - m_position;
    const u64 wanted = static_cast<u64>(size) * count;
    const u64 n = wanted < available ? wanted : available;
    if (n < size)
        return 0;
    const u32 items = static_cast<u32>(n / size);
    const u32 bytes = items * size;
    std::memcpy(dst, m_buffer.data() + m_position, bytes);
    m_position += bytes;
    return items;
}

u32 MemoryStream::writeBuffer(const void* src, u32 size, u32 count)
{
    if (m_readOnly || !src || size == 0)
        return 0;
    clampPosition();
    const u64 wanted = static_cast<u64>(size) * count;
    u64 room = m_buffer.size() - m_position;
    if (wanted > room)
    {
        // Extend by exactly the missing bytes, so the content ends at the last byte written.
        const u64 missing = wanted - room;
        if (missing <= 0xFFFFFFFFu && m_buffer.allocAligned(static_cast<u32>(missing), 1))
            room = wanted;
    }
    const u64 bytes = wanted < room ? wanted : room;
    if (bytes)
        std::memcpy(m_buffer.data() + m_position, src, static_cast<size_t>(bytes));
    m_position += static_cast<u32>(bytes);
    return static_cast<u32>(bytes / size);
}
} // namespace ZORBEL
