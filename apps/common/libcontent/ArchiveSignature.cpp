/*
 * Checks signed ZIP packages against one pinned RSA certificate read from a local file. Each check
 * loads the certificate and takes the archive's CERT.SF and CERT.RSA. It confirms the block
 * carries exactly that certificate, verifies SHA-1 and SHA-256 RSA signatures over CERT.SF, and
 * parses CERT.SF into a listing of members with sizes and SHA-256 digests. MemberChecker then
 * compares every member's bytes with that listing, either while the archive is only read or while
 * it is unpacked into a store's staging area, which is abandoned on failure. Unpacked directories
 * can be re-checked by their two signature files, and the archive password comes from a file or an
 * environment variable.
 */
#include "libcontent/ArchiveSignature.h"

#include "core/Log.h"
#include "libcontent/PackageSignature.h"
#include "libcontent/Store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace ZORBEL
{
namespace
{
constexpr size_t MAX_CERTIFICATE_FILE_BYTES = 64 * 1024;
constexpr size_t MAX_PASSWORD_FILE_BYTES = 4096;
constexpr int MIN_RSA_BITS = 2048;
// Size of the heap buffer that digestMembers reads each member through.
constexpr size_t READ_BLOCK = 64 * 1024;

// A null reason means the caller wants no text, and nothing is written.
void setReason(String* reason, const char* text)
{
    if (reason)
        *reason = text;
}

// Writes "text: name".
void setReasonFormat(String* reason, const char* text, const char* name)
{
    if (reason)
        reason->format("%s: %s", text, name);
}

// Deleters that let the OpenSSL and libzip handles below be released on every early return.
struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Closes the archive without writing anything back.
struct ArchiveDiscard
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct MemberClose
{
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using Member = std::unique_ptr<zip_file_t, MemberClose>;

// A whole regular file of at most maxSize bytes, not through a link at its last part.
bool readSmallFile(const char* path, size_t maxSize, TArray<u8>& out)
{
    // O_NOFOLLOW refuses a symbolic link as the last path part. O_CLOEXEC keeps the descriptor out
    // of child processes.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info;
    // Type and size come from the open descriptor, so they describe the file that is actually
    // read. Directories, devices and FIFOs are refused.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<u64>(info.st_size) <= maxSize;
    if (ok)
    {
        const size_t size = static_cast<size_t>(info.st_size);
        out.clear();
        out.reserve(static_cast<u32>(size), false);
        // A capacity short of size means the reservation failed.
        ok = out.capacity() >= size;
        size_t done = 0;
        // Loops over short reads and retries on EINTR. A read of 0 before size bytes have arrived,
        // as from a file that shrank, fails.
        while (ok && done < size)
        {
            const ssize_t got = ::read(fd, out.data() + done, size - done);
            if (got < 0 && errno == EINTR)
                continue;
            ok = got > 0;
            if (ok)
                done += static_cast<size_t>(got);
        }
        // On failure the array is left empty, never partly filled. An empty file succeeds with no
        // bytes.
        out.setCount(ok ? static_cast<u32>(size) : 0);
    }
    ::close(fd);
    return ok;
}

bool verifyWith(const EVP_MD* digest, const unsigned char* data, int length, const unsigned char* signature,
                EVP_PKEY* key)
{
    if (!key || length < 0 || (!data && length > 0) || !signature)
        return false;
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1)
        return false;
    // EVP_DigestVerify is given the key's size as the signature length, for example 256 bytes for
    // a 2048-bit key, so signature must point at that many bytes.
    const int size = EVP_PKEY_get_size(key);
    // A non-null address for empty data, so a zero-length message still verifies.
    static const unsigned char EMPTY = 0;
    return size > 0 && EVP_DigestVerify(context.get(), signature, static_cast<size_t>(size),
                                        data ? data : &EMPTY, static_cast<size_t>(length)) == 1;
}

// The trusted certificate: its DER bytes and an RSA key of at least 2048 bits.
struct Trusted
{
    TArray<u8> der;
    PublicKey key;
    // Length of each signature in the block, equal to the key's size: 256 bytes for 2048 bits, 512
    // for 4096.
    size_t signatureBytes = 0;
};

bool loadTrusted(const Uri& uri, Trusted& trusted, String* reason)
{
    // Only the URI's path is read. An empty file counts as unreadable.
    if (!uri.isValid() || !uri.path() ||
        !readSmallFile(uri.path(), MAX_CERTIFICATE_FILE_BYTES, trusted.der) || trusted.der.count() == 0)
    {
        setReason(reason, "the trusted certificate cannot be read");
        return false;
    }
    // Parsing requires the bytes to be exactly one DER certificate, with nothing after it.
    trusted.key = getPublicKeyRef(trusted.der.data(), static_cast<int>(trusted.der.count()));
    if (!trusted.key)
    {
        setReason(reason, "the trusted certificate is not a DER certificate");
        return false;
    }
    if (EVP_PKEY_get_base_id(trusted.key.get()) != EVP_PKEY_RSA ||
        EVP_PKEY_get_bits(trusted.key.get()) < MIN_RSA_BITS)
    {
        setReason(reason, "the trusted certificate's key is not RSA of at least 2048 bits");
        return false;
    }
    trusted.signatureBytes = static_cast<size_t>(EVP_PKEY_get_size(trusted.key.get()));
    return true;
}

// The checks on the two signature members: the block's layout, the pinned certificate, both
// signatures, then the signature file's text.
bool checkSignatureMembers(const Trusted& trusted, const TArray<u8>& signatureFile, const TArray<u8>& block,
                           const PackageExpectation* expected, const file::UnzipLimits& limits,
                           package::SignatureFile& parsed, String* reason)
{
    package::SignatureBlockView view;
    // Order: the block's certificate must equal the pinned one byte for byte, then both signatures
    // must verify under the pinned key, and only then are the signed bytes parsed.
    if (!package::splitSignatureBlock(block.data(), block.count(), trusted.signatureBytes, view, reason))
        return false;
    if (!certificateEqual(view.certificate, static_cast<int>(view.certificateLength), trusted.der.data(),
                          static_cast<int>(trusted.der.count())))
    {
        setReason(reason, "the package's certificate is not the trusted certificate");
        return false;
    }
    const int length = static_cast<int>(signatureFile.count());
    if (!PKCSVerifyBytesSHA1withRSA(signatureFile.data(), length, view.sha1Signature, trusted.key.get()) ||
        !PKCSVerifyBytesSHA256withRSA(signatureFile.data(), length, view.sha256Signature, trusted.key.get()))
    {
        setReason(reason, "a signature over the signature file does not verify");
        return false;
    }
    if (!package::parseSignatureFile(signatureFile.data(), signatureFile.count(), limits, parsed, reason))
        return false;
    // A null expectation skips the show and version check.
    if (expected && (parsed.showId != expected->showId || !(parsed.version == expected->version)))
    {
        setReason(reason, "the package is signed for another show or version");
        return false;
    }
    return true;
}

bool openArchive(const String& path, const String& password, Archive& archive, String* reason)
{
    int error = 0;
    // ZIP_CHECKCONS asks libzip for its stricter consistency checks of the archive's structure.
    // The archive is never written.
    archive.reset(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
    {
        setReason(reason, "the archive cannot be opened");
        return false;
    }
    // An empty password is passed as null, which sets no default password.
    if (zip_set_default_password(archive.get(), password.c_str()[0] ? password.c_str() : nullptr) != 0)
    {
        setReason(reason, "the archive password cannot be set");
        return false;
    }
    return true;
}

// Exactly one "CERT.SF" and one "CERT.RSA" at the top, both non-empty, read whole.
bool readSignatureMembers(zip_t* archive, const file::UnzipLimits& limits, TArray<u8>& signatureFile,
                          TArray<u8>& block, String* reason)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // The entry count is bounded before any name is read, and digestMembers later walks the same
    // count.
    if (count < 0 || static_cast<u64>(count) > limits.maxEntries)
    {
        setReason(reason, "the archive has too many entries");
        return false;
    }
    int fileIndex = -1;
    int blockIndex = -1;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        // Raw names are compared as stored, with no encoding conversion. Only an exact match of
        // the whole stored name counts, so the same name inside a directory is not a signature
        // member.
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name)
        {
            setReason(reason, "an entry's header cannot be read");
            return false;
        }
        int* slot = std::strcmp(name, package::SIGNATURE_FILE_NAME) == 0    ? &fileIndex
                    : std::strcmp(name, package::SIGNATURE_BLOCK_NAME) == 0 ? &blockIndex
                                                                            : nullptr;
        if (!slot)
            continue;
        // A second member under either name is refused, so which copy was verified is never in
        // doubt.
        if (*slot >= 0)
        {
            setReasonFormat(reason, "the archive holds a second signature member", name);
            return false;
        }
        *slot = static_cast<int>(i);
    }
    if (fileIndex < 0 || blockIndex < 0)
    {
        setReason(reason, "the archive is not signed (CERT.SF or CERT.RSA missing)");
        return false;
    }
    // Each member is read whole under its own size cap, which also makes libzip check its CRC.
    if (!readCertFile(archive, fileIndex, signatureFile, package::MAX_SIGNATURE_FILE_BYTES) ||
        !readCertFile(archive, blockIndex, block, package::MAX_SIGNATURE_BLOCK_BYTES))
    {
        setReason(reason,
                  "a signature member cannot be read whole (damage or wrong password) or is too large");
        return false;
    }
    if (signatureFile.count() == 0 || block.count() == 0)
    {
        setReason(reason, "a signature member is empty");
        return false;
    }
    return true;
}

// Compares each member with its listing as its bytes go by: unlisted, repeated or changed members
// fail, and so do the signature members unless they are the bytes that were verified.
class MemberChecker : public file::IUnzipSink
{
public:
    MemberChecker(const package::SignatureFile& listing, const TArray<u8>& signatureFile,
                  const TArray<u8>& block, String* reason)
        : m_listing(listing), m_signatureFile(signatureFile), m_block(block), m_reason(reason)
    {
        // If the reservation falls short, m_seen keeps no entries, which isReady reports for a
        // non-empty listing.
        m_seen.reserve(listing.members.count(), false);
        if (m_seen.capacity() >= listing.members.count())
        {
            m_seen.setCount(listing.members.count());
            for (u32 i = 0; i < m_seen.count(); ++i)
                m_seen[i] = false;
        }
    }

    // Ready also needs the digest context, which is allocated with the object.
    bool isReady() const { return m_seen.count() == m_listing.members.count() && m_context; }

    bool onMemberBegin(const char* name, u64 size) override
    {
        m_name = name;
        m_expected = nullptr;
        m_done = 0;
        // The two signature members are matched byte for byte against the copies already verified,
        // instead of being hashed and looked up in the listing.
        const bool isFile = std::strcmp(name, package::SIGNATURE_FILE_NAME) == 0;
        if (isFile || std::strcmp(name, package::SIGNATURE_BLOCK_NAME) == 0)
        {
            bool& seen = isFile ? m_sawFile : m_sawBlock;
            m_expected = isFile ? &m_signatureFile : &m_block;
            if (seen || size != m_expected->count())
                return fail("a signature member differs from the one verified", name);
            seen = true;
            return true;
        }
        if (!file::isSafeMemberName(name))
            return fail("a member's name is not a plain path", name);
        // Each listed member is marked seen once, and its declared size must equal the listed size
        // before hashing starts.
        m_index = m_listing.find(name);
        if (m_index < 0)
            return fail("a member is not listed in the signature file", name);
        if (m_seen[static_cast<u32>(m_index)])
            return fail("a member appears twice", name);
        m_seen[static_cast<u32>(m_index)] = true;
        if (size != m_listing.members[static_cast<u32>(m_index)].size)
            return fail("a member's size differs from the signature file", name);
        // fail always answers false, so each "|| fail(...)" yields false with the reason recorded.
        return EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1 ||
               fail("SHA-256 unavailable", name);
    }

    bool onMemberData(const u8* data, size_t size) override
    {
        if (m_expected)
        {
            // m_done never exceeds the expected count here, so the subtraction cannot wrap. With
            // 300 expected bytes, chunks of 200 and 150 fail at the second, because 150 > 100.
            if (size > m_expected->count() - m_done ||
                std::memcmp(m_expected->data() + m_done, data, size) != 0)
                return fail("a signature member differs from the one verified", m_name.c_str());
            m_done += size;
            return true;
        }
        // Counted so that onMemberEnd can compare the bytes actually read with the listed size,
        // whatever the header declared.
        m_done += size;
        return EVP_DigestUpdate(m_context.get(), data, size) == 1 || fail("SHA-256 failed", m_name.c_str());
    }

    bool onMemberEnd() override
    {
        if (m_expected)
            return m_done == m_expected->count() ||
                   fail("a signature member differs from the one verified", m_name.c_str());
        const package::SignedMember& listed = m_listing.members[static_cast<u32>(m_index)];
        // EVP_MAX_MD_SIZE fits any digest. The length is then required to be a SHA-256 length.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1 || length != package::SHA256_BYTES ||
            m_done != listed.size || std::memcmp(digest, listed.sha256, package::SHA256_BYTES) != 0)
            return fail("a member's bytes differ from the signature file", m_name.c_str());
        return true;
    }

    // After the last member: everything listed was there.
    bool finish()
    {
        if (!m_sawFile || !m_sawBlock)
            return fail("a signature member is missing", "CERT.SF/CERT.RSA");
        for (u32 i = 0; i < m_seen.count(); ++i)
        {
            if (!m_seen[i])
                return fail("a listed member is missing from the archive", m_listing.members[i].name.c_str());
        }
        return true;
    }

private:
    // Keeps the reason of the checker's first failure. Later failures only keep it marked as
    // failed.
    bool fail(const char* text, const char* name)
    {
        if (!m_failed)
            setReasonFormat(m_reason, text, name);
        m_failed = true;
        return false;
    }

    const package::SignatureFile& m_listing;
    const TArray<u8>& m_signatureFile;
    const TArray<u8>& m_block;
    String* m_reason;
    TArray<bool> m_seen;
    // One context serves every member, and onMemberBegin reinitializes it for each.
    DigestContext m_context{EVP_MD_CTX_new()};
    String m_name;
    // Non-null while a signature member streams: points at the verified copy to compare against.
    const TArray<u8>* m_expected = nullptr;
    // Position of the current member in the listing's members.
    int m_index = -1;
    u64 m_done = 0;
    bool m_sawFile = false;
    bool m_sawBlock = false;
    bool m_failed = false;
};

// Reads every member of the archive through the checker without writing anything.
bool digestMembers(zip_t* archive, MemberChecker& checker, String* reason)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // The 64 KiB read buffer is on the heap, not the stack. It is freed after the loop on every
    // path, since failures break rather than return.
    u8* block = new (std::nothrow) u8[READ_BLOCK];
    if (!block)
    {
        setReason(reason, "out of memory");
        return false;
    }
    bool ok = true;
    for (zip_int64_t i = 0; i < count && ok; ++i)
    {
        zip_stat_t info;
        // The header's name and size must both be known. The size is the declared one, checked
        // against the listing.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info) != 0 ||
            !(info.valid & ZIP_STAT_NAME) || !(info.valid & ZIP_STAT_SIZE))
        {
            setReason(reason, "an entry's header cannot be read");
            ok = false;
            break;
        }
        const size_t length = std::strlen(info.name);
        // A trailing slash marks a directory entry.
        if (length > 0 && info.name[length - 1] == '/')
        {
            // Directory entries carry no bytes and are not listed; their names must still be plain.
            if (!file::isSafeMemberName(info.name))
            {
                setReasonFormat(reason, "a member's name is not a plain path", info.name);
                ok = false;
            }
            continue;
        }
        if (!checker.onMemberBegin(info.name, info.size))
        {
            ok = false;
            break;
        }
        Member member(zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0));
        if (!member)
        {
            setReasonFormat(reason, "a member cannot be read (damage or wrong password)", info.name);
            ok = false;
            break;
        }
        for (;;)
        {
            // Reads until zip_fread gives 0 at the member's end. A negative result stops the
            // check.
            const zip_int64_t got = zip_fread(member.get(), block, READ_BLOCK);
            if (got < 0)
            {
                setReasonFormat(reason, "a member cannot be read (damage or wrong password)", info.name);
                ok = false;
                break;
            }
            if (got == 0)
                break;
            if (!checker.onMemberData(block, static_cast<size_t>(got)))
            {
                ok = false;
                break;
            }
        }
        // Only a member read to its end is finished, so its digest covers all of it.
        ok = ok && checker.onMemberEnd();
    }
    delete[] block;
    // finish runs only after every entry has passed.
    return ok && checker.finish();
}

// Path of the certificate the store's version reader checks with, set by
// setStorePackageVersionCertificate.
String s_versionCertificatePath;

// Rebuilds a file: URI from the stored path on each call.
bool readVersionWithStoredCertificate(const String& directory, String& version)
{
    String text("file:");
    text.append(s_versionCertificatePath);
    return readVerifiedPackageVersion(Uri(text.c_str()), directory, version);
}
} // namespace

void PublicKeyFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

PublicKey getPublicKeyRef(const Uri& certificate)
{
    TArray<u8> der;
    // A file over 64 KiB, or one that is not a regular file, gives an empty key.
    if (!certificate.isValid() || !certificate.path() ||
        !readSmallFile(certificate.path(), MAX_CERTIFICATE_FILE_BYTES, der))
        return PublicKey();
    return getPublicKeyRef(der.data(), static_cast<int>(der.count()));
}

PublicKey getPublicKeyRef(const unsigned char* der, int length)
{
    if (!der || length <= 0)
        return PublicKey();
    const unsigned char* at = der;
    Certificate certificate(d2i_X509(nullptr, &at, length));
    // Trailing bytes would let two different byte ranges stand for one certificate.
    if (!certificate || at != der + length)
        return PublicKey();
    // X509_get_pubkey returns a new reference, so the key outlives the certificate freed on
    // return.
    return PublicKey(X509_get_pubkey(certificate.get()));
}

bool readCertFile(zip* archive, int index, TArray<unsigned char>& buffer, u64 maxSize)
{
    buffer.clear();
    zip_stat_t info;
    if (!archive || index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) != 0 ||
        !(info.valid & ZIP_STAT_SIZE) || info.size > maxSize || info.size > 0xFFFFFFFFull)
        return false;
    const u32 size = static_cast<u32>(info.size);
    buffer.reserve(size, false);
    if (buffer.capacity() < size)
        return false;
    Member member(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!member)
        return false;
    u64 done = 0;
    while (done < size)
    {
        const zip_int64_t got = zip_fread(member.get(), buffer.data() + done, size - done);
        // A short member, one ending before its stated size, fails.
        if (got <= 0)
            return false;
        done += static_cast<u64>(got);
    }
    // Reading on to the end makes libzip check the member's CRC (and so a wrong password).
    unsigned char extra = 0;
    // A read of 1 means the member holds more bytes than its header states. Only 0, the clean end,
    // passes.
    if (zip_fread(member.get(), &extra, 1) != 0)
        return false;
    // The count is set only when the whole member was read, so every failure above leaves the
    // buffer empty.
    buffer.setCount(size);
    return true;
}

bool certificateEqual(const unsigned char* a, int aLength, const unsigned char* b, int bLength)
{
    // Both must parse as whole certificates before their bytes are compared, so equal runs of
    // non-certificate bytes still fail.
    if (aLength != bLength || !getPublicKeyRef(a, aLength) || !getPublicKeyRef(b, bLength))
        return false;
    return std::memcmp(a, b, static_cast<size_t>(aLength)) == 0;
}

bool PKCSVerifyBytesSHA1withRSA(const unsigned char* data, int length, const unsigned char* signature,
                                EVP_PKEY* key)
{
    return verifyWith(EVP_sha1(), data, length, signature, key);
}

bool PKCSVerifyBytesSHA256withRSA(const unsigned char* data, int length, const unsigned char* signature,
                                  EVP_PKEY* key)
{
    return verifyWith(EVP_sha256(), data, length, signature, key);
}

bool verifyArchive(const Uri& certificate, const String& password, const String& archivePath,
                   const PackageExpectation* expected, String* reason, const file::UnzipLimits& limits)
{
    String ownReason;
    // With no reason from the caller a local one is used, so a refusal is always logged with its
    // cause.
    String* why = reason ? reason : &ownReason;
    Trusted trusted;
    Archive archive;
    TArray<u8> signatureFile;
    TArray<u8> block;
    package::SignatureFile listing;
    // Each step runs only after the previous one has succeeded.
    bool ok = loadTrusted(certificate, trusted, why) && openArchive(archivePath, password, archive, why) &&
              readSignatureMembers(archive.get(), limits, signatureFile, block, why) &&
              checkSignatureMembers(trusted, signatureFile, block, expected, limits, listing, why);
    if (ok)
    {
        MemberChecker checker(listing, signatureFile, block, why);
        // isReady answering false means an allocation in the checker failed.
        ok = checker.isReady() ? digestMembers(archive.get(), checker, why)
                               : (setReason(why, "out of memory"), false);
    }
    if (!ok)
        Log::warning("package %s refused: %s", archivePath.c_str(), why->c_str());
    return ok;
}

bool verifyAndUnpack(const Uri& certificate, const String& password, const String& archivePath, Store& store,
                     const String& id, u32 type, const PackageExpectation* expected, String& staging,
                     String* reason, const file::UnzipLimits& limits)
{
    // Cleared first, so on failure the caller gets no staging path.
    staging = String();
    String ownReason;
    String* why = reason ? reason : &ownReason;
    Trusted trusted;
    TArray<u8> signatureFile;
    TArray<u8> block;
    package::SignatureFile listing;
    bool ok = loadTrusted(certificate, trusted, why);
    if (ok)
    {
        // Scoped so the archive is closed before unzip opens the path again.
        Archive archive;
        ok = openArchive(archivePath, password, archive, why) &&
             readSignatureMembers(archive.get(), limits, signatureFile, block, why) &&
             checkSignatureMembers(trusted, signatureFile, block, expected, limits, listing, why);
    }
    if (ok)
    {
        // Staged only after the signature members verify, so a refused archive never reaches the
        // store.
        staging = store.stage(id, type);
        if (!staging.hasText())
        {
            setReason(why, "the store cannot stage the package");
            ok = false;
        }
    }
    if (ok)
    {
        // The unpack reads the archive again: every byte it writes, the signature members
        // included, is compared with what was verified above, so a file swapped in between fails.
        MemberChecker checker(listing, signatureFile, block, why);
        ok = checker.isReady();
        if (ok)
        {
            const file::EUnzipResult result = file::unzip(
                archivePath, staging, password.c_str()[0] ? password.c_str() : nullptr, limits, &checker);
            // A refusal by the checker keeps the checker's own reason. Any other unzip failure
            // replaces it with unzip's text.
            if (result != file::UNZIP_OK && result != file::UNZIP_SINK_REFUSED)
                setReason(why, file::unzipResultText(result));
            // finish catches listed members that never came and a missing signature member.
            ok = result == file::UNZIP_OK && checker.finish();
        }
        else
        {
            setReason(why, "out of memory");
        }
        if (!ok)
        {
            // Abandons the staging, whatever unzip wrote into it, so nothing unverified stays in
            // the store.
            store.abort(staging);
            staging = String();
        }
    }
    if (!ok)
        Log::warning("package %s refused: %s", archivePath.c_str(), why->c_str());
    return ok;
}

// Checks an unpacked directory by its two signature files alone. They must verify with the default
// limits and no expected show, and then the signed version is returned. The other files are not
// hashed.
bool readVerifiedPackageVersion(const Uri& certificate, const String& directory, String& version)
{
    Trusted trusted;
    TArray<u8> signatureFile;
    TArray<u8> block;
    String fileName(directory);
    fileName.append("/");
    String blockName(fileName);
    fileName.append(package::SIGNATURE_FILE_NAME);
    blockName.append(package::SIGNATURE_BLOCK_NAME);
    package::SignatureFile listing;
    String reason;
    if (!loadTrusted(certificate, trusted, &reason) ||
        !readSmallFile(fileName.c_str(), package::MAX_SIGNATURE_FILE_BYTES, signatureFile) ||
        !readSmallFile(blockName.c_str(), package::MAX_SIGNATURE_BLOCK_BYTES, block) ||
        !checkSignatureMembers(trusted, signatureFile, block, nullptr, file::UnzipLimits(), listing, &reason))
        return false;
    version = listing.version;
    return true;
}

bool verifySignatureMembers(const Uri& certificate, const u8* signatureFile, size_t signatureFileSize,
                            const u8* block, size_t blockSize, const PackageExpectation* expected,
                            String* reason)
{
    Trusted trusted;
    if (!loadTrusted(certificate, trusted, reason))
        return false;
    // Empty or oversized members are refused before any copy is made, with the same caps as inside
    // an archive.
    if (signatureFileSize == 0 || blockSize == 0 || signatureFileSize > package::MAX_SIGNATURE_FILE_BYTES ||
        blockSize > package::MAX_SIGNATURE_BLOCK_BYTES)
    {
        setReason(reason, "a signature member is empty or too large");
        return false;
    }
    // Copies of exactly the members' sizes: nothing beyond them is there to be read.
    TArray<u8> file;
    TArray<u8> laidOut;
    file.reserve(static_cast<u32>(signatureFileSize), false);
    laidOut.reserve(static_cast<u32>(blockSize), false);
    if (file.capacity() < signatureFileSize || laidOut.capacity() < blockSize)
    {
        setReason(reason, "out of memory");
        return false;
    }
    file.setCount(static_cast<u32>(signatureFileSize));
    laidOut.setCount(static_cast<u32>(blockSize));
    std::memcpy(file.data(), signatureFile, signatureFileSize);
    std::memcpy(laidOut.data(), block, blockSize);
    package::SignatureFile listing;
    return checkSignatureMembers(trusted, file, laidOut, expected, file::UnzipLimits(), listing, reason);
}

void setStorePackageVersionCertificate(const Uri& certificate)
{
    // Without a usable path, the store's reader is removed and the stored path cleared.
    if (!certificate.isValid() || !certificate.path())
    {
        s_versionCertificatePath = String();
        Store::setPackageVersionReader(nullptr);
        return;
    }
    s_versionCertificatePath = certificate.path();
    Store::setPackageVersionReader(readVersionWithStoredCertificate);
}

bool loadArchivePassword(const ArchivePasswordSource& source, String& password)
{
    password = String();
    // A password file takes precedence over the environment variable. With neither set, the
    // password is empty and the call succeeds.
    if (source.file.hasText())
    {
        TArray<u8> bytes;
        if (!readSmallFile(source.file.c_str(), MAX_PASSWORD_FILE_BYTES, bytes))
        {
            Log::error("the archive password file %s cannot be read", source.file.c_str());
            return false;
        }
        size_t length = bytes.count();
        // One trailing line break is removed, "\n" then "\r". So "secret\r\n" gives "secret",
        // while "a\nb\n" keeps a "\n" and is refused below.
        if (length > 0 && bytes[static_cast<u32>(length - 1)] == '\n')
            --length;
        if (length > 0 && bytes[static_cast<u32>(length - 1)] == '\r')
            --length;
        // A NUL would cut the password short, and any remaining line break means several lines.
        if (std::memchr(bytes.data(), '\0', length) || std::memchr(bytes.data(), '\n', length))
        {
            Log::error("the archive password file %s holds more than one line", source.file.c_str());
            return false;
        }
        password = std::string(reinterpret_cast<const char*>(bytes.data()), length).c_str();
        return true;
    }
    if (source.environment.hasText())
    {
        const char* value = std::getenv(source.environment.c_str());
        // An unset variable gives an empty password, and the call still succeeds.
        password = value ? value : "";
    }
    return true;
}
} // namespace ZORBEL
