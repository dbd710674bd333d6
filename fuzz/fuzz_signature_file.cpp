// The "CERT.SF" parser: any text it accepts is canonical, so writing the parsed file gives back the
// same bytes, and every listed name is one unzip would accept.

#include "FuzzSupport.h"

#include "libcontent/PackageSignature.h"

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    file::UnzipLimits limits;
    limits.maxEntries = 4096;
    package::SignatureFile parsed;
    String reason;
    if (!package::parseSignatureFile(data, size, limits, parsed, &reason))
    {
        FUZZ_CHECK(reason.hasText());
        return 0;
    }
    for (u32 i = 0; i < parsed.members.count(); ++i)
    {
        FUZZ_CHECK(file::isSafeMemberName(parsed.members[i].name.c_str()));
        FUZZ_CHECK(parsed.find(parsed.members[i].name.c_str()) == static_cast<int>(i));
    }
    TArray<u8> written;
    FUZZ_CHECK(package::writeSignatureFile(parsed, written));
    FUZZ_CHECK(written.count() == size && std::memcmp(written.data(), data, size) == 0);
    return 0;
}
