#pragma once

#include "core/NonCopyable.h"
#include "core/RTTI.h"
#include "core/Types.h"

#include <cstddef>

namespace ZORBEL
{
// The allocator a Lua environment owns, with Lua's allocation-function contract: newSize 0 frees
// ptr and gives null, anything else (re)allocates. The counters are what the Memory module
// reports.
class LAllocator : public NonCopyable
{
    ZORBEL_RTTI_ROOT(LAllocator)

public:
    LAllocator() = default;
    virtual ~LAllocator();

    // The system heap: realloc, or free for newSize 0.
    virtual void* __lalloc(void* ptr, size_t oldSize, size_t newSize);

    // Lua's lua_Alloc over an allocator passed as the user data.
    static void* luaAlloc(void* allocator, void* ptr, size_t oldSize, size_t newSize);

    u32 getCurrentBytesAllocated() const { return m_currentBytes; }
    u32 getCurrentBlocksAllocated() const { return m_currentBlocks; }
    u32 getTotalBlocksAllocated() const { return m_totalBlocks; }

protected:
    u32 m_currentBytes = 0;
    u32 m_currentBlocks = 0;
    u32 m_reserved = 0;
    u32 m_totalBlocks = 0;
};
} // namespace ZORBEL
