/*
 * Backs Lua's allocation callback with the C heap: luaAlloc casts its user data back to the
 * allocator and calls its virtual __lalloc.
 */
#include "engine/lua/LAllocator.h"

#include <cstdlib>

namespace ZORBEL
{
LAllocator::~LAllocator() = default;

void* LAllocator::__lalloc(void* ptr, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, newSize);
}

void* LAllocator::luaAlloc(void* allocator, void* ptr, size_t oldSize, size_t newSize)
{
    return static_cast<LAllocator*>(allocator)->__lalloc(ptr, oldSize, newSize);
}
} // namespace ZORBEL
