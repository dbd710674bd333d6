#pragma once

#include "core/TArray.h"
#include "core/Types.h"
#include "engine/lua/LAllocator.h"

#include <cstddef>

namespace ZORBEL
{
// A pooled allocator for Lua: thirteen power-of-two size classes (32 to 131072 bytes) carved from
// one region obtained up front, each with its own free list; a class that runs dry, and anything
// larger, comes from the system heap. Nothing is given back to the system before destruction.
class LBlockAllocator : public LAllocator
{
    ZORBEL_RTTI(LBlockAllocator, LAllocator)

public:
    static constexpr u32 CLASS_COUNT = 13;
    static constexpr u32 MIN_BLOCK = 32;
    static constexpr u32 MAX_BLOCK = MIN_BLOCK << (CLASS_COUNT - 1);
    static constexpr u32 MAGIC = 0x11002233u;
    static constexpr i32 OVERSIZE_CLASS = -1;

    // In front of every block's data.
    struct BlockHeader
    {
        u32 magic;
        u32 size;
        i32 classIndex;
        BlockHeader* next;
    };
    static_assert(sizeof(BlockHeader) == 24, "a block takes 24 bytes of header before its data");

    // counts[k]: blocks of class k in the pool; classCount is CLASS_COUNT (only that many are read).
    LBlockAllocator(const size_t* counts, size_t classCount);
    ~LBlockAllocator() override;

    void* __lalloc(void* ptr, size_t oldSize, size_t newSize) override;

    // The header of a block handed out.
    static BlockHeader* headerOf(void* data)
    {
        return reinterpret_cast<BlockHeader*>(static_cast<char*>(data) - sizeof(BlockHeader));
    }
    u32 getFreeCount(u32 classIndex) const;
    // Regions obtained from the system heap: the pool and each block made beyond it.
    u32 getRegionCount() const { return m_allocations.count(); }
    size_t getPoolSize() const { return m_poolSize; }

private:
    void __init(const size_t* counts, size_t classCount);
    void* __malloc(size_t size);
    void release(void* data);

    BlockHeader* m_freeLists[CLASS_COUNT] = {};
    // The next pool block of each class not yet handed out, and how many remain.
    char* m_uncarved[CLASS_COUNT] = {};
    size_t m_uncarvedCount[CLASS_COUNT] = {};
    TArray<void*> m_allocations;
    size_t m_poolSize = 0;
};
} // namespace ZORBEL
