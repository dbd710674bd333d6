#include "core/FileSystemLocator.h"

#include "core/FileSystem.h"
#include "core/RTTI.h"

namespace ZORBEL
{
namespace
{
FileSystem* s_fileSystems[FileSystemLocator::MAX_FILE_SYSTEMS] = {};
u32 s_count = 0;

u32 indexOf(const FileSystem* fs)
{
    for (u32 i = 0; i < s_count; ++i)
    {
        if (s_fileSystems[i] == fs)
            return i;
    }
    return s_count;
}
} // namespace

bool FileSystemLocator::addFileSystem(FileSystem* fs)
{
    if (!fs || s_count >= MAX_FILE_SYSTEMS)
        return false;
    // One file system per type: the registry destroys what it holds, and readers look file systems
    // up by type.
    if (getSpecific(fs->getRTTI()))
        return false;
    s_fileSystems[s_count++] = fs;
    return true;
}

FileSystem* FileSystemLocator::getDefault()
{
    return s_count ? s_fileSystems[0] : nullptr;
}

FileSystem* FileSystemLocator::getSpecific(const RTTI* type)
{
    if (!type)
        return nullptr;
    for (u32 i = 0; i < s_count; ++i)
    {
        if (RTTI::isKindOf(s_fileSystems[i]->getRTTI(), type))
            return s_fileSystems[i];
    }
    return nullptr;
}

bool FileSystemLocator::setDefault(FileSystem* fs)
{
    if (!fs)
        return false;
    u32 index = indexOf(fs);
    if (index == s_count)
    {
        // Not registered yet: it must be acceptable as a new entry.
        if (!addFileSystem(fs))
            return false;
        index = s_count - 1;
    }
    if (index == 0)
        return true;
    // fs takes slot 0, the former default goes to the end and the others keep their order; fs
    // leaves its old slot, so nothing is ever held twice.
    FileSystem* const former = s_fileSystems[0];
    FileSystem* reordered[MAX_FILE_SYSTEMS] = {};
    u32 n = 0;
    reordered[n++] = fs;
    for (u32 i = 1; i < s_count; ++i)
    {
        if (i != index)
            reordered[n++] = s_fileSystems[i];
    }
    reordered[n++] = former;
    for (u32 i = 0; i < n; ++i)
        s_fileSystems[i] = reordered[i];
    return true;
}

void FileSystemLocator::terminate()
{
    for (u32 i = 0; i < s_count; ++i)
    {
        delete s_fileSystems[i];
        s_fileSystems[i] = nullptr;
    }
    s_count = 0;
}

u32 FileSystemLocator::getCount()
{
    return s_count;
}

FileSystem* FileSystemLocator::get(u32 index)
{
    return index < s_count ? s_fileSystems[index] : nullptr;
}
} // namespace ZORBEL
