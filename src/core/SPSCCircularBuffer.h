#pragma once

#include <atomic>
#include <memory>

#include "core/NonCopyable.h"
#include "core/TSPSCQueue.h"
#include "core/Types.h"

namespace ZORBEL
{
// A span of the ring in bytes from its start.
struct MemRange
{
    u32 offset = 0;
    u32 size = 0;
};

// Lock-free byte ring between exactly one writer thread and one reader thread; both work in
// place. The writer is only handed spans of at least `minChunk` bytes and the reader spans of
// at least `overlap` bytes, even across the end of the ring: the ring keeps `overlap` bytes of
// margin after its usable end and copies its first bytes there when a read would wrap.
//
// Committed spans travel writer to reader, released spans reader to writer, through two
// preallocated range queues. Once constructed no call takes a lock or allocates: the writer
// stops taking spans while the reader has not collected its committed ones, and the reader
// keeps releases back (merged) while the writer has not collected the earlier ones, so neither
// queue ever outgrows its node cache.
class SPSCCircularBuffer : public NonCopyable
{
public:
    // The larger of 2 x (minChunk + overlap) and wanted + overlap, with overlap 0 when 1 or less
    // and minChunk 1 when 0.
    static u32 getMinimumCapacity(u32 overlap, u32 minChunk, u32 wanted);

    // Uses `memory` (not owned) when given, else allocates `capacity` zeroed bytes. A capacity
    // below 2 x (minChunk + overlap) leaves the ring unusable: capacity 0, every lock null.
    SPSCCircularBuffer(u32 capacity, char* memory, u32 overlap, u32 minChunk);
    ~SPSCCircularBuffer();

    // Empties both sides; only while neither side is using the ring.
    void reset();

    // Bytes committed and not yet released; 0 while below the overlap.
    u32 getUsed() const;
    // Usable bytes not in use; 0 while below the minimum chunk.
    u32 getFree() const;

    // Writer only: a contiguous free span of at least minChunk bytes and its size, or null and 0.
    char* lockWrite(u32& size);
    // Writer only: commits the first `written` bytes of the span last returned by lockWrite (at
    // most what remains of it; nothing after a refused lock).
    void unlockWrite(u32 written);

    // Reader only: a contiguous filled span of at least `overlap` bytes and its size, or null
    // and 0.
    char* lockRead(u32& size);
    // Reader only: releases the first `consumed` bytes of the span last returned by lockRead
    // (at most its size).
    void unlockRead(u32 consumed);

    u32 getCapacity() const { return m_capacity; }
    u32 getUsable() const { return m_usable; }
    u32 getOverlap() const { return m_overlap; }
    u32 getMinChunk() const { return m_minChunk; }
    // Nodes owned by the two range queues together; read only while both sides are idle.
    u32 getRangeNodes() const { return m_filledRanges.allocatedNodes() + m_freedRanges.allocatedNodes(); }

private:
    using RangeQueue = TSPSCQueue<MemRange, 128, true>;
    // Entries a queue may hold before its producer holds back: keeps every enqueue within the
    // preallocated node cache.
    static constexpr u32 MAX_QUEUED = RangeQueue::cacheSize() - 2;
    static constexpr u32 MAX_HELD = 8;

    void followWrap();
    void collectFilled();
    void release(u32 amount);
    void queueFreed(const MemRange& range);
    void publishHeldFreed();

    // The ring made here when the caller gave no memory; m_buffer points at whichever is used.
    std::unique_ptr<char[]> m_storage;
    char* m_buffer = nullptr;
    u32 m_overlap = 0;
    u32 m_minChunk = 1;
    u32 m_capacity = 0;
    u32 m_usable = 0;
    u32 m_minTail = 0;

    alignas(64) std::atomic<u32> m_used{0};
    std::atomic<u32> m_wrapped{0};

    RangeQueue m_filledRanges;
    RangeQueue m_freedRanges;

    // Writer side.
    alignas(64) MemRange m_writeRange;
    MemRange m_pendingTail;
    // Released spans of the writer's current lap (from the start of the ring), which become
    // its free span when it wraps.
    MemRange m_nextWrite;
    // Bytes of the span last handed out that may still be committed.
    u32 m_writeHanded = 0;

    // Reader side.
    alignas(64) MemRange m_readRange;
    // Committed spans of the writer's next lap, collected while the reader finishes this one.
    MemRange m_nextRead;
    // Bytes of the span last handed out that may still be released.
    u32 m_readHanded = 0;
    // Releases not yet queued because the writer had not collected the earlier ones.
    MemRange m_heldFreed[MAX_HELD];
    u32 m_numHeldFreed = 0;
};
} // namespace ZORBEL
