/*
 * Owns or borrows one byte block that has a content size and a capacity. reserve is the only place
 * that allocates: it rounds up to a power of two, copies the old bytes, zero-fills the rest on
 * request, and takes ownership of the new block. It frees the old block only when that block was
 * owned. allocAligned appends through reserve, and release, the destructor and move assignment all
 * free through release.
 */
#include "core/Buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ZORBEL
{
Buffer::Buffer(bool resizable, bool zeroFill) : m_zeroFill(zeroFill), m_resizable(resizable) {}

// m_owned keeps its default of false, so external memory is never freed. A null pointer gives an
// empty buffer, and size is clamped: size 80 with capacity 64 gives 64.
Buffer::Buffer(void* external, u32 size, u32 capacity)
    : m_data(static_cast<u8*>(external)), m_capacity(external ? capacity : 0),
      m_size(external ? (size <= capacity ? size : capacity) : 0), m_resizable(false)
{
}

Buffer::Buffer(Buffer&& other) noexcept
    : m_data(other.m_data), m_capacity(other.m_capacity), m_size(other.m_size), m_zeroFill(other.m_zeroFill),
      m_resizable(other.m_resizable), m_owned(other.m_owned)
{
    other.m_data = nullptr;
    other.m_capacity = 0;
    other.m_size = 0;
    other.m_owned = false;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    if (this != &other)
    {
        // Our block is freed first, so the swaps hand the source an empty, non-owning state along
        // with our flags.
        release();
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
        std::swap(m_zeroFill, other.m_zeroFill);
        std::swap(m_resizable, other.m_resizable);
        std::swap(m_owned, other.m_owned);
    }
    return *this;
}

Buffer::~Buffer()
{
    release();
}

void Buffer::release()
{
    if (m_owned)
        std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
    m_owned = false;
}

u32 Buffer::setSize(u32 size)
{
    m_size = size <= m_capacity ? size : m_capacity;
    return m_size;
}

bool Buffer::reserve(u32 n, bool keepAll)
{
    if (!m_resizable)
        return false;
    if (n < MIN_CAPACITY)
        n = MIN_CAPACITY;
    if (n <= m_capacity)
        return true;
    if (n > MAX_CAPACITY)
        return false;

    // For example, reserve(100) gives 128 usable bytes and allocates 129, with byte 128 set to
    // zero as a terminator.
    const u32 capacity = nextPowerOfTwo(n);

    u8* const block = static_cast<u8*>(std::malloc(static_cast<size_t>(capacity) + 1));
    if (!block)
        return false;
    block[capacity] = 0;

    const u32 kept = m_data ? (keepAll ? m_capacity : m_size) : 0;
    if (kept)
        std::memcpy(block, m_data, kept);
    // Everything not copied from the old block is new to the caller.
    if (m_zeroFill)
        std::memset(block + kept, 0, capacity - kept);

    if (m_owned)
        std::free(m_data);
    m_data = block;
    m_capacity = capacity;
    m_owned = true;
    return true;
}

void* Buffer::allocAligned(u32 size, u32 alignment)
{
    // Room for a full alignment of padding is asked for in advance, in 64 bits so the sum cannot
    // wrap.
    const u64 needed = static_cast<u64>(alignment) + size + m_size;
    if (needed > m_capacity)
    {
        if (needed > MAX_CAPACITY || !reserve(static_cast<u32>(needed), true))
            return nullptr;
    }
    if (!m_data)
        return nullptr;

    u32 padding = 0;
    if (alignment >= 2)
    {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(m_data + m_size);
        const std::uintptr_t misalignment = address % alignment;
        // For example, with alignment 8 and an end address 5 past a multiple of 8, the padding is
        // 3 and m_size grows by 3 + size.
        padding = misalignment ? static_cast<u32>(alignment - misalignment) : 0;
    }
    u8* const result = m_data + m_size + padding;
    if (m_zeroFill)
        std::memset(m_data + m_size, 0, static_cast<size_t>(padding) + size);
    m_size += padding + size;
    return result;
}
} // namespace ZORBEL
