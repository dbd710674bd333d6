#pragma once

// The two signature members of a story package: the signature file "CERT.SF" (a header naming the
// show, then the size and SHA-256 of every other file member) and the signature block "CERT.RSA"
// (the signer's certificate and two RSA signatures over the whole of "CERT.SF" at fixed offsets).
// Shared by the checker and the packaging tool, so both read and write the same bytes.

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "libcontent/File.h"

#include <cstddef>

namespace ZORBEL::package
{
constexpr const char* SIGNATURE_FILE_NAME = "CERT.SF";
constexpr const char* SIGNATURE_BLOCK_NAME = "CERT.RSA";
constexpr u32 SIGNATURE_FILE_VERSION = 1;
constexpr size_t MAX_SIGNATURE_FILE_BYTES = 8u * 1024 * 1024;
constexpr size_t MAX_SIGNATURE_BLOCK_BYTES = 64u * 1024;
constexpr size_t SHA256_BYTES = 32;

// Layout of "CERT.RSA". The signature offset is fixed whatever the certificate's length, which
// older readers of the block rely on.
constexpr const char* BLOCK_MAGIC = "ZORBEL-CERT-RSA 1";
constexpr size_t BLOCK_CERTIFICATE_LENGTH_OFFSET = 54;
constexpr size_t BLOCK_CERTIFICATE_OFFSET = 56;
constexpr size_t BLOCK_SIGNATURE_OFFSET = 1148;
constexpr size_t BLOCK_MAX_CERTIFICATE_LENGTH = BLOCK_SIGNATURE_OFFSET - BLOCK_CERTIFICATE_OFFSET;
constexpr const char* BLOCK_SHA256_MARKER = "S256";
constexpr size_t BLOCK_SHA256_MARKER_LENGTH = 4;

// Bytes of a block whose signatures are signatureBytes long (the key's modulus size).
constexpr size_t signatureBlockSize(size_t signatureBytes)
{
    return BLOCK_SIGNATURE_OFFSET + 2 * signatureBytes + BLOCK_SHA256_MARKER_LENGTH;
}

// The parts of a block, pointing into its bytes.
struct SignatureBlockView
{
    const u8* certificate = nullptr;
    size_t certificateLength = 0;
    const u8* sha1Signature = nullptr;
    const u8* sha256Signature = nullptr;
};

// Finds the parts of a block for signatures of signatureBytes each; false (with the reason) when
// the block is too short, the certificate reaches past the signature or the SHA-256 marker is
// missing. Nothing outside [0, size) is read.
bool splitSignatureBlock(const u8* block, size_t size, size_t signatureBytes, SignatureBlockView& view,
                         String* reason);

// Lays out a block; false when the certificate is empty or too long, or a signature's size
// differs from signatureBytes.
bool buildSignatureBlock(const u8* certificate, size_t certificateLength, const u8* sha1Signature,
                         const u8* sha256Signature, size_t signatureBytes, TArray<u8>& block);

struct SignedMember
{
    String name;
    u64 size = 0;
    u8 sha256[SHA256_BYTES] = {};
};

struct SignatureFile
{
    i64 showId = 0;
    String name;
    String version;
    // Sorted bytewise by name, unique.
    TArray<SignedMember> members;

    // Index of the member with that name, or -1.
    int find(const char* memberName) const;
};

// Parses "CERT.SF" strictly: the header lines in order, one line per member, LF line ends, names
// that unzip accepts (never a signature member or a directory), sizes and counts within limits.
// Only the canonical text is accepted, so a parsed file writes back to the same bytes.
bool parseSignatureFile(const u8* data, size_t size, const file::UnzipLimits& limits, SignatureFile& out,
                        String* reason);

// The canonical text of a signature file whose members are sorted and unique.
bool writeSignatureFile(const SignatureFile& file, TArray<u8>& out);

// A show name is one plain path part: it names the story's directory inside the package.
bool isValidShowName(const char* name);
// A version is 1 to 64 letters, digits, ".", "+", "-" and "_" (it becomes part of file names).
bool isValidVersionText(const char* version);
} // namespace ZORBEL::package
