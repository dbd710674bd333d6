/*
 * Builds signed story packages with OpenSSL and libzip. generateSigner makes an RSA key and a
 * self-signed certificate and writes both, and loadSigner reads them back, refusing a certificate
 * whose public key is not the key's. pack validates the name and version and walks the story
 * directory, plus an optional common directory, into sorted members. It hashes those members into
 * the signature file text, signs that text twice into the signature block, appends both as members
 * and hands everything to writeArchive. The signature file must be made before its two members are
 * appended, since it covers only the content members.
 */
#include "packaging/Packager.h"

#include "libcontent/PackageSignature.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ZORBEL::packaging
{
namespace
{
constexpr int RSA_BITS = 2048;
// 2020-01-01 00:00:00 UTC: every member carries it, so packing again gives the same bytes.
constexpr time_t FIXED_MTIME = 1577836800;
// Unix mode of a regular file with rw-r--r-- permissions, shifted into the high 16 bits where zip
// external attributes keep it for ZIP_OPSYS_UNIX entries, so every member carries the same mode.
constexpr uint32_t FILE_ATTRIBUTES = (S_IFREG | 0644u) << 16;

// Deleters let unique_ptr free certificates and digest contexts on every return path, including
// early failures.
struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Reads errno through strerror, so it must be called right after the failing system call, before
// another call can overwrite errno.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Recursive worker for collectDirectory. It reads all entry names first, closes the directory,
// sorts the names and only then descends, so member order depends on names rather than on readdir
// order, and no directory handle stays open during the recursion.
bool walk(const std::string& directory, const std::string& prefix, std::vector<Member>& members,
          std::string& error)
{
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
    {
        error = systemError("cannot open", directory);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
    {
        // Skipping "." and ".." keeps the recursion from looping on the directory itself or
        // climbing to its parent.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // The sort compares bytes, so for example ["b.txt", "a", "A"] becomes ["A", "a", "b.txt"].
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        const std::string path = directory + "/" + name;
        struct stat info;
        // lstat rather than stat, so a symbolic link is seen as a link and falls to the refusal
        // below instead of being followed.
        if (::lstat(path.c_str(), &info) != 0)
        {
            error = systemError("cannot stat", path);
            return false;
        }
        if (S_ISDIR(info.st_mode))
        {
            // Subdirectories extend the prefix: with directory "story" and prefix "hero", the file
            // story/img/a.png becomes the member "hero/img/a.png".
            if (!walk(path, prefix + "/" + name, members, error))
                return false;
        }
        else if (S_ISREG(info.st_mode))
        {
            Member member;
            member.name = prefix + "/" + name;
            if (!readFile(path, member.data, error))
                return false;
            members.push_back(std::move(member));
        }
        else
        {
            // Sockets, FIFOs, devices and links all stop the walk with an error rather than being
            // skipped.
            error = "refusing to pack " + path + ": not a regular file or directory";
            return false;
        }
    }
    return true;
}
} // namespace

void KeyFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

PrivateKey generateKey(std::string& error)
{
    // EVP_RSA_gen returns null on failure; callers test the returned pointer, and error is set
    // only in that case.
    PrivateKey key(EVP_RSA_gen(RSA_BITS));
    if (!key)
        error = "RSA key generation failed";
    return key;
}

bool makeCertificate(EVP_PKEY* key, const std::string& subject, int days, uint64_t serial, Bytes& der,
                     std::string& error)
{
    std::unique_ptr<X509, X509Free> certificate(X509_new());
    // name stays null if X509_new failed, which short-circuits the whole chain below.
    X509_NAME* name = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
    // Steps run in order and stop at the first failure. Version value 2 means X.509 v3, and the
    // validity runs from now to now plus days*86400 seconds; the cast to long keeps 30000 days
    // (2592000000 s) from overflowing int. Setting the issuer equal to the subject after the CN is
    // added makes the certificate self-signed, and signing comes last because the signature covers
    // every field set before it.
    const bool made =
        name && X509_set_version(certificate.get(), 2) == 1 &&
        ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) &&
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(days) * 86400) &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0) == 1 &&
        X509_set_issuer_name(certificate.get(), name) == 1 && X509_set_pubkey(certificate.get(), key) == 1 &&
        X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    // A first i2d_X509 call with no buffer only measures the DER length. The second call writes
    // into der and advances at, so its return must equal that length.
    const int length = made ? i2d_X509(certificate.get(), nullptr) : -1;
    if (length <= 0)
    {
        error = "cannot make the certificate";
        return false;
    }
    der.resize(static_cast<size_t>(length));
    unsigned char* at = der.data();
    return i2d_X509(certificate.get(), &at) == length;
}

bool writeKey(const std::string& path, EVP_PKEY* key, std::string& error)
{
    // O_NOFOLLOW makes open fail when path is a symbolic link, and mode 0600 applies only to a
    // newly created file; the fchmod also narrows an existing file that O_TRUNC reused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0)
    {
        error = systemError("cannot create", path);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Once fdopen succeeds the stream owns fd, and fclose below closes it; only the failure branch
    // closes fd directly.
    FILE* out = ::fdopen(fd, "w");
    if (!out)
    {
        ::close(fd);
        error = systemError("cannot open", path);
        return false;
    }
    // A null cipher and null password write the key unencrypted.
    const bool written = PEM_write_PKCS8PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The fclose result is checked because buffered PEM data is flushed there, so a full disk can
    // show up at close rather than at the write.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed)
        error = "cannot write the key to " + path;
    return written && closed;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size, std::string& error)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
    {
        error = systemError("cannot create", path);
        return false;
    }
    // fwrite is skipped for empty data, so a zero-length file is written even when data is null.
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed)
        error = systemError("cannot write", path);
    return written && closed;
}

bool readFile(const std::string& path, Bytes& data, std::string& error)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
    {
        error = systemError("cannot open", path);
        return false;
    }
    // The output is cleared first so a reused vector keeps no old bytes. It then grows in 64 KiB
    // chunks until fread returns 0; end of file and errors both end the loop, and ferror tells
    // them apart.
    data.clear();
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof(block), in)) > 0)
        data.insert(data.end(), block, block + got);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    if (!ok)
        error = systemError("cannot read", path);
    return ok;
}

bool generateSigner(const std::string& keyPath, const std::string& certificatePath,
                    const std::string& subject, int days, std::string& error)
{
    if (days <= 0)
    {
        error = "--days must be positive";
        return false;
    }
    PrivateKey key = generateKey(error);
    uint64_t serial = 0;
    // Eight random bytes become the serial. The shift and the |1 below turn, for example, 0 into 1
    // and 0xFFFFFFFFFFFFFFFF into 0x7FFFFFFFFFFFFFFF.
    if (!key || RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof(serial)) != 1)
        return false;
    // A positive serial of at most 63 bits, as certificates require.
    serial = (serial >> 1) | 1;
    Bytes der;
    // The certificate is made before anything is written, so a key or signing failure leaves no
    // files. If writing the certificate fails, the key file has already been written.
    return makeCertificate(key.get(), subject, days, serial, der, error) &&
           writeKey(keyPath, key.get(), error) && writeFile(certificatePath, der.data(), der.size(), error);
}

bool loadSigner(const std::string& keyPath, const std::string& certificatePath, Signer& signer,
                std::string& error)
{
    FILE* in = std::fopen(keyPath.c_str(), "r");
    if (!in)
    {
        error = systemError("cannot open", keyPath);
        return false;
    }
    // reset replaces any key the Signer held before.
    signer.key.reset(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
    std::fclose(in);
    if (!signer.key)
    {
        error = "not a PEM private key: " + keyPath;
        return false;
    }
    if (!readFile(certificatePath, signer.certificate, error))
        return false;
    // d2i_X509 advances at past what it parsed, so comparing at with the end rejects a file with
    // bytes after the certificate.
    const unsigned char* at = signer.certificate.data();
    std::unique_ptr<X509, X509Free> certificate(
        d2i_X509(nullptr, &at, static_cast<long>(signer.certificate.size())));
    if (!certificate || at != signer.certificate.data() + signer.certificate.size())
    {
        error = "not a DER certificate: " + certificatePath;
        return false;
    }
    // Only a return of 1 means the keys are equal; mismatched, differently typed or uncomparable
    // keys all end up here.
    if (EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), signer.key.get()) != 1)
    {
        error = "the certificate " + certificatePath + " is not the key's";
        return false;
    }
    return true;
}

// Two-pass EVP_DigestSign: a null output buffer first yields the maximum signature length, then
// the real call may lower length, hence the second resize. For an RSA key the default padding is
// PKCS#1 v1.5, giving 256 bytes for a 2048-bit key.
bool sign(EVP_PKEY* key, const uint8_t* data, size_t size, bool sha256, Bytes& signature, std::string& error)
{
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, sha256 ? EVP_sha256() : EVP_sha1(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data, size) != 1)
    {
        error = "cannot sign";
        return false;
    }
    signature.resize(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, data, size) != 1)
    {
        error = "cannot sign";
        return false;
    }
    signature.resize(length);
    return true;
}

bool makeSignatureBlock(const Signer& signer, const Bytes& signatureFile, Bytes& block, std::string& error)
{
    // Both signatures cover the same signature file bytes. buildSignatureBlock takes a single
    // length for both, so the two sizes must match, which holds for RSA because both equal the
    // modulus size.
    Bytes sha1;
    Bytes sha256;
    if (!sign(signer.key.get(), signatureFile.data(), signatureFile.size(), false, sha1, error) ||
        !sign(signer.key.get(), signatureFile.data(), signatureFile.size(), true, sha256, error))
        return false;
    TArray<u8> laidOut;
    if (sha1.size() != sha256.size() ||
        !package::buildSignatureBlock(signer.certificate.data(), signer.certificate.size(), sha1.data(),
                                      sha256.data(), sha1.size(), laidOut))
    {
        error = "the certificate does not fit the signature block (at most 1092 bytes)";
        return false;
    }
    block.assign(laidOut.data(), laidOut.data() + laidOut.count());
    return true;
}

bool makeSignatureFile(int64_t showId, const std::string& name, const std::string& version,
                       const std::vector<Member>& members, Bytes& signatureFile, std::string& error)
{
    package::SignatureFile file;
    file.showId = showId;
    file.name = name.c_str();
    file.version = version.c_str();
    // Pointers avoid copying member data. Names equal to the signature members are dropped, so the
    // file never lists CERT.SF or CERT.RSA even if they are already among the members.
    std::vector<const Member*> sorted;
    for (const Member& member : members)
    {
        if (member.name != package::SIGNATURE_FILE_NAME && member.name != package::SIGNATURE_BLOCK_NAME)
            sorted.push_back(&member);
    }
    // Sorting by name makes the text independent of input order. For example, pack passes
    // "hero/..." members before "common/...", and here "common/..." comes first.
    std::sort(sorted.begin(), sorted.end(),
              [](const Member* a, const Member* b) { return a->name < b->name; });
    file.members.reserve(static_cast<u32>(sorted.size()), false);
    for (const Member* member : sorted)
    {
        package::SignedMember signedMember;
        signedMember.name = member->name.c_str();
        signedMember.size = member->data.size();
        unsigned int length = 0;
        // EVP_Digest writes the 32-byte SHA-256 into signedMember.sha256; length is required by
        // the call and not used afterwards.
        if (EVP_Digest(member->data.data(), member->data.size(), signedMember.sha256, &length, EVP_sha256(),
                       nullptr) != 1)
        {
            error = "SHA-256 failed";
            return false;
        }
        file.members.pushBack(signedMember);
    }
    TArray<u8> text;
    if (!package::writeSignatureFile(file, text))
    {
        error = "cannot write the signature file (bad name or version, or a repeated member)";
        return false;
    }
    signatureFile.assign(text.data(), text.data() + text.count());
    return true;
}

bool collectDirectory(const std::string& directory, const std::string& prefix, std::vector<Member>& members,
                      std::string& error)
{
    return walk(directory, prefix, members, error);
}

// members is taken by value, so sorting does not reorder the caller's vector. stable_sort keeps
// duplicate names in their incoming order, and zip_file_add then fails on the second of them.
bool writeArchive(const std::string& path, std::vector<Member> members, const std::string& password,
                  std::string& error)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.name < b.name; });
    ::unlink(path.c_str());
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive)
    {
        error = "cannot create " + path;
        return false;
    }
    for (const Member& member : members)
    {
        // With freep 0, libzip neither copies nor frees the buffer and reads it only at zip_close,
        // so the local members vector must live until then, which it does.
        zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
        {
            // After a failed add the archive has not taken the source, so it is freed here;
            // zip_source_free accepts null when creating the source failed.
            zip_source_free(source);
            error = "cannot add " + member.name + ": " + zip_strerror(archive);
            zip_discard(archive);
            return false;
        }
        // Each setting below is recorded on the entry and applied when zip_close writes the
        // archive. An empty password gives the fixed time and no encryption; any other password
        // gives encryption and leaves the time unset.
        const zip_uint64_t at = static_cast<zip_uint64_t>(index);
        // libzip 1.7.3 derives the PKWARE check byte from the source's time, not from a time set
        // on the entry, so an encrypted member set to the fixed time would not decrypt; encrypted
        // packages are not reproducible anyway (their encryption headers are random).
        if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
            (password.empty() && zip_file_set_mtime(archive, at, FIXED_MTIME, 0) != 0) ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, FILE_ATTRIBUTES) != 0 ||
            (!password.empty() &&
             zip_file_set_encryption(archive, at, ZIP_EM_TRAD_PKWARE, password.c_str()) != 0))
        {
            error = "cannot set up " + member.name + ": " + zip_strerror(archive);
            zip_discard(archive);
            return false;
        }
    }
    // zip_close does all the writing. On failure the archive is still open, so zip_discard frees
    // it without writing.
    if (zip_close(archive) != 0)
    {
        error = "cannot write " + path + ": " + zip_strerror(archive);
        zip_discard(archive);
        return false;
    }
    return true;
}

bool pack(const PackOptions& options, const Signer& signer, const std::string& output, std::string& error)
{
    // "common" is refused because that prefix belongs to the common directory's members, which
    // would otherwise share names with the story's.
    if (!package::isValidShowName(options.name.c_str()) || options.name == "common")
    {
        error = "--name must be one plain directory name other than \"common\"";
        return false;
    }
    if (!package::isValidVersionText(options.version.c_str()) || options.showId < 0)
    {
        error =
            "--version must be 1 to 64 letters, digits, \".\", \"+\", \"-\" or \"_\", and --id not negative";
        return false;
    }
    std::vector<Member> members;
    // The common directory is optional. Its members follow the story's here, and writeArchive
    // later reorders everything by name.
    if (!collectDirectory(options.storyDirectory, options.name, members, error) ||
        (!options.commonDirectory.empty() &&
         !collectDirectory(options.commonDirectory, "common", members, error)))
        return false;
    // The signature members start empty, are filled in place and are appended last;
    // makeSignatureFile also leaves them out by name.
    Member signatureFile{package::SIGNATURE_FILE_NAME, {}};
    Member block{package::SIGNATURE_BLOCK_NAME, {}};
    if (!makeSignatureFile(options.showId, options.name, options.version, members, signatureFile.data,
                           error) ||
        !makeSignatureBlock(signer, signatureFile.data, block.data, error))
        return false;
    members.push_back(std::move(signatureFile));
    members.push_back(std::move(block));
    return writeArchive(output, std::move(members), options.password, error);
}
} // namespace ZORBEL::packaging
