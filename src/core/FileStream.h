#pragma once

#include "core/FileSystem.h"
#include "core/NonCopyable.h"
#include "core/Stream.h"

#include <cstdarg>

namespace ZORBEL
{
// A stream over one open file of any file system. The file system must outlive the stream.
class FileStream : public Stream, public NonCopyable
{
public:
    FileStream() = default;
    FileStream(FileSystem* fs, const char* path, const char* mode);
    ~FileStream() override;

    // Opens path on fs (closing any file open before); true when the file system gave a handle.
    bool open(FileSystem* fs, const char* path, const char* mode);
    // Flushes and closes the file, if one is open.
    void close();
    bool isOpen() const { return m_handle != 0; }

    bool flush();
    bool seek(i32 offset, FileSystem::EOrigin origin);
    // Position in the file, 0xFFFFFFFF when there is none.
    u32 tell();
    // Size of the file; the position is left where it was.
    u32 size();
    ZORBEL_PRINTF_FORMAT(2, 3) int printf(const char* format, ...);
    int vprintf(const char* format, va_list args);

    // Bytes read, for readers that count bytes rather than items.
    virtual u32 read(void* buffer, u32 size, u32 count);

    u32 readBuffer(void* dst, u32 size, u32 count) override;
    u32 writeBuffer(const void* src, u32 size, u32 count) override;

    FileSystem* getFileSystem() const { return m_fs; }
    FileHandle getHandle() const { return m_handle; }

private:
    // A file is usable when it is open and its file system reports ready.
    bool isReady() const { return m_handle != 0 && m_fs && m_fs->status() == 0; }

    FileSystem* m_fs = nullptr;
    FileHandle m_handle = 0;
};
} // namespace ZORBEL
