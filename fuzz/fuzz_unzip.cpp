// Unpacking archives under limits: the input is an archive of its own (first byte even) or damages
// a valid template archive (first byte odd), with hostile names, directories and an encrypted
// member among the template's. Whatever happens, nothing appears outside the fresh target
// directory and no link appears inside it.

#include "FuzzSupport.h"

#include "content/ContentTestSupport.h"
#include "libcontent/File.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
std::string s_template;

std::string buildTemplate()
{
    const std::string path = scratchFile("template.zip");
    const std::vector<test::ArchiveMember> members = {
        {"scripts/app.lua", "-- story\nprint('hello')\n"},
        {"common/", "", true},
        {"common/fonts/a.fnt", test::patternBytes(700, 1), false, false},
        {"secret.bin", test::patternBytes(300, 2), false, true, 0, "password"},
        {"x/y/z/deep.txt", "deep"},
        {"empty", ""},
    };
    if (!test::writeArchive(path, members))
    {
        std::fprintf(stderr, "fuzz_unzip: cannot build the template archive\n");
        std::abort();
    }
    return test::TempDir::read(path);
}

void damage(std::string& bytes, FuzzInput& in)
{
    static const u32 s_edges[] = {0u,          1u,      0x7FFFFFFFu, 0x80000000u,
                                  0xFFFFFFFFu, 0xFFFFu, 0x10000u,    0x2F2E2E2Fu};
    damageBytes(bytes, in, s_edges);
}

// Everything below the work directory lies inside the target, and nothing inside is a link.
void checkTree(const std::string& work, const std::string& target)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(work, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        const std::string path = it->path().string();
        if (path == target || path == work + "/archive.zip")
            continue;
        FUZZ_CHECK(path.rfind(target + "/", 0) == 0);
        struct stat info;
        FUZZ_CHECK(::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_template = buildTemplate();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_work = scratchFile("work");
    static const std::string s_target = s_work + "/target";
    FuzzInput in(data, size);
    const bool damaged = in.u8() & 1;
    std::string bytes;
    if (damaged)
    {
        bytes = s_template;
        damage(bytes, in);
    }
    else
    {
        bytes = in.rest();
    }
    std::error_code ignored;
    std::filesystem::remove_all(s_work, ignored);
    std::filesystem::create_directories(s_target, ignored);
    if (!writeFile(s_work + "/archive.zip", bytes))
        return 0;
    file::UnzipLimits limits;
    limits.maxEntries = 64;
    limits.maxTotalBytes = 1u << 20;
    const file::EUnzipResult result = file::unzip(String((s_work + "/archive.zip").c_str()),
                                                  String(s_target.c_str()), "password", limits, nullptr);
    FUZZ_CHECK(result >= file::UNZIP_OK && result <= file::UNZIP_SINK_REFUSED);
    // Never more than the limit is written.
    FUZZ_CHECK(file::size(String(s_target.c_str())) <= limits.maxTotalBytes);
    checkTree(s_work, s_target);
    return 0;
}
