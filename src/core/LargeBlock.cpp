/*
 * Hints huge-page backing for large blocks through madvise; where MADV_HUGEPAGE is not defined it
 * compiles to a call that does nothing.
 */
#include "core/LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>

namespace ZORBEL
{

namespace
{
constexpr std::uintptr_t HUGE_PAGE_BYTES = 2u * 1024u * 1024u;
}

void adviseLargeBlock(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (!data || bytes < LARGE_BLOCK_MIN_BYTES)
        return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end rounded down, so a 5 MB block at address 1 MB advises 2
    // MB to 6 MB, which is two whole pages.
    const std::uintptr_t first = (begin + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE_BYTES - 1);
    if (last > first)
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace ZORBEL
