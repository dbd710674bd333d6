#pragma once

#include <cstddef>

namespace ZORBEL
{

// Blocks at least this large are worth backing by huge pages.
constexpr std::size_t LARGE_BLOCK_MIN_BYTES = 4u * 1024u * 1024u;

// Asks the kernel to back the whole 2 MB pages inside [data, data + bytes) by huge pages, so that
// filling a large block that was just allocated (a download body) takes one page fault per 2 MB
// instead of one per 4 KB. Only a hint: contents are unchanged, and nothing happens for smaller
// blocks or where the kernel does not offer it.
void adviseLargeBlock(void* data, std::size_t bytes);

} // namespace ZORBEL
