/*
 * Forwards each stream operation to the bound file system through one handle. Every call first
 * checks isReady, so a closed stream or a file system with non-zero status makes reads and writes
 * return 0 and tell return INVALID_POSITION. open and the destructor both close any handle held
 * before.
 */
#include "core/FileStream.h"

namespace ZORBEL
{
FileStream::FileStream(FileSystem* fs, const char* path, const char* mode)
{
    open(fs, path, mode);
}

FileStream::~FileStream()
{
    close();
}

bool FileStream::open(FileSystem* fs, const char* path, const char* mode)
{
    // Closing first keeps a reopen from leaking the earlier handle; m_fs is set even when nothing
    // opens, and the result depends on the handle alone.
    close();
    m_fs = fs;
    if (fs && path && mode && fs->status() == 0)
        m_handle = fs->open(path, mode);
    return m_handle != 0;
}

void FileStream::close()
{
    if (m_handle && m_fs)
    {
        m_fs->flush(m_handle);
        m_fs->close(m_handle);
    }
    m_handle = 0;
}

bool FileStream::flush()
{
    return isReady() && m_fs->flush(m_handle);
}

bool FileStream::seek(i32 offset, FileSystem::EOrigin origin)
{
    return isReady() && m_fs->seek(m_handle, offset, origin);
}

u32 FileStream::tell()
{
    return isReady() ? m_fs->tell(m_handle) : FileSystem::INVALID_POSITION;
}

u32 FileStream::size()
{
    if (!isReady())
        return 0;
    // The size is measured by seeking to the end and reading tell, then seeking back; a failed
    // first tell or end seek answers 0.
    const u32 position = m_fs->tell(m_handle);
    if (position == FileSystem::INVALID_POSITION || !m_fs->seek(m_handle, 0, FileSystem::ORIGIN_END))
        return 0;
    const u32 end = m_fs->tell(m_handle);
    // The remembered position came from tell, so it is a valid non-negative offset; seek takes
    // a signed one, so positions past 2 GiB are restored in two steps.
    if (position <= 0x7FFFFFFFu)
    {
        m_fs->seek(m_handle, static_cast<i32>(position), FileSystem::ORIGIN_START);
    }
    else
    {
        m_fs->seek(m_handle, 0x7FFFFFFF, FileSystem::ORIGIN_START);
        // For position 0x80000005 the stream seeks to 0x7FFFFFFF from the start, then 6 forward
        // from there.
        m_fs->seek(m_handle, static_cast<i32>(position - 0x7FFFFFFFu), FileSystem::ORIGIN_CURRENT);
    }
    return end == FileSystem::INVALID_POSITION ? 0 : end;
}

int FileStream::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vprintf(format, args);
    va_end(args);
    return result;
}

int FileStream::vprintf(const char* format, va_list args)
{
    if (!isReady() || !format)
        return 0;
    return m_fs->vprintf(m_handle, format, args);
}

u32 FileStream::read(void* buffer, u32 size, u32 count)
{
    // readBuffer counts whole items, so 3 items of 4 bytes read in full return 12.
    return readBuffer(buffer, size, count) * size;
}

u32 FileStream::readBuffer(void* dst, u32 size, u32 count)
{
    if (!isReady() || !dst)
        return 0;
    return m_fs->read(dst, size, count, m_handle);
}

u32 FileStream::writeBuffer(const void* src, u32 size, u32 count)
{
    if (!isReady() || !src)
        return 0;
    return m_fs->write(src, size, count, m_handle);
}
} // namespace ZORBEL
