// The "CERT.RSA" check with a fixed "CERT.SF" and trusted certificate: a valid block, made when the
// process starts, damaged by the input. A block is accepted only when every byte the check reads
// (the certificate's length and bytes, both signatures and the marker between them) equals the
// valid block's; the block is copied to exactly its size, so a read past it is caught.

#include "FuzzSupport.h"
#include "PackageFuzz.h"

#include "libcontent/ArchiveSignature.h"
#include "libcontent/PackageSignature.h"

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
std::string s_signatureFile;
std::string s_block;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    packaging::Bytes file;
    packaging::Bytes block;
    std::string error;
    if (!packaging::makeSignatureFile(3, "demo", "1.0.0", templateMembers(), file, error) ||
        !packaging::makeSignatureBlock(packageSigner().signer, file, block, error))
    {
        std::fprintf(stderr, "fuzz_signature_block: %s\n", error.c_str());
        std::abort();
    }
    s_signatureFile = asText(file);
    s_block = asText(block);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    std::string block = s_block;
    static const uint32_t s_edges[] = {0u, 1u, 0x4404u, 0x4504u, 0xFFFFu, 0x0100u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    // The length field and the signatures are where the check looks: aim a share of edits there.
    if (in.flag())
    {
        const size_t at = in.flag() ? package::BLOCK_CERTIFICATE_LENGTH_OFFSET + in.u8() % 2
                                    : package::BLOCK_SIGNATURE_OFFSET + in.u16() % 520;
        if (at < block.size())
            block[at] = static_cast<char>(in.u8());
    }
    else
    {
        damageBytes(block, in, s_edges);
    }
    if (in.flag())
        block += in.rest();

    const bool accepted = verifySignatureMembers(
        packageSigner().trusted(), reinterpret_cast<const u8*>(s_signatureFile.data()),
        s_signatureFile.size(), reinterpret_cast<const u8*>(block.data()), block.size(), nullptr, nullptr);
    if (accepted)
    {
        const size_t length =
            static_cast<size_t>(static_cast<uint8_t>(s_block[54])) << 8 | static_cast<uint8_t>(s_block[55]);
        const size_t signatures = s_block.size() - package::BLOCK_SIGNATURE_OFFSET;
        FUZZ_CHECK(block.size() >= s_block.size());
        FUZZ_CHECK(block.compare(54, 2 + length, s_block, 54, 2 + length) == 0);
        FUZZ_CHECK(block.compare(package::BLOCK_SIGNATURE_OFFSET, signatures, s_block,
                                 package::BLOCK_SIGNATURE_OFFSET, signatures) == 0);
    }
    return 0;
}
