// ZipArchive over a valid archive, written with libzip when the process starts, then damaged by
// the input: bytes set, flipped or overwritten, 32-bit fields (sizes, offsets, counts) set to
// edge values, or the archive cut short. The rest of the input drives the reads.

#include "FuzzSupport.h"
#include "ZipFuzz.h"

#include "core/ZipArchive.h"
#include "support/ZipWriter.h"

#include <string>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
std::string s_template;

// Deflated and stored members, an empty one, a directory and one long enough for skips of
// several scratch chunks.
std::string buildTemplate()
{
    const std::string path = scratchFile("template.zip");
    const std::vector<test::ZipMember> members = {
        {"story/main.lua", "-- story\nlocal door = scene:find(\"door\")\ndoor:open()\n", true, false},
        {"data/stored.bin", test::patternBytes(300, 1), false, false},
        {"empty.txt", "", true, false},
        {"dir/", "", true, true},
        {"data/long.bin", test::patternBytes(5000, 2), true, false},
    };
    std::string bytes;
    if (test::writeZip(path, members))
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file)
        {
            char chunk[4096];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
                bytes.append(chunk, got);
            std::fclose(file);
        }
    }
    if (bytes.empty())
    {
        std::fprintf(stderr, "fuzz_zip_damaged: cannot build the template archive\n");
        std::abort();
    }
    return bytes;
}

void damage(std::string& bytes, FuzzInput& in)
{
    static const u32 s_edges[] = {0u,          1u,          0x7FFFFFFFu, 0x80000000u,
                                  0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFu,     0x10000u};
    damageBytes(bytes, in, s_edges);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_template = buildTemplate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_path = scratchFile("damaged.zip");
    FuzzInput in(data, size);
    std::string bytes = s_template;
    damage(bytes, in);
    if (!writeFile(s_path, bytes))
        return 0;
    ZipArchive archive;
    if (!archive.open(s_path.c_str()))
        return 0;
    exerciseArchive(archive, in);
    return 0;
}
