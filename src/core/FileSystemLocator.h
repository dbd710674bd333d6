#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class FileSystem;
class RTTI;

// The process-wide registry of file systems. Slot 0 is the default that readers use. The
// registry owns what it holds and keeps at most one file system of each type. It has no lock:
// it is changed only on the thread that owns the engine.
class FileSystemLocator
{
public:
    static constexpr u32 MAX_FILE_SYSTEMS = 2;

    // Appends fs and takes ownership of it; the first one added becomes the default. Returns
    // false, leaving fs with the caller, for null, for a file system whose type is already
    // registered, and when the registry is full.
    static bool addFileSystem(FileSystem* fs);

    // Slot 0, or null when the registry is empty.
    static FileSystem* getDefault();

    // The first registered file system whose record chain holds type's record, or null.
    static FileSystem* getSpecific(const RTTI* type);
    template <typename T> static T* getSpecific() { return static_cast<T*>(getSpecific(T::_RTTI())); }

    // Makes fs the default; the former default moves to the end. A file system that is not yet
    // registered is taken over as by addFileSystem. Returns whether fs is the default afterwards.
    static bool setDefault(FileSystem* fs);

    // Destroys every registered file system in slot order and empties the registry.
    static void terminate();

    static u32 getCount();
    // The file system in slot index, or null.
    static FileSystem* get(u32 index);
};
} // namespace ZORBEL
