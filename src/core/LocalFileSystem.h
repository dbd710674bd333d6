#pragma once

#include "core/FileSystem.h"

#include <cstdio>

namespace ZORBEL
{
// The device's own files, through stdio and POSIX calls. It keeps no state, so any thread may use
// it; a handle (the FILE* itself) belongs to one thread at a time.
class LocalFileSystem : public FileSystem
{
    ZORBEL_RTTI(LocalFileSystem, FileSystem)

public:
    // Longest path, terminator included, that createPath and getFilesInDirectory build.
    static constexpr u32 MAX_PATH_LENGTH = 1024;

    LocalFileSystem() = default;
    ~LocalFileSystem() override = default;

    int exists(const char* path) override;
    u32 size(const char* path) override;
    FileHandle open(const char* path, const char* mode) override;
    bool close(FileHandle handle) override;
    int mkdir(const char* path, int mode) override;
    // Creates path and its missing parents with mode 0700: an absolute path as it is, a relative
    // one under the working directory. True when the directory exists afterwards.
    bool createPath(const char* path) override;
    // POSIX chmod: 0 on success, -1 on failure.
    int chmod(const char* path, int mode) override;
    bool flush(FileHandle handle) override;
    ZORBEL_PRINTF_FORMAT(3, 4) int printf(FileHandle handle, const char* format, ...) override;
    int vprintf(FileHandle handle, const char* format, va_list args) override;
    u32 read(void* buffer, u32 size, u32 count, FileHandle handle) override;
    u32 write(const void* buffer, u32 size, u32 count, FileHandle handle) override;
    bool seek(FileHandle handle, i32 offset, EOrigin origin) override;
    u32 tell(FileHandle handle) override;
    bool eof(FileHandle handle) override;
    bool setcwd(const char* path) override;
    bool getCurrentDirectory(char* buffer, u32 size) override;
    // Appends directory + "/" + name (the bare name when directory is null) of every file whose
    // path has no "." or whose text after the path's last "." equals extension; directories other
    // than "." and ".." are searched too when recursive is set. False when directory cannot be read.
    bool getFilesInDirectory(TArray<String>& out, const char* directory, const char* extension,
                             bool recursive) override;
    bool deleteFile(const char* path) override;
    bool readTextFile(String& out, const char* path) override;
    bool writeTextFile(const char* path, const char* text) override;
    bool readBinaryFile(Buffer& out, const char* path) override;
    bool writeBinaryFile(const char* path, const void* data, u32 size) override;

    std::FILE* getNativeFilePtr(FileHandle handle) const { return reinterpret_cast<std::FILE*>(handle); }

private:
    bool writeWholeFile(const char* path, const char* mode, const void* data, u32 size);
};
} // namespace ZORBEL
