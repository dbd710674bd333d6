#pragma once

#include <cstddef>

namespace ZORBEL::file
{
// Writes every byte through the write seam, retrying short writes and interruptions.
bool writeAll(int fd, const void* data, size_t size);
} // namespace ZORBEL::file
