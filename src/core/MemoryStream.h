#pragma once

#include "core/Buffer.h"
#include "core/NonCopyable.h"
#include "core/Stream.h"

namespace ZORBEL
{
class FileSystem;

// A stream over a growable Buffer. The content is the buffer's first size() bytes; reads and
// writes share one position, and writes past the end extend the content.
class MemoryStream : public Stream, public NonCopyable
{
public:
    // An empty stream; a non-zero capacity is reserved at once.
    explicit MemoryStream(u32 capacity = 0);
    ~MemoryStream() override;

    // Appends the whole file to the content and makes the stream writable; the position stays.
    bool load(FileSystem* fs, const char* path);

    u32 readBuffer(void* dst, u32 size, u32 count) override;
    u32 writeBuffer(const void* src, u32 size, u32 count) override;

    u32 getPosition() const { return m_position; }
    // Moves the position within the content; false (and no move) past its end.
    bool setPosition(u32 position);

    const u8* data() const { return m_buffer.data(); }
    u32 size() const { return m_buffer.size(); }
    Buffer& getBuffer() { return m_buffer; }
    const Buffer& getBuffer() const { return m_buffer; }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

private:
    void clampPosition();

    Buffer m_buffer;
    u32 m_position = 0;
    bool m_readOnly = false;
};
} // namespace ZORBEL
