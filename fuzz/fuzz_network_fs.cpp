// The network file system over an untrusted chunk archive: the archive is mounted, its members
// (and a name it lacks) registered with true or false sizes and chunk ids, then opened, read,
// seeked, closed, re-registered and re-mounted in an order the input chooses.
//
// Input: one byte L, then L bytes of operations, then the archive's bytes.

#include "FuzzSupport.h"

#include "core/Buffer.h"
#include "core/NetworkFileSystem.h"
#include "core/String.h"
#include "core/ZipArchive.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
constexpr u32 MAX_NAMES = 16;
constexpr int MAX_OPS = 64;
constexpr u32 MAX_READ_BYTES = 64 * 1024;

struct Name
{
    std::string text;
    u32 size;
};

// The members' names and sizes as the archive lists them.
std::vector<Name> listMembers(const std::string& path)
{
    std::vector<Name> names;
    ZipArchive archive;
    if (!archive.open(path.c_str()))
        return names;
    for (u32 i = 0; i < archive.getCount() && names.size() < MAX_NAMES; ++i)
    {
        const ZipEntry* entry = archive.getEntry(i);
        if (entry && entry->getName().hasText())
            names.push_back({entry->getName().c_str(), static_cast<u32>(entry->getSize())});
    }
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t controlLength = std::min<size_t>(data[0], size - 1);
    FuzzInput in(data + 1, controlLength);
    const uint8_t* archiveBytes = data + 1 + controlLength;
    const size_t archiveSize = size - 1 - controlLength;

    // Named as the story manager names its chunks.
    static const std::string s_path = scratchFile("archive_000.zip");
    if (!writeFile(s_path, archiveBytes, archiveSize))
        return 0;
    std::vector<Name> names = listMembers(s_path);
    names.push_back({"not/in/the/archive.bin", 10});

    NetworkFileSystem fs;
    const u32 id = in.u8() % 3;
    for (const Name& name : names)
    {
        const u32 registered = in.flag() ? name.size : in.u32();
        fs.registerFile(name.text.c_str(), registered, in.u8() % 4 == 0 ? id + 1 : id);
        FUZZ_CHECK(fs.exists(name.text.c_str()) == FileSystem::EXISTS_FILE);
        FUZZ_CHECK(fs.size(name.text.c_str()) == registered);
    }
    fs.mountArchive(s_path.c_str(), id);

    std::vector<FileHandle> handles;
    std::vector<u8> buffer;
    auto pickName = [&]() -> const char*
    { return names[in.below(static_cast<u32>(names.size()))].text.c_str(); };
    auto pickHandle = [&]() -> FileHandle
    {
        // Now and then a handle that was never given out.
        if (handles.empty() || in.u8() % 8 == 0)
            return in.u32();
        return handles[in.below(static_cast<u32>(handles.size()))];
    };

    for (int op = 0; op < MAX_OPS && !in.empty(); ++op)
    {
        switch (in.u8() % 12)
        {
        case 0:
        {
            const FileHandle handle = fs.open(pickName(), "rb");
            if (handle)
            {
                FUZZ_CHECK(fs.tell(handle) == 0);
                handles.push_back(handle);
            }
            break;
        }
        case 1:
        {
            const FileHandle handle = pickHandle();
            const u32 itemSize = in.u8() % 8 + 1;
            const u32 count = in.u32() % (MAX_READ_BYTES / itemSize);
            buffer.resize(static_cast<size_t>(itemSize) * count + 1);
            const u32 before = fs.tell(handle);
            const u32 got = fs.read(buffer.data(), itemSize, count, handle);
            FUZZ_CHECK(got <= count);
            if (before != FileSystem::INVALID_POSITION)
                FUZZ_CHECK(fs.tell(handle) >= before + got * itemSize);
            break;
        }
        case 2:
        {
            const FileHandle handle = pickHandle();
            const i32 offset = static_cast<i16>(in.u16());
            const u32 origin = in.u8() % 4;
            const bool moved = fs.seek(handle, offset, static_cast<FileSystem::EOrigin>(origin));
            if (offset < 0)
                FUZZ_CHECK(!moved);
            if (moved && origin != FileSystem::ORIGIN_CURRENT && origin != FileSystem::ORIGIN_END)
                FUZZ_CHECK(fs.tell(handle) == static_cast<u32>(offset));
            break;
        }
        case 3:
        {
            const FileHandle handle = pickHandle();
            const bool known = std::find(handles.begin(), handles.end(), handle) != handles.end();
            FUZZ_CHECK(fs.close(handle) == known);
            handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
            FUZZ_CHECK(fs.tell(handle) == FileSystem::INVALID_POSITION);
            break;
        }
        case 4:
        {
            String text;
            fs.readTextFile(text, pickName());
            break;
        }
        case 5:
        {
            Buffer bytes;
            fs.readBinaryFile(bytes, pickName());
            break;
        }
        case 6:
        {
            const char* name = pickName();
            const bool mounted = fs.isFileMounted(name);
            const ZipEntry* entry = fs.getZipEntry(name);
            if (entry)
                FUZZ_CHECK(mounted && entry->getName() == name);
            break;
        }
        case 7:
            // Mounted again, under the same or another chunk id, while handles may read the
            // archive it replaces.
            fs.mountArchive(s_path.c_str(), in.u8() % 3);
            break;
        case 8:
        {
            const char* name = pickName();
            fs.unregisterFile(name);
            FUZZ_CHECK(fs.exists(name) == FileSystem::EXISTS_NONE);
            FUZZ_CHECK(fs.open(name, "rb") == 0);
            break;
        }
        case 9:
            fs.registerFile(pickName(), in.u32(), in.u8() % 3);
            break;
        case 10:
        {
            const char* name = pickName();
            fs.exists(name);
            fs.size(name);
            break;
        }
        default:
            fs.deleteCache();
            handles.clear();
            // The archive file went with the cache: write it again for later mounts.
            writeFile(s_path, archiveBytes, archiveSize);
            break;
        }
    }
    // The file system closes the handles still open.
    return 0;
}
