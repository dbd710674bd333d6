// A valid signed package, made when the process starts, damaged by the input, then checked by the
// digest pass or by the unpack into a store. A damaged package is accepted only when every member
// still has its signed bytes: the archive is read back with libzip (or the staged files are) and
// compared with the template's members.

#include "FuzzSupport.h"
#include "PackageFuzz.h"

#include "libcontent/ArchiveSignature.h"
#include "libcontent/PackageSignature.h"
#include "libcontent/Store.h"

#include <zip.h>

#include <map>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
// The template archive's bytes, read once at start-up; each run damages a copy of them.
std::string s_template;
// Member name to signed bytes, the two signature members included: the reference that accepted
// output is compared with.
std::map<std::string, std::string> s_members;

// Reads the whole file in 4096-byte chunks; a file that cannot be opened gives an empty string.
std::string readAll(const std::string& path)
{
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

// Every file member of an accepted archive has its template bytes, and no other file is there.
void checkArchiveMembers(const std::string& path)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // The verifier accepted this file, so libzip must be able to open it.
    FUZZ_CHECK(archive != nullptr);
    size_t files = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t info;
        FUZZ_CHECK(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info) == 0);
        const std::string name = info.name;
        // Names ending in '/' are directories; they are skipped and not counted.
        if (!name.empty() && name.back() == '/')
            continue;
        const auto expected = s_members.find(name);
        FUZZ_CHECK(expected != s_members.end());
        // One byte more than expected, so a member longer than its template bytes reads past the
        // expected size and fails the size check below.
        std::string bytes(expected->second.size() + 1, '\0');
        zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        FUZZ_CHECK(member != nullptr);
        zip_int64_t got = 0;
        zip_int64_t step;
        while ((step = zip_fread(member, bytes.data() + got, bytes.size() - static_cast<size_t>(got))) > 0)
            got += step;
        zip_fclose(member);
        FUZZ_CHECK(static_cast<size_t>(got) == expected->second.size());
        bytes.resize(static_cast<size_t>(got));
        FUZZ_CHECK(bytes == expected->second);
        ++files;
    }
    // Every template member must have been found; a missing member leaves this count short.
    FUZZ_CHECK(files == s_members.size());
    // The archive was only read, so it is closed with nothing written back.
    zip_discard(archive);
}
} // namespace

// Builds the signature file over the template members and signs it, then appends both as members
// and writes the archive; a failure aborts, since no run could test anything without a valid
// template.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::vector<packaging::Member> members = templateMembers();
    packaging::Bytes file;
    packaging::Bytes block;
    std::string error;
    if (!packaging::makeSignatureFile(3, "demo", "1.0.0", members, file, error) ||
        !packaging::makeSignatureBlock(packageSigner().signer, file, block, error))
        std::abort();
    members.push_back({package::SIGNATURE_FILE_NAME, file});
    members.push_back({package::SIGNATURE_BLOCK_NAME, block});
    for (const packaging::Member& member : members)
        s_members[member.name] = asText(member.data);
    const std::string path = scratchFile("template.zip");
    if (!packaging::writeArchive(path, members, "", error))
        std::abort();
    s_template = readAll(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_path = scratchFile("damaged.zip");
    static const std::string s_store = scratchFile("store");
    FuzzInput in(data, size);
    // The first flag chooses between the digest pass alone and the unpack into a store.
    const bool unpack = in.flag();
    std::string bytes = s_template;
    static const uint32_t s_edges[] = {0u,          1u,      0x7FFFFFFFu, 0x80000000u,
                                       0xFFFFFFFFu, 0xFFFFu, 700u,        0x10000u};
    damageBytes(bytes, in, s_edges);
    if (!writeFile(s_path, bytes))
        return 0;
    if (!unpack)
    {
        // Only an archive the digest pass accepts has its members read back and compared.
        if (verifyArchive(packageSigner().trusted(), String(), String(s_path.c_str())))
            checkArchiveMembers(s_path);
        return 0;
    }
    Store store{String(s_store.c_str())};
    String staging;
    if (verifyAndUnpack(packageSigner().trusted(), String(), String(s_path.c_str()), store, String("3"), 1,
                        nullptr, staging))
    {
        // Every signed member, the signature files included, must be staged with exactly its
        // template bytes.
        for (const auto& [name, expected] : s_members)
            FUZZ_CHECK(readAll(std::string(staging.c_str()) + "/" + name) == expected);
        store.abort(staging);
    }
    else
    {
        // A refused unpack must leave no staging name behind.
        FUZZ_CHECK(!staging.hasText());
    }
    return 0;
}
