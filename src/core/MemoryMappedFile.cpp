/*
 * Maps read-only windows of one regular file with POSIX mmap. open keeps the descriptor, file size
 * and page mask; map rounds each offset down to its page and returns a pointer shifted into the
 * window; unmap works back from that pointer to the page start.
 */
#include "core/MemoryMappedFile.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZORBEL
{
MemoryMappedFile::~MemoryMappedFile()
{
    close();
}

bool MemoryMappedFile::open(const char* path)
{
    // Any earlier file is closed first, so a failed open leaves none open.
    close();
    if (!path)
        return false;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_fileSize = static_cast<u64>(info.st_size);
    // With 4096-byte pages the mask clears the low 12 bits; close() keeps it, so windows can still
    // be unmapped afterwards.
    m_pageMask = ~static_cast<u64>(pageSize - 1);
    return true;
}

void MemoryMappedFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_fileSize = 0;
}

const void* MemoryMappedFile::map(u64 offset, u32 size)
{
    // Comparing size with the room left avoids overflow in offset + size.
    if (m_fd < 0 || size == 0 || offset > m_fileSize || size > m_fileSize - offset)
        return nullptr;
    const u64 pageStart = offset & m_pageMask;
    // Offset 5000 with 4096-byte pages maps from 4096 and returns the window plus 904.
    const u64 inPage = offset & ~m_pageMask;
    void* const window = ::mmap(nullptr, static_cast<size_t>(inPage + size), PROT_READ, MAP_SHARED, m_fd,
                                static_cast<off_t>(pageStart));
    if (window == MAP_FAILED)
        return nullptr;
    ++m_mappings;
    return static_cast<const u8*>(window) + inPage;
}

bool MemoryMappedFile::unmap(const void* pointer, u32 size)
{
    if (!pointer || m_pageMask == 0)
        return false;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pointer);
    const std::uintptr_t pageStart = address & static_cast<std::uintptr_t>(m_pageMask);
    // The length matches map's: the in-page bytes plus size.
    if (::munmap(reinterpret_cast<void*>(pageStart), static_cast<size_t>(address - pageStart) + size) != 0)
        return false;
    if (m_mappings)
        --m_mappings;
    return true;
}
} // namespace ZORBEL
