#include "core/SPSCCircularBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZORBEL
{
namespace
{
u32 endOf(const MemRange& range)
{
    return range.offset + range.size;
}
} // namespace

u32 SPSCCircularBuffer::getMinimumCapacity(u32 overlap, u32 minChunk, u32 wanted)
{
    const u64 o = overlap <= 1 ? 0 : overlap;
    const u64 m = minChunk == 0 ? 1 : minChunk;
    const u64 needed = std::max<u64>(2 * (m + o), wanted + o);
    return needed > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(needed);
}

SPSCCircularBuffer::SPSCCircularBuffer(u32 capacity, char* memory, u32 overlap, u32 minChunk)
    : m_overlap(overlap <= 1 ? 0 : overlap), m_minChunk(minChunk == 0 ? 1 : minChunk)
{
    if (2 * (static_cast<u64>(m_minChunk) + m_overlap) > capacity)
        capacity = 0;
    if (capacity > 0)
    {
        if (memory)
        {
            m_buffer = memory;
        }
        else
        {
            m_storage.reset(new (std::nothrow) char[capacity]());
            m_buffer = m_storage.get();
            if (!m_buffer)
                capacity = 0;
        }
    }
    m_capacity = capacity;
    m_usable = capacity > 0 ? capacity - m_overlap : 0;
    m_minTail = m_overlap + m_minChunk;
    reset();
}

SPSCCircularBuffer::~SPSCCircularBuffer() = default;

void SPSCCircularBuffer::reset()
{
    m_used.store(0);
    while (m_filledRanges.dequeue(nullptr))
    {
    }
    while (m_freedRanges.dequeue(nullptr))
    {
    }
    m_writeRange = {0, m_usable};
    m_readRange = {0, 0};
    m_pendingTail = {0, 0};
    m_nextWrite = {0, 0};
    m_writeHanded = 0;
    m_nextRead = {0, 0};
    m_readHanded = 0;
    m_numHeldFreed = 0;
    m_wrapped.store(0);
}

u32 SPSCCircularBuffer::getUsed() const
{
    const u32 used = m_used.load();
    return used < m_overlap ? 0 : used;
}

u32 SPSCCircularBuffer::getFree() const
{
    const u32 used = m_used.load();
    const u32 free = used < m_usable ? m_usable - used : 0;
    return free < m_minChunk ? 0 : free;
}

char* SPSCCircularBuffer::lockWrite(u32& size)
{
    size = 0;
    m_writeHanded = 0;
    if (m_capacity == 0)
        return nullptr;

    // Too close to the end for a minimum chunk: restart at the start of the ring, unless the
    // reader has not yet followed the previous wrap. The skipped tail is rejoined once the writer
    // has come round to it again.
    if (m_writeRange.offset > m_capacity - m_minTail)
    {
        u32 expected = 0;
        if (m_wrapped.compare_exchange_strong(expected, 1))
        {
            m_pendingTail = {m_writeRange.offset, m_usable - m_writeRange.offset};
            m_writeRange = {0, m_nextWrite.size};
            m_nextWrite = {0, 0};
        }
    }

    // Collect released spans. Those ahead of the writer extend its span when adjacent (others lie
    // in the skipped tail); those behind it were released in this lap and wait for the next one.
    while (const MemRange* head = m_freedRanges.peek())
    {
        const MemRange range = *head;
        if (range.offset >= m_writeRange.offset)
        {
            if (range.offset == endOf(m_writeRange))
                m_writeRange.size += range.size;
        }
        else if (range.offset == endOf(m_nextWrite))
        {
            m_nextWrite.size += range.size;
        }
        else
        {
            break;
        }
        m_freedRanges.dequeue(nullptr);
    }

    if (m_pendingTail.size > 0 && endOf(m_writeRange) >= m_pendingTail.offset)
    {
        m_writeRange.size = std::max(endOf(m_writeRange), endOf(m_pendingTail)) - m_writeRange.offset;
        m_pendingTail.size = 0;
    }
    // The writer never reaches into the margin.
    if (endOf(m_writeRange) > m_usable)
        m_writeRange.size = m_usable > m_writeRange.offset ? m_usable - m_writeRange.offset : 0;

    // While the reader has not collected the committed spans, hand out nothing: one more commit
    // must still fit the queue's node cache.
    if (m_writeRange.size < m_minChunk || m_filledRanges.count() >= MAX_QUEUED)
        return nullptr;
    size = m_writeRange.size;
    m_writeHanded = size;
    return m_buffer + m_writeRange.offset;
}

void SPSCCircularBuffer::unlockWrite(u32 written)
{
    // A refused lock hands out nothing: the bytes ahead of the writer were never filled.
    written = std::min(written, m_writeHanded);
    if (written == 0)
        return;
    m_writeHanded -= written;
    m_filledRanges.enqueue({m_writeRange.offset, written});
    m_writeRange.offset += written;
    m_writeRange.size -= written;
    m_used.fetch_add(written);
}

void SPSCCircularBuffer::followWrap()
{
    // Follow the writer to the start of the ring once this lap is read out.
    if (m_readRange.size != 0)
        return;
    bool follow = m_nextRead.size > 0;
    if (!follow)
    {
        const MemRange* head = m_filledRanges.peek();
        follow = head && head->offset < m_readRange.offset;
    }
    if (follow)
    {
        m_readRange = {0, m_nextRead.size};
        m_nextRead = {0, 0};
        m_wrapped.exchange(0);
    }
}

void SPSCCircularBuffer::collectFilled()
{
    // Adjacent committed spans extend the read span; those of the writer's next lap are kept
    // for when the reader follows.
    while (const MemRange* head = m_filledRanges.peek())
    {
        const MemRange range = *head;
        if (range.offset == endOf(m_readRange))
            m_readRange.size += range.size;
        else if (range.offset < m_readRange.offset && range.offset == endOf(m_nextRead))
            m_nextRead.size += range.size;
        else
            break;
        m_filledRanges.dequeue(nullptr);
    }
}

char* SPSCCircularBuffer::lockRead(u32& size)
{
    size = 0;
    m_readHanded = 0;
    if (m_capacity == 0)
        return nullptr;
    publishHeldFreed();

    followWrap();
    // The writer's wrap is noted before collecting: once it is set, every span of this lap has
    // been committed and is collected below.
    const bool wrapped = m_wrapped.load() != 0;
    collectFilled();

    // At the end of a lap with fewer than `overlap` bytes left: when the writer has committed
    // enough at the start, copy its first bytes behind the read span so that the reader gets
    // one contiguous span of `overlap` bytes.
    if (wrapped && m_wrapped.load() != 0 && m_overlap > 0 && m_used.load() >= m_overlap &&
        m_readRange.size > 0 && m_readRange.size < m_overlap)
    {
        const u32 missing = m_overlap - m_readRange.size;
        if (static_cast<u64>(endOf(m_readRange)) + missing <= m_capacity)
        {
            std::memcpy(m_buffer + endOf(m_readRange), m_buffer, missing);
            size = m_overlap;
            m_readHanded = m_overlap;
            return m_buffer + m_readRange.offset;
        }
    }

    if (m_readRange.size == 0 || m_readRange.size < m_overlap)
        return nullptr;
    size = m_readRange.size;
    m_readHanded = size;
    return m_buffer + m_readRange.offset;
}

void SPSCCircularBuffer::unlockRead(u32 consumed)
{
    if (m_capacity == 0)
        return;
    publishHeldFreed();
    consumed = std::min(consumed, m_readHanded);
    m_readHanded -= consumed;

    if (consumed > m_readRange.size)
    {
        // Part of it was the copy behind the end: release the lap's tail, follow the writer to
        // the start and release the rest there.
        const u32 tail = m_readRange.size;
        release(tail);
        consumed -= tail;
        followWrap();
        collectFilled();
        consumed = std::min(consumed, m_readRange.size);
    }
    release(consumed);
}

void SPSCCircularBuffer::release(u32 amount)
{
    if (amount == 0)
        return;
    m_used.fetch_sub(amount);
    queueFreed({m_readRange.offset, amount});
    m_readRange.offset += amount;
    m_readRange.size -= amount;
}

void SPSCCircularBuffer::queueFreed(const MemRange& range)
{
    publishHeldFreed();
    if (m_numHeldFreed == 0 && m_freedRanges.count() < MAX_QUEUED)
    {
        m_freedRanges.enqueue(range);
        return;
    }
    // The writer has not collected the earlier releases: keep this one back, merged with the
    // previous one when they touch, and queue it later in order.
    if (m_numHeldFreed > 0)
    {
        MemRange& last = m_heldFreed[m_numHeldFreed - 1];
        if (endOf(last) == range.offset)
        {
            last.size += range.size;
            return;
        }
    }
    if (m_numHeldFreed < MAX_HELD)
    {
        m_heldFreed[m_numHeldFreed++] = range;
        return;
    }
    // Releases only break at a wrap, so this is never reached in practice; order matters more
    // than the allocation the queue then makes.
    for (u32 i = 0; i < m_numHeldFreed; ++i)
        m_freedRanges.enqueue(m_heldFreed[i]);
    m_numHeldFreed = 0;
    m_freedRanges.enqueue(range);
}

void SPSCCircularBuffer::publishHeldFreed()
{
    u32 published = 0;
    while (published < m_numHeldFreed && m_freedRanges.count() < MAX_QUEUED)
        m_freedRanges.enqueue(m_heldFreed[published++]);
    if (published == 0)
        return;
    for (u32 i = published; i < m_numHeldFreed; ++i)
        m_heldFreed[i - published] = m_heldFreed[i];
    m_numHeldFreed -= published;
}
} // namespace ZORBEL
