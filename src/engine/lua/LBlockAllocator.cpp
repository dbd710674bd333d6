/*
 * Serves Lua's allocation function from fixed-size blocks. The constructor reserves one heap
 * region sized from the per-class counts. __lalloc turns Lua's free, allocate and grow requests
 * into calls to __malloc and release. Each block's header records its class, so release can put
 * the block back on that class's free list. A request takes a block first from its class's free
 * list, then from the class's uncarved part of the pool, then from the heap. Every heap region is
 * kept in m_allocations and freed only by the destructor.
 */
#include "engine/lua/LBlockAllocator.h"

#include "core/Log.h"

#include <cstdlib>
#include <cstring>

namespace ZORBEL
{
namespace
{
constexpr size_t HEADER = sizeof(LBlockAllocator::BlockHeader);
} // namespace

LBlockAllocator::LBlockAllocator(const size_t* counts, size_t classCount)
{
    __init(counts, classCount);
}

// Frees the pool and every block made beyond it; blocks carved from the pool live inside it and
// are not freed one by one.
LBlockAllocator::~LBlockAllocator()
{
    for (void* region : m_allocations)
        std::free(region);
}

void LBlockAllocator::__init(const size_t* counts, size_t classCount)
{
    const size_t classes = classCount < CLASS_COUNT ? classCount : CLASS_COUNT;
    size_t total = 0;
    // Each class k takes its count of blocks of MIN_BLOCK << k bytes, each with a 24-byte header;
    // counts[0] = 10 reserves 10 * (24 + 32) = 560 bytes. A null counts gives a total of zero and
    // no pool.
    for (size_t k = 0; k < classes; ++k)
        total += (counts ? counts[k] : 0) * (HEADER + (size_t(MIN_BLOCK) << k));
    // With no pool, every uncarved count stays zero, so each request falls through to the heap.
    if (total == 0)
        return;
    char* pool = static_cast<char*>(std::malloc(total));
    if (!pool)
    {
        // Every request then comes from the heap, block by block.
        Log::error("Lua block allocator: no pool of %zu bytes; allocating block by block", total);
        return;
    }
    m_allocations.pushBack(pool);
    m_poolSize = total;

    // Each class's blocks are carved from its part of the pool when first asked for, in address
    // order: writing every header here would touch the whole pool's pages at start-up.
    char* cursor = pool;
    for (size_t k = 0; k < classes; ++k)
    {
        m_uncarved[k] = cursor;
        m_uncarvedCount[k] = counts[k];
        cursor += counts[k] * (HEADER + (size_t(MIN_BLOCK) << k));
    }
}

void* LBlockAllocator::__malloc(size_t size)
{
    // Sizes round up to a power of two no smaller than MIN_BLOCK: a request for 100 bytes goes 32,
    // 64, 128 and lands in class 2. The guard stops the doubling before it could wrap around.
    size_t rounded = MIN_BLOCK;
    while (rounded < size)
    {
        if (rounded > (size_t(-1) >> 2))
            return nullptr;
        rounded <<= 1;
    }
    i32 classIndex = OVERSIZE_CLASS;
    if (rounded <= MAX_BLOCK)
    {
        classIndex = 0;
        while ((size_t(MIN_BLOCK) << classIndex) < rounded)
            ++classIndex;
        if (BlockHeader* header = m_freeLists[classIndex])
        {
            m_freeLists[classIndex] = header->next;
            header->next = nullptr;
            return reinterpret_cast<char*>(header) + HEADER;
        }
        if (m_uncarvedCount[classIndex] > 0)
        {
            BlockHeader* header = reinterpret_cast<BlockHeader*>(m_uncarved[classIndex]);
            m_uncarved[classIndex] += HEADER + rounded;
            --m_uncarvedCount[classIndex];
            header->magic = MAGIC;
            header->size = static_cast<u32>(rounded);
            header->classIndex = classIndex;
            header->next = nullptr;
            return reinterpret_cast<char*>(header) + HEADER;
        }
    }
    // The header holds the size in 32 bits, so a larger block could not be recorded.
    if (rounded > 0xFFFFFFFFu)
        return nullptr;
    char* region = static_cast<char*>(std::malloc(rounded + HEADER));
    if (!region)
        return nullptr;
    const u32 count = m_allocations.count();
    m_allocations.pushBack(region);
    if (m_allocations.count() != count + 1)
    {
        // Unrecorded, the region could never be freed; refuse instead.
        std::free(region);
        return nullptr;
    }
    BlockHeader* header = reinterpret_cast<BlockHeader*>(region);
    header->magic = MAGIC;
    header->size = static_cast<u32>(rounded);
    // A block made here because its class ran dry keeps that class's index, so once released it
    // joins the free list and is reused like a pool block.
    header->classIndex = classIndex;
    header->next = nullptr;
    return region + HEADER;
}

void LBlockAllocator::release(void* data)
{
    BlockHeader* header = headerOf(data);
    if (header->classIndex < 0 || header->classIndex >= static_cast<i32>(CLASS_COUNT))
        return; // oversize blocks stay allocated until destruction
    header->next = m_freeLists[header->classIndex];
    m_freeLists[header->classIndex] = header;
}

void* LBlockAllocator::__lalloc(void* ptr, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        if (ptr)
            release(ptr);
        return nullptr;
    }
    if (!ptr)
        return __malloc(newSize);
    // The block keeps its rounded size, so shrinking in place needs no copy.
    if (newSize < oldSize)
        return ptr; // blocks never shrink
    // Growth moves to a newly found block, copies the oldSize bytes Lua still uses, then returns
    // the old block to its free list.
    void* grown = __malloc(newSize);
    if (!grown)
        return nullptr; // Lua keeps the old block on a failed reallocation
    std::memcpy(grown, ptr, oldSize);
    release(ptr);
    return grown;
}

u32 LBlockAllocator::getFreeCount(u32 classIndex) const
{
    if (classIndex >= CLASS_COUNT)
        return 0;
    // Free means not yet carved plus released; the free list is walked, so the cost grows with its
    // length.
    u32 count = static_cast<u32>(m_uncarvedCount[classIndex]);
    for (const BlockHeader* header = m_freeLists[classIndex]; header; header = header->next)
        ++count;
    return count;
}
} // namespace ZORBEL
