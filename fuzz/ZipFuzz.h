#pragma once

// Reads the members of an opened archive the ways the engine does (streamed reads, seeks in every
// direction, whole-member reads), with sizes and offsets taken from the input.

#include "FuzzSupport.h"

#include "core/Buffer.h"
#include "core/FileSystem.h"
#include "core/String.h"
#include "core/ZipArchive.h"

#include <cstring>
#include <vector>

namespace ZORBEL::fuzz
{
// Members and operations per archive, and bytes per read, kept small for speed.
constexpr u32 MAX_MEMBERS = 16;
constexpr int OPS_PER_MEMBER = 8;
constexpr u32 MAX_READ_BYTES = 64 * 1024;

inline void exerciseEntry(ZipEntry& reader, FuzzInput& in)
{
    std::vector<u8> buffer;
    for (int op = 0; op < OPS_PER_MEMBER && !in.empty(); ++op)
    {
        const u64 before = reader.getOffset();
        switch (in.u8() % 5)
        {
        case 0:
        {
            const u32 wanted = in.u32() % MAX_READ_BYTES;
            buffer.resize(wanted ? wanted : 1);
            const u64 got = reader.read(buffer.data(), wanted);
            FUZZ_CHECK(got <= wanted);
            FUZZ_CHECK(reader.getOffset() == before + got);
            break;
        }
        case 1:
        {
            // Small offsets either way, so that most targets land inside the member.
            const i64 offset = static_cast<i16>(in.u16());
            const u32 origin = in.u8() % 4;
            if (reader.seek(offset, static_cast<FileSystem::EOrigin>(origin)))
            {
                const i64 target = origin == 0   ? offset
                                   : origin == 1 ? static_cast<i64>(before) + offset
                                   : origin == 2 ? static_cast<i64>(reader.getSize())
                                                 : static_cast<i64>(before);
                FUZZ_CHECK(target >= 0 && reader.getOffset() == static_cast<u64>(target));
            }
            break;
        }
        case 2:
            // The end is always reachable: nothing is read to get there.
            FUZZ_CHECK(reader.seek(0, FileSystem::ORIGIN_END));
            FUZZ_CHECK(reader.getOffset() == reader.getSize());
            break;
        case 3:
            reader.open();
            break;
        default:
            reader.close();
            break;
        }
    }
}

inline void exerciseArchive(ZipArchive& archive, FuzzInput& in)
{
    const u32 count = archive.getCount();
    for (u32 i = 0; i < count && i < MAX_MEMBERS; ++i)
    {
        ZipEntry* entry = archive.getEntry(i);
        FUZZ_CHECK(entry != nullptr);
        const String& name = entry->getName();
        if (name.hasText())
        {
            ZipEntry* named = archive.getEntryByName(name.c_str());
            FUZZ_CHECK(named != nullptr && named->getName() == name);
        }

        // A private reader keeps its own position, as the network file system's handles do.
        ZipEntry reader;
        reader.copyFrom(*entry);
        if (reader.open())
            exerciseEntry(reader, in);
        reader.close();

        String text;
        if (entry->readTextFile(text))
            FUZZ_CHECK(text.length() <= entry->getSize());
        Buffer bytes;
        bytes.allocAligned(3, 1);
        if (entry->readBinaryFile(bytes))
            FUZZ_CHECK(bytes.size() == 3 + entry->getSize());
        else
            FUZZ_CHECK(bytes.size() == 3);
    }
    FUZZ_CHECK(archive.getEntry(count) == nullptr);
    archive.getEntryByName("no/such/member");
}
} // namespace ZORBEL::fuzz
