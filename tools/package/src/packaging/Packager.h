#pragma once

// Makes signed story packages: the signing key and its self-signed certificate, the signature
// members, and the archive itself. The same inputs give the same bytes (members sorted, fixed
// timestamps, deterministic PKCS#1 v1.5 signatures) unless the members are encrypted, whose
// encryption headers are random.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace ZORBEL::packaging
{
using Bytes = std::vector<uint8_t>;

struct KeyFree
{
    void operator()(EVP_PKEY* key) const;
};
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyFree>;

// A private key and the DER certificate of its public half.
struct Signer
{
    PrivateKey key;
    Bytes certificate;
};

// A fresh RSA-2048 key.
PrivateKey generateKey(std::string& error);
// A self-signed X.509 certificate (DER) for the key, valid from now for days.
bool makeCertificate(EVP_PKEY* key, const std::string& subject, int days, uint64_t serial, Bytes& der,
                     std::string& error);
// Writes the key as unencrypted PKCS#8 PEM, created with mode 0600.
bool writeKey(const std::string& path, EVP_PKEY* key, std::string& error);
bool writeFile(const std::string& path, const uint8_t* data, size_t size, std::string& error);
bool readFile(const std::string& path, Bytes& data, std::string& error);
// keygen: a new key at keyPath and its certificate at certificatePath.
bool generateSigner(const std::string& keyPath, const std::string& certificatePath,
                    const std::string& subject, int days, std::string& error);
// Loads a key and a certificate; false unless the certificate is the key's.
bool loadSigner(const std::string& keyPath, const std::string& certificatePath, Signer& signer,
                std::string& error);

// RSA PKCS#1 v1.5 signatures (SHA-1, then SHA-256) over data.
bool sign(EVP_PKEY* key, const uint8_t* data, size_t size, bool sha256, Bytes& signature, std::string& error);
// The "CERT.RSA" block for a signature file, with the signer's certificate.
bool makeSignatureBlock(const Signer& signer, const Bytes& signatureFile, Bytes& block, std::string& error);

struct Member
{
    std::string name;
    Bytes data;
};

// The text of "CERT.SF" for these members (any order; signature members are left out).
bool makeSignatureFile(int64_t showId, const std::string& name, const std::string& version,
                       const std::vector<Member>& members, Bytes& signatureFile, std::string& error);

// Every regular file below directory as members named prefix + "/" + its relative path, sorted.
// Links and other kinds are refused.
bool collectDirectory(const std::string& directory, const std::string& prefix, std::vector<Member>& members,
                      std::string& error);

// Writes the members as a deflated zip in name order with fixed timestamps, each encrypted with
// traditional PKWARE under password when it is not empty.
bool writeArchive(const std::string& path, std::vector<Member> members, const std::string& password,
                  std::string& error);

struct PackOptions
{
    std::string storyDirectory;
    // Optional: packed as "common/...".
    std::string commonDirectory;
    std::string name;
    int64_t showId = 0;
    std::string version;
    std::string password;
};

// pack: the story's members, their "CERT.SF" and "CERT.RSA", written to output.
bool pack(const PackOptions& options, const Signer& signer, const std::string& output, std::string& error);
} // namespace ZORBEL::packaging
