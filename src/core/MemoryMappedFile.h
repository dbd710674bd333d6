#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <cstring>
#include <type_traits>

namespace ZORBEL
{
// Read-only windows onto one file. Each window is mapped from the start of its page, so any
// offset can be asked for; windows stay valid until unmapped, even after close().
class MemoryMappedFile : public NonCopyable
{
public:
    MemoryMappedFile() = default;
    ~MemoryMappedFile();

    // Opens path read-only (closing any file open before). False when it cannot be opened.
    bool open(const char* path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // The size bytes at offset, or null when no file is open, the window reaches past the end
    // of the file or the system refuses the mapping.
    const void* map(u64 offset, u32 size);
    // Releases a window returned by map with the same size.
    bool unmap(const void* pointer, u32 size);

    // Copies count records at offset into out through a temporary window.
    template <typename T> bool read(T* out, u64 offset, u32 count)
    {
        static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");
        const u64 bytes = static_cast<u64>(sizeof(T)) * count;
        if (!out || bytes == 0 || bytes > 0xFFFFFFFFu)
            return false;
        const void* const window = map(offset, static_cast<u32>(bytes));
        if (!window)
            return false;
        std::memcpy(static_cast<void*>(out), window, static_cast<size_t>(bytes));
        return unmap(window, static_cast<u32>(bytes));
    }

    u64 getFileSize() const { return m_fileSize; }
    u32 getMappingCount() const { return m_mappings; }
    u64 getPageMask() const { return m_pageMask; }

private:
    int m_fd = -1;
    // Size of the open file; windows past it would fault on access.
    u64 m_fileSize = 0;
    u32 m_mappings = 0;
    // An offset ANDed with it gives the start of its page.
    u64 m_pageMask = 0;
};
} // namespace ZORBEL
