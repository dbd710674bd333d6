/*
 * Walks the chunk tree of a RIFF or IFF FORM file over a FileStream. The constructor checks the
 * 12-byte outer header and makes the form's body the current chunk. intoChunk scans the current
 * chunk's children for an id and pushes the parent on a fixed stack; outofChunk pops it; read and
 * seek move within the current chunk. Each access seeks the stream to an absolute offset first, so
 * the position lives in CHUNK_INFO, not in the stream.
 */
#include "audio/RiffDiver.h"

#include "core/FileStream.h"

namespace ZORBEL
{
RiffDiver::RiffDiver(FileStream* stream) : m_stream(stream)
{
    if (!m_stream || !m_stream->isOpen())
        return;
    m_fileSize = m_stream->size();
    u8 header[12];
    // A file too short for the outer header, or one that cannot be read, leaves the diver invalid.
    if (m_fileSize < 12 || !readAt(0, header, 12))
        return;
    const u32 id = readU32(header);
    if (id == fourCC("RIFF") || id == fourCC("riff"))
    {
        const u32 size = readU32(header + 4);
        // The RIFF size counts from byte 8, so its form type and chunks span size - 4 bytes
        // from byte 12.
        if (static_cast<u64>(size) + 8 != m_fileSize)
            return;
        // E.g. a 44-byte file declares 36, giving a current span of 32 bytes from byte 12.
        m_current.dataOffset = 12;
        m_current.size = size - 4;
    }
    else if (id == fourCC("FORM") || id == fourCC("form"))
    {
        m_bigEndian = true;
        const u32 size = readU32(header + 4);
        // IFF only requires the form to fit in the file, so trailing bytes are allowed, unlike
        // RIFF's exact size.
        if (size < 4 || static_cast<u64>(size) + 8 > m_fileSize)
            return;
        m_current.dataOffset = 12;
        m_current.size = size - 4;
    }
    else
    {
        return;
    }
    m_current.id = id;
    // The form type is assembled low byte first in both layouts, so it compares directly against
    // fourCC.
    m_formType = static_cast<u32>(header[8]) | static_cast<u32>(header[9]) << 8 |
                 static_cast<u32>(header[10]) << 16 | static_cast<u32>(header[11]) << 24;
    // Kept so that reset can return to the top level.
    m_outer = m_current;
    m_valid = true;
}

u32 RiffDiver::readU32(const u8* b) const
{
    if (m_bigEndian)
        return static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 | static_cast<u32>(b[2]) << 8 |
               b[3];
    return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
}

bool RiffDiver::readAt(u64 offset, void* buffer, u32 bytes)
{
    // The limit keeps the offset within the i32 that seek takes.
    if (offset + bytes > m_fileSize || offset > 0x7FFFFFFFull)
        return false;
    if (!m_stream->seek(static_cast<i32>(offset), FileSystem::ORIGIN_START))
        return false;
    return m_stream->read(buffer, 1, bytes) == bytes;
}

bool RiffDiver::intoChunk(u32 id)
{
    // Fewer than 8 bytes cannot hold a child header, and a full stack refuses to go deeper.
    if (!m_valid || m_current.size < 8 || m_depth == MAX_DEPTH)
        return false;
    const u64 end = m_current.dataOffset + m_current.size;
    u64 offset = m_current.dataOffset;
    while (end - offset >= 8)
    {
        u8 header[8];
        if (!readAt(offset, header, 8))
            return false;
        // Ids are built low byte first, like fourCC, while sizes follow the file's byte order
        // through readU32.
        const u32 chunkId = static_cast<u32>(header[0]) | static_cast<u32>(header[1]) << 8 |
                            static_cast<u32>(header[2]) << 16 | static_cast<u32>(header[3]) << 24;
        const u64 size = readU32(header + 4);
        // Odd sizes are taken as they are, without a pad byte.
        const u64 next = offset + 8 + size;
        // A child overrunning its parent or the file stops the whole search rather than being
        // skipped.
        if (next > end || next > m_fileSize)
            return false;
        if (chunkId == id)
        {
            // The parent, read position included, is pushed so that outofChunk can restore it.
            m_stack[m_depth++] = m_current;
            m_current.id = chunkId;
            m_current.dataOffset = offset + 8;
            m_current.size = size;
            m_current.readPos = 0;
            return seek(0);
        }
        offset = next;
    }
    return false;
}

bool RiffDiver::outofChunk()
{
    if (m_depth == 0)
        return false;
    // Restores the parent as it was when entered; at the top level there is nothing to pop.
    m_current = m_stack[--m_depth];
    return true;
}

u32 RiffDiver::read(void* buffer, u32 bytes)
{
    if (!m_valid)
        return 0;
    // Reads never pass the chunk's end; with nothing left the result is 0.
    const u64 left = m_current.size - m_current.readPos;
    const u32 wanted = left < bytes ? static_cast<u32>(left) : bytes;
    const u64 at = m_current.dataOffset + m_current.readPos;
    if (wanted == 0 || at > 0x7FFFFFFFull || !m_stream->seek(static_cast<i32>(at), FileSystem::ORIGIN_START))
        return 0;
    const u32 got = m_stream->read(buffer, 1, wanted);
    // Advances only by what was actually read.
    m_current.readPos += got;
    return got;
}

bool RiffDiver::seek(u32 offsetInChunk)
{
    // offsetInChunk may equal the size, which places the position at the chunk's end.
    if (!m_valid || offsetInChunk > m_current.size)
        return false;
    const u64 at = m_current.dataOffset + offsetInChunk;
    if (at > 0x7FFFFFFFull || !m_stream->seek(static_cast<i32>(at), FileSystem::ORIGIN_START))
        return false;
    m_current.readPos = offsetInChunk;
    return true;
}

void RiffDiver::reset()
{
    m_depth = 0;
    // Drops every entered chunk and returns to the form body at read position 0.
    m_current = m_outer;
    if (m_stream)
        m_stream->seek(0, FileSystem::ORIGIN_START);
}
} // namespace ZORBEL
