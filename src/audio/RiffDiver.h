#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

namespace ZORBEL
{
class FileStream;

// Walks the chunks of a RIFF (little-endian) or IFF "FORM" (big-endian) file. Offsets and sizes
// are 64-bit so that no declared size can wrap a position; a chunk that runs past its parent or
// the file ends a search.
class RiffDiver : public NonCopyable
{
public:
    struct CHUNK_INFO
    {
        u32 id = 0; // four characters as read
        u64 dataOffset = 0;
        u64 size = 0;
        u64 readPos = 0;
    };

    // Four characters as they appear in the file, as the u32 read from it.
    static constexpr u32 fourCC(const char (&text)[5])
    {
        return static_cast<u32>(static_cast<u8>(text[0])) | static_cast<u32>(static_cast<u8>(text[1])) << 8 |
               static_cast<u32>(static_cast<u8>(text[2])) << 16 |
               static_cast<u32>(static_cast<u8>(text[3])) << 24;
    }

    explicit RiffDiver(FileStream* stream);

    bool isValid() const { return m_valid; }
    bool isBigEndian() const { return m_bigEndian; }
    u32 getFormType() const { return m_formType; }
    u64 getFileSize() const { return m_fileSize; }

    // Enters the first chunk named id inside the current one.
    bool intoChunk(u32 id);
    bool outofChunk();
    // Reads from the current chunk's read position, at most what is left of it.
    u32 read(void* buffer, u32 bytes);
    bool seek(u32 offsetInChunk);
    void reset();
    u64 getChunkDataAddr() const { return m_current.dataOffset; }
    u64 getChunkBytesAvailable() const { return m_current.size - m_current.readPos; }
    u64 getChunkSize() const { return m_current.size; }

private:
    static constexpr u32 MAX_DEPTH = 8;

    bool readAt(u64 offset, void* buffer, u32 bytes);
    u32 readU32(const u8* bytes) const;

    FileStream* m_stream;
    CHUNK_INFO m_outer;
    CHUNK_INFO m_current;
    CHUNK_INFO m_stack[MAX_DEPTH];
    u32 m_depth = 0;
    u32 m_formType = 0;
    u64 m_fileSize = 0;
    bool m_valid = false;
    bool m_bigEndian = false;
};
} // namespace ZORBEL
