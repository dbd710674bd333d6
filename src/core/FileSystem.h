#pragma once

#include "core/RTTI.h"
#include "core/Types.h"

#include <cstdarg>
#include <cstdint>

namespace ZORBEL
{
class Buffer;
class String;
template <typename T> class TArray;

// An open file of a file system: an unsigned integer the size of a pointer, 0 for no file.
// Each file system decides what it holds (the local one keeps the FILE* itself).
using FileHandle = std::uintptr_t;

// Every file the engine touches goes through this interface, so a story reads its files the same
// way from a local directory or from downloaded archives.
class FileSystem
{
    ZORBEL_RTTI_ROOT(FileSystem)

public:
    // Seek origins; any other value seeks from the start.
    enum EOrigin
    {
        ORIGIN_START = 0,
        ORIGIN_CURRENT = 1,
        ORIGIN_END = 2,
    };

    // Answers of exists().
    enum EExists
    {
        EXISTS_NONE = 0,
        EXISTS_FILE = 1,
        EXISTS_DIRECTORY = 2,
    };

    virtual ~FileSystem();

    // 0 when the file system is ready for use.
    virtual int status() { return 0; }

    // EXISTS_NONE, EXISTS_FILE or EXISTS_DIRECTORY.
    virtual int exists(const char* path) = 0;
    // Size of the file in bytes, 0 when it cannot be found.
    virtual u32 size(const char* path) = 0;
    // Modes as for fopen ("r", "rb", "w", "wb" ...); 0 on failure.
    virtual FileHandle open(const char* path, const char* mode) = 0;
    virtual bool close(FileHandle handle) = 0;
    // 0 on success, -1 on failure.
    virtual int mkdir(const char* path, int mode) = 0;
    // Creates every missing directory of path.
    virtual bool createPath(const char* path) = 0;
    virtual int chmod(const char* path, int mode) = 0;
    virtual bool flush(FileHandle handle) = 0;
    ZORBEL_PRINTF_FORMAT(3, 4) virtual int printf(FileHandle handle, const char* format, ...) = 0;
    // Characters written, or -1.
    virtual int vprintf(FileHandle handle, const char* format, va_list args) = 0;
    // Both return the number of whole items transferred.
    virtual u32 read(void* buffer, u32 size, u32 count, FileHandle handle) = 0;
    virtual u32 write(const void* buffer, u32 size, u32 count, FileHandle handle) = 0;
    virtual bool seek(FileHandle handle, i32 offset, EOrigin origin) = 0;
    // Position in the file, 0xFFFFFFFF on failure.
    virtual u32 tell(FileHandle handle) = 0;
    virtual bool eof(FileHandle handle) = 0;
    // The working directory is process-wide: changing it changes it for every thread.
    virtual bool setcwd(const char* path) = 0;
    virtual bool getCurrentDirectory(char* buffer, u32 size) = 0;
    // Appends the paths of the files found to out; the result tells only whether the directory
    // could be read.
    virtual bool getFilesInDirectory(TArray<String>& out, const char* directory, const char* extension,
                                     bool recursive) = 0;
    virtual bool deleteFile(const char* path) = 0;
    // Whole-file helpers; false when nothing could be read or written.
    virtual bool readTextFile(String& out, const char* path) = 0;
    virtual bool writeTextFile(const char* path, const char* text) = 0;
    // Appends the file's bytes to out.
    virtual bool readBinaryFile(Buffer& out, const char* path) = 0;
    virtual bool writeBinaryFile(const char* path, const void* data, u32 size) = 0;

    // This file system as T when T's record lies on its record chain, else null.
    template <typename T> T* castTo() { return rtti_cast<T>(this); }
    template <typename T> const T* castTo() const { return rtti_cast<T>(this); }

    static constexpr u32 INVALID_POSITION = 0xFFFFFFFFu;
};
} // namespace ZORBEL
