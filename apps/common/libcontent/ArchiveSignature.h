#pragma once

// The signature check of story packages. A package is accepted only when its signature block
// carries the trusted certificate byte for byte, both of its signatures over "CERT.SF" verify with
// that certificate's key, and every file member matches the size and SHA-256 that "CERT.SF" lists
// for it (and nothing unlisted is present).

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "core/Uri.h"
#include "libcontent/File.h"

#include <memory>

// OpenSSL's key type, declared as OpenSSL does so callers need not see its headers.
typedef struct evp_pkey_st EVP_PKEY;
struct zip;

namespace ZORBEL
{
class Store;

// Frees an OpenSSL key.
struct PublicKeyFree
{
    void operator()(EVP_PKEY* key) const;
};
using PublicKey = std::unique_ptr<EVP_PKEY, PublicKeyFree>;

// What an install expects the package to be; verification fails when the signed header differs.
struct PackageExpectation
{
    i64 showId = 0;
    String version;
};

// The key of the DER certificate file the URI names (its path part, used unchanged); null when
// the URI is invalid, the file is unreadable or not a certificate.
PublicKey getPublicKeyRef(const Uri& certificate);
// The key of DER certificate bytes; null unless they parse as one certificate using every byte.
PublicKey getPublicKeyRef(const unsigned char* der, int length);
// Reads the archive member with that index whole into buffer (count = its size); false when it
// cannot be read whole or is larger than maxSize.
bool readCertFile(zip* archive, int index, TArray<unsigned char>& buffer, u64 maxSize = 0xFFFFFFFFull);
// Both ranges parse as certificates and are the same bytes.
bool certificateEqual(const unsigned char* a, int aLength, const unsigned char* b, int bLength);
// RSA PKCS#1 v1.5 with SHA-1 over data; the signature is the key's modulus size.
bool PKCSVerifyBytesSHA1withRSA(const unsigned char* data, int length, const unsigned char* signature,
                                EVP_PKEY* key);
// The same with SHA-256.
bool PKCSVerifyBytesSHA256withRSA(const unsigned char* data, int length, const unsigned char* signature,
                                  EVP_PKEY* key);

// True when the archive is accepted. A null text in either string is the empty text. With an
// expectation, the signed show id and version must equal it. The reason for a refusal goes to
// reason (never the password).
bool verifyArchive(const Uri& certificate, const String& password, const String& archivePath,
                   const PackageExpectation* expected = nullptr, String* reason = nullptr,
                   const file::UnzipLimits& limits = file::UnzipLimits());

// Checks the signature members of the archive, then unpacks it into a fresh staging directory of
// the store for (id, type) while checking every member as it is written; the staging directory is
// returned in staging for the caller to commit. Any failure aborts the staging ("" in staging).
bool verifyAndUnpack(const Uri& certificate, const String& password, const String& archivePath, Store& store,
                     const String& id, u32 type, const PackageExpectation* expected, String& staging,
                     String* reason = nullptr, const file::UnzipLimits& limits = file::UnzipLimits());

// The checks on the two signature members alone (the block's layout, the pinned certificate, both
// signatures, the signature file's text and the expectation), as the archive checks make them.
bool verifySignatureMembers(const Uri& certificate, const u8* signatureFile, size_t signatureFileSize,
                            const u8* block, size_t blockSize, const PackageExpectation* expected,
                            String* reason = nullptr);

// Reads the version of an unpacked package directory from its "CERT.SF", after both signatures
// in its "CERT.RSA" verify again with the trusted certificate.
bool readVerifiedPackageVersion(const Uri& certificate, const String& directory, String& version);
// Makes the store rebuild package versions through readVerifiedPackageVersion with this
// certificate (an empty URI removes the reader).
void setStorePackageVersionCertificate(const Uri& certificate);

// Where the archive password comes from: a file holding it (one line; a final line end is not
// part of it) or an environment variable. Neither set, or an unset variable, gives the empty
// password; false when a named file cannot be read or holds more than one line.
struct ArchivePasswordSource
{
    String file;
    String environment;
};
bool loadArchivePassword(const ArchivePasswordSource& source, String& password);
} // namespace ZORBEL
