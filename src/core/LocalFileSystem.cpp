#include "core/LocalFileSystem.h"

#include "core/Buffer.h"
#include "core/FilePath.h"
#include "core/String.h"
#include "core/TArray.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZORBEL
{
namespace
{
std::FILE* toFile(FileHandle handle)
{
    return reinterpret_cast<std::FILE*>(handle);
}

// Size of an open file from its end position, with the position put back at the start.
// False when the file cannot be measured or is too large for the engine's 32-bit sizes.
bool measure(std::FILE* file, u32& size)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long end = std::ftell(file);
    if (end < 0 || static_cast<unsigned long>(end) > 0xFFFFFFFFul || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    size = static_cast<u32>(end);
    return true;
}
} // namespace

int LocalFileSystem::exists(const char* path)
{
    struct stat info;
    if (!path || ::stat(path, &info) != 0)
        return EXISTS_NONE;
    return S_ISDIR(info.st_mode) ? EXISTS_DIRECTORY : EXISTS_FILE;
}

u32 LocalFileSystem::size(const char* path)
{
    if (!path)
        return 0;
    std::FILE* const file = std::fopen(path, "rb");
    if (!file)
        return 0;
    u32 result = 0;
    if (!measure(file, result))
        result = 0;
    std::fclose(file);
    return result;
}

FileHandle LocalFileSystem::open(const char* path, const char* mode)
{
    if (!path || !mode)
        return 0;
    return reinterpret_cast<FileHandle>(std::fopen(path, mode));
}

bool LocalFileSystem::close(FileHandle handle)
{
    return handle && std::fclose(toFile(handle)) == 0;
}

int LocalFileSystem::mkdir(const char* path, int mode)
{
    if (!path)
        return -1;
    return ::mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

bool LocalFileSystem::createPath(const char* path)
{
    if (!path)
        return false;

    char combined[MAX_PATH_LENGTH];
    size_t length = 0;
    const size_t pathLength = std::strlen(path);
    if (path[0] == '/')
    {
        if (pathLength >= MAX_PATH_LENGTH)
            return false;
    }
    else
    {
        if (!::getcwd(combined, MAX_PATH_LENGTH))
            return false;
        length = std::strlen(combined);
        // A path that does not fit is refused rather than cut, which would create other directories.
        if (length + 1 + pathLength >= MAX_PATH_LENGTH)
            return false;
        combined[length++] = '/';
    }
    std::memcpy(combined + length, path, pathLength + 1);

    // Every parent from the left, then the whole path; directories that already exist make
    // mkdir fail harmlessly.
    for (char* slash = std::strchr(combined + 1, '/'); slash; slash = std::strchr(slash + 1, '/'))
    {
        *slash = '\0';
        ::mkdir(combined, 0700);
        *slash = '/';
    }
    ::mkdir(combined, 0700);
    return exists(combined) == EXISTS_DIRECTORY;
}

int LocalFileSystem::chmod(const char* path, int mode)
{
    if (!path)
        return -1;
    return ::chmod(path, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
}

bool LocalFileSystem::flush(FileHandle handle)
{
    // fflush(nullptr) would flush every stream of the process; no handle is no file.
    return handle && std::fflush(toFile(handle)) == 0;
}

int LocalFileSystem::printf(FileHandle handle, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vprintf(handle, format, args);
    va_end(args);
    return result;
}

int LocalFileSystem::vprintf(FileHandle handle, const char* format, va_list args)
{
    if (!handle || !format)
        return -1;
    const int result = std::vfprintf(toFile(handle), format, args);
    return result < 0 ? -1 : result;
}

u32 LocalFileSystem::read(void* buffer, u32 size, u32 count, FileHandle handle)
{
    if (!handle || !buffer || size == 0 || count == 0)
        return 0;
    return static_cast<u32>(std::fread(buffer, size, count, toFile(handle)));
}

u32 LocalFileSystem::write(const void* buffer, u32 size, u32 count, FileHandle handle)
{
    if (!handle || !buffer || size == 0 || count == 0)
        return 0;
    return static_cast<u32>(std::fwrite(buffer, size, count, toFile(handle)));
}

bool LocalFileSystem::seek(FileHandle handle, i32 offset, EOrigin origin)
{
    if (!handle)
        return false;
    int whence = SEEK_SET;
    if (origin == ORIGIN_CURRENT)
        whence = SEEK_CUR;
    else if (origin == ORIGIN_END)
        whence = SEEK_END;
    return std::fseek(toFile(handle), offset, whence) == 0;
}

u32 LocalFileSystem::tell(FileHandle handle)
{
    if (!handle)
        return INVALID_POSITION;
    const long position = std::ftell(toFile(handle));
    // Positions that do not fit the 32-bit answer are reported as failures, not cut.
    if (position < 0 || static_cast<unsigned long>(position) >= INVALID_POSITION)
        return INVALID_POSITION;
    return static_cast<u32>(position);
}

bool LocalFileSystem::eof(FileHandle handle)
{
    // No file has nothing left to read.
    return !handle || std::feof(toFile(handle)) != 0;
}

bool LocalFileSystem::setcwd(const char* path)
{
    return path && ::chdir(path) == 0;
}

bool LocalFileSystem::getCurrentDirectory(char* buffer, u32 size)
{
    return buffer && size && ::getcwd(buffer, size) != nullptr;
}

bool LocalFileSystem::getFilesInDirectory(TArray<String>& out, const char* directory, const char* extension,
                                          bool recursive)
{
    DIR* const listing = ::opendir(directory ? directory : ".");
    if (!listing)
        return false;

    char path[MAX_PATH_LENGTH];
    while (const dirent* entry = ::readdir(listing))
    {
        const int written = directory ? std::snprintf(path, sizeof(path), "%s/%s", directory, entry->d_name)
                                      : std::snprintf(path, sizeof(path), "%s", entry->d_name);
        // A path that does not fit would name another file; leave it out.
        if (written < 0 || static_cast<u32>(written) >= MAX_PATH_LENGTH)
            continue;

        const int kind = exists(path);
        if (kind == EXISTS_FILE)
        {
            const char* const dot = std::strrchr(path, '.');
            if (!extension || !dot || std::strcmp(dot + 1, extension) == 0)
                out.pushBack(String(path));
        }
        else if (kind == EXISTS_DIRECTORY && recursive)
        {
            // A link to a directory is not followed: it could lead out of the listed tree or
            // back into it for ever.
            struct stat link;
            const bool isLink = ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
            if (!isLink && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                getFilesInDirectory(out, path, extension, recursive);
        }
    }
    ::closedir(listing);
    return true;
}

bool LocalFileSystem::deleteFile(const char* path)
{
    return path && std::remove(path) == 0;
}

bool LocalFileSystem::readTextFile(String& out, const char* path)
{
    out.clear();
    if (!path)
        return false;
    std::FILE* const file = std::fopen(path, "r");
    if (!file)
        return false;

    // The text is read straight into the string's own storage.
    u32 size = 0;
    size_t bytes = 0;
    if (measure(file, size))
    {
        out.expand(size, false);
        if (out.data() && out.capacity() >= size)
            bytes = std::fread(out.data(), 1, size, file);
    }
    std::fclose(file);

    if (out.data())
        out.data()[bytes] = '\0';
    return bytes > 0;
}

bool LocalFileSystem::writeWholeFile(const char* path, const char* mode, const void* data, u32 size)
{
    if (!path)
        return false;
    FilePath split(path);
    if (split.directory())
        createPath(split.directory());

    std::FILE* const file = std::fopen(path, mode);
    if (!file)
        return false;
    const size_t written = data && size ? std::fwrite(data, 1, size, file) : 0;
    // Buffered bytes reach the file only at fclose; a failure there is a failed write.
    const bool closed = std::fclose(file) == 0;
    return written > 0 && closed;
}

bool LocalFileSystem::writeTextFile(const char* path, const char* text)
{
    return writeWholeFile(path, "w", text, text ? static_cast<u32>(std::strlen(text)) : 0);
}

bool LocalFileSystem::writeBinaryFile(const char* path, const void* data, u32 size)
{
    return writeWholeFile(path, "wb", data, size);
}

bool LocalFileSystem::readBinaryFile(Buffer& out, const char* path)
{
    if (!path)
        return false;
    std::FILE* const file = std::fopen(path, "rb");
    if (!file)
        return false;

    u32 size = 0;
    size_t bytes = 0;
    bool reserved = false;
    if (measure(file, size))
    {
        u8* const target = static_cast<u8*>(out.allocAligned(size, 1));
        if (target)
        {
            reserved = true;
            bytes = std::fread(target, 1, size, file);
            // A file that shrank under us leaves no unread tail in the content.
            if (bytes < size)
                out.setSize(out.size() - static_cast<u32>(size - bytes));
        }
    }
    std::fclose(file);
    return reserved && bytes > 0;
}
} // namespace ZORBEL
