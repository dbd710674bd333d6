#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

namespace ZORBEL
{
// The engine's byte container: whole files are read into one, downloads are appended to one and
// memory streams write into one. Capacity grows in powers of two (at least 32 bytes) and one
// extra zero byte is kept behind an allocated block, so text read into a buffer is terminated.
class Buffer : public NonCopyable
{
public:
    static constexpr u32 MIN_CAPACITY = 32;
    // Largest capacity a buffer can grow to (the next power of two would not fit in 32 bits).
    static constexpr u32 MAX_CAPACITY = 0x80000000u;

    explicit Buffer(bool resizable = true, bool zeroFill = false);
    // A buffer over memory it does not own: never reallocates and never frees. size bytes are
    // content, capacity bytes are usable (no terminator byte is assumed behind them).
    Buffer(void* external, u32 size, u32 capacity);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    // Makes room for n bytes (at least 32). keepAll copies every allocated byte to the new block,
    // otherwise only the content. False when the buffer is not resizable or the room cannot be had.
    bool reserve(u32 n, bool keepAll = true);

    // Appends size bytes to the content, starting at a multiple of alignment (alignments below 2
    // add no padding), and returns them; null when they do not fit.
    void* allocAligned(u32 size, u32 alignment);

    // Empties the content; the allocation stays.
    void clear() { m_size = 0; }
    // Sets the content size, never beyond the capacity. Returns the size set.
    u32 setSize(u32 size);
    // Frees an owned allocation and empties the buffer.
    void release();

    u8* data() { return m_data; }
    const u8* data() const { return m_data; }
    u32 size() const { return m_size; }
    u32 capacity() const { return m_capacity; }
    bool isResizable() const { return m_resizable; }
    void setResizable(bool resizable) { m_resizable = resizable; }
    bool isZeroFill() const { return m_zeroFill; }
    void setZeroFill(bool zeroFill) { m_zeroFill = zeroFill; }
    bool ownsData() const { return m_owned; }

private:
    u8* m_data = nullptr;
    u32 m_capacity = 0;
    u32 m_size = 0;
    bool m_zeroFill = false;
    bool m_resizable = true;
    bool m_owned = false;
};
} // namespace ZORBEL
