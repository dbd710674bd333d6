// Signed story packages: archives made by the packaging tool's pieces with keys made here, checked
// both by the digest pass (verifyArchive) and by the unpack into the store (verifyAndUnpack).

#include "content/ContentTestSupport.h"
#include "libcontent/ArchiveSignature.h"
#include "libcontent/PackageSignature.h"
#include "libcontent/Store.h"
#include "packaging/Packager.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ZORBEL;
using test::ArchiveMember;
using test::TempDir;

// The show id and version that every package is signed with unless a row changes them. Rows that
// pass an expectation compare against these unless they give their own id or version.
constexpr int64_t SHOW_ID = 7;
constexpr const char* SHOW_NAME = "demo";
constexpr const char* VERSION = "1.2.0";
// Serves two purposes: lay uses it, through Package::password, to encrypt every member, and the
// encrypted rows pass it back to the checks as the password to use.
constexpr const char* PASSWORD = "test-only password";

// Copies bytes one-for-one into a std::string, the form the archive writer and the comparisons
// use. bytes below does the reverse.
std::string text(const packaging::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

packaging::Bytes bytes(const std::string& text)
{
    return packaging::Bytes(text.begin(), text.end());
}

Uri fileUri(const std::string& path)
{
    return Uri(("file://" + path).c_str());
}

// One signer for the whole program: RSA key generation is the slow part.
struct Keys
{
    // The key and certificate that SetUp writes out as the trusted certificate. Only packages
    // signed with this pair can be accepted.
    packaging::Signer signer;
    // Another certificate for the same key, and another key with its own certificate.
    packaging::Bytes sameKeyCertificate;
    // A second key with its own certificate, used by the row that must be refused for being signed
    // by someone other than the trusted signer.
    packaging::Signer other;
};

// Builds both keys and all three certificates once, on the first call, in a function-local static.
// A failure is recorded as a test failure rather than stopping the program, so later uses may see
// an empty key or certificate.
const Keys& keys()
{
    static const std::unique_ptr<Keys> s_keys = []
    {
        auto made = std::make_unique<Keys>();
        std::string error;
        made->signer.key = packaging::generateKey(error);
        made->other.key = packaging::generateKey(error);
        // The || chain stops at the first failure, so the certificates are made only when both
        // keys exist. The signer's key gets two certificates that differ only in the last
        // argument, so a genuine signature can arrive with a certificate that is not the trusted
        // file.
        if (!made->signer.key || !made->other.key ||
            !packaging::makeCertificate(made->signer.key.get(), "test signer", 30, 11,
                                        made->signer.certificate, error) ||
            !packaging::makeCertificate(made->signer.key.get(), "test signer", 30, 12,
                                        made->sameKeyCertificate, error) ||
            !packaging::makeCertificate(made->other.key.get(), "other signer", 30, 13,
                                        made->other.certificate, error))
            ADD_FAILURE() << error;
        return made;
    }();
    return *s_keys;
}

// The pieces of a package before they become an archive; each table row changes some of them.
struct Package
{
    // Three members: a small script, a 3000-byte effect, and a file under a second top-level
    // directory. The unpack check reads members[0] back by index, so it must stay the script.
    std::vector<packaging::Member> members{
        {"demo/scripts/app.lua", bytes("Application = {}\nfunction Application.onInitialize() end\n")},
        {"demo/effects/glow.fx", bytes(std::string(3000, 'g'))},
        {"common/fonts/readme.txt", bytes("fonts")},
    };
    int64_t showId = SHOW_ID;
    std::string version = VERSION;
    // Stays empty until sign runs. The row loop signs with the default signer only while block is
    // still empty, so a beforeSigning change can sign with another signer instead.
    std::string signatureFile;
    std::string block;
    // When empty, members are stored unencrypted. Otherwise lay passes it to every member, the two
    // signature members included.
    std::string password;
    // Members written as they are, after signing (names may be hostile or repeated).
    std::vector<ArchiveMember> archive;

    // Writes the signature file from the current members, show id and version, then signs that
    // file into the laid-out CERT.RSA block. Any member changed after this call no longer matches
    // the signature.
    void sign(const packaging::Signer& signer)
    {
        packaging::Bytes file;
        packaging::Bytes laidOut;
        std::string error;
        // An ASSERT inside a void member returns only from sign, so a failure here leaves the
        // signature members empty and the row still goes on to be checked.
        ASSERT_TRUE(packaging::makeSignatureFile(showId, SHOW_NAME, version, members, file, error)) << error;
        ASSERT_TRUE(packaging::makeSignatureBlock(signer, file, laidOut, error)) << error;
        signatureFile = text(file);
        block = text(laidOut);
    }

    // Rebuilds archive from scratch: each member in order, then CERT.SF and CERT.RSA at the top
    // level, all with the package's password. afterSigning changes act on this list, so it always
    // holds at least the two signature members.
    void lay()
    {
        archive.clear();
        for (const packaging::Member& member : members)
            archive.emplace_back(member.name, text(member.data), false, true, 0, password);
        archive.emplace_back("CERT.SF", signatureFile, false, true, 0, password);
        archive.emplace_back("CERT.RSA", block, false, true, 0, password);
    }

    // Erases only the first member with the given name and returns at once, since erase
    // invalidates the loop's iterator. A missing name is recorded as a failure, so a mistyped row
    // cannot pass silently.
    void remove(const std::string& name)
    {
        for (auto it = archive.begin(); it != archive.end(); ++it)
        {
            if (it->name == name)
            {
                archive.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "no member " << name;
    }

    // Returns the first member with the given name. When none matches, it records a failure and
    // falls back to the first member so the caller still gets a reference; archive is not empty
    // after lay.
    ArchiveMember& at(const std::string& name)
    {
        for (ArchiveMember& member : archive)
        {
            if (member.name == name)
                return member;
        }
        ADD_FAILURE() << "no member " << name;
        return archive.front();
    }
};

class PackageSignatureTest : public ::testing::Test
{
protected:
    // Writes the default signer's certificate into this test's temporary directory. Every row with
    // an empty trusted path points the checks at this file.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_certificate = m_dir.file("signer.der");
        TempDir::write(m_certificate, text(keys().signer.certificate));
        // Without a certificate, every row that should be accepted would fail for a reason
        // unrelated to the row.
        ASSERT_FALSE(keys().signer.certificate.empty());
    }

    std::string m_certificate;
    TempDir m_dir;
};

struct Row
{
    using Change = std::function<void(Package&)>;
    using Patch = std::function<void(std::string&)>;
    // Only the first five arguments are required. The defaults mean no password, the test's own
    // certificate, no expectation, and the default id and version, so most rows name just their
    // change.
    Row(const char* rowName, bool isAccepted, Change before, Change after, Patch archivePatch,
        std::string checkPassword = "", std::string trustedPath = "", bool withExpectation = false,
        int64_t id = SHOW_ID, std::string version = VERSION)
        : name(rowName), accepted(isAccepted), beforeSigning(std::move(before)),
          afterSigning(std::move(after)), patch(std::move(archivePatch)), password(std::move(checkPassword)),
          trusted(std::move(trustedPath)), expect(withExpectation), expectedId(id),
          expectedVersion(std::move(version))
    {
    }

    const char* name;
    // Whether both verifyArchive and verifyAndUnpack must succeed. The loop also expects a reason
    // text exactly when this is false.
    bool accepted;
    // Changes the pieces before signing, between signing and laying out, and the archive's bytes.
    Change beforeSigning;
    Change afterSigning;
    // Edits the written zip's bytes, for damage the archive writer cannot produce itself, such as
    // two members with one name.
    Patch patch;
    // What the check is given: the password, the trusted certificate path ("" = the test's), the
    // expectation.
    std::string password;
    std::string trusted;
    // When false, the checks receive a null expectation, so expectedId and expectedVersion are not
    // used.
    bool expect;
    int64_t expectedId;
    std::string expectedVersion;
};

// Each row builds one package file and runs it through both the digest pass and the unpack into
// the store. Both must agree with the row's verdict.
TEST_F(PackageSignatureTest, EveryCheckOfTheSignatureAndTheMembersDecidesBothPaths)
{
    const auto none = [](Package&) {};
    const auto noPatch = [](std::string&) {};
    // The first three rows must pass; every later row changes one thing and must be refused. The
    // second CERT.RSA is written as CERT.RSX and renamed inside the zip bytes by its patch,
    // because the archive writer is never given two members with one name.
    const std::vector<Row> rows{
        {"signed package", true, none, none, noPatch},
        {"encrypted package with the right password", true, [](Package& p) { p.password = PASSWORD; }, none,
         noPatch, PASSWORD},
        {"expected id and version", true, none, none, noPatch, "", "", true},
        {"no CERT.SF", false, none, [](Package& p) { p.remove("CERT.SF"); }, noPatch},
        {"no CERT.RSA", false, none, [](Package& p) { p.remove("CERT.RSA"); }, noPatch},
        {"empty CERT.RSA", false, none, [](Package& p) { p.at("CERT.RSA").data.clear(); }, noPatch},
        {"signature members in a subdirectory", false, none,
         [](Package& p)
         {
             // Both signature members are moved under META/ with their contents intact. The
             // package must still be refused when they are not at the top level.
             p.at("CERT.SF").name = "META/CERT.SF";
             p.at("CERT.RSA").name = "META/CERT.RSA";
         },
         noPatch},
        {"a second CERT.RSA", false, none, [](Package& p) { p.archive.emplace_back("CERT.RSX", p.block); },
         [](std::string& archive) { EXPECT_TRUE(test::patchName(archive, "CERT.RSX", "CERT.RSA")); }},
        {"CERT.RSA too short", false, none,
         [](Package& p) { p.at("CERT.RSA").data.resize(package::signatureBlockSize(256) - 1); }, noPatch},
        {"certificate length reaching past 1148", false, none,
         [](Package& p)
         {
             // The certificate length sits big-endian in bytes 54 and 55. 1093 is one more than
             // fits between offset 56 and 1148 (1148 - 56 = 1092), so the block must be refused.
             std::string& block = p.at("CERT.RSA").data;
             block[54] = static_cast<char>(1093 >> 8);
             block[55] = static_cast<char>(1093 & 0xFF);
         },
         noPatch},
        {"another certificate with the same key", false,
         [](Package& p)
         {
             // Signs with the trusted key but the second certificate. The signature itself is
             // genuine, so the refusal must come from the certificate not being the trusted one.
             packaging::Signer sameKey;
             sameKey.key.reset(keys().signer.key.get());
             // EVP_PKEY_up_ref adds a reference for sameKey, whose key now holds the same pointer
             // that keys() keeps for the shared signer.
             EVP_PKEY_up_ref(keys().signer.key.get());
             sameKey.certificate = keys().sameKeyCertificate;
             // This sets block, so the loop skips signing with the default signer for this row.
             p.sign(sameKey);
         },
         none, noPatch},
        {"re-signed with another key and its own certificate", false,
         [](Package& p) { p.sign(keys().other); }, none, noPatch},
        {"one byte of CERT.SF changed", false, none, [](Package& p) { p.at("CERT.SF").data.back() = 'X'; },
         noPatch},
        {"one byte of scripts/app.lua changed", false, none,
         [](Package& p) { p.at("demo/scripts/app.lua").data[0] = 'a'; }, noPatch},
        {"a member added", false, none,
         [](Package& p) { p.archive.emplace_back("demo/scripts/extra.lua", "os.exit()"); }, noPatch},
        {"a listed member removed", false, none, [](Package& p) { p.remove("common/fonts/readme.txt"); },
         noPatch},
        {"a signed ../x member", false,
         [](Package& p) {
             // The member is added before signing, so the signature covers it. A listed name that
             // leads out of the directory must be refused even though its digest matches.
             p.members.push_back({"../x", bytes("outside")});
         },
         none, noPatch},
        {"the wrong password", false, [](Package& p) { p.password = PASSWORD; }, none, noPatch,
         "not the password"},
        {"the trusted certificate missing", false, none, none, noPatch, "", "/nonexistent/signer.der"},
        {"an unsigned archive and no trusted certificate", false, none,
         [](Package& p)
         {
             // With both signature members gone and no trusted certificate file present, this row
             // shows that a missing certificate does not let an unsigned archive through.
             p.remove("CERT.SF");
             p.remove("CERT.RSA");
         },
         noPatch, "", "/nonexistent/signer.der"},
        {"another show id expected", false, none, none, noPatch, "", "", true, SHOW_ID + 1},
        {"another version expected", false, none, none, noPatch, "", "", true, SHOW_ID, "1.1.0"},
    };

    // Each row starts from a fresh Package, writes to the same path, and deletes the store
    // afterwards, so no row sees another row's files.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Package package;
        // beforeSigning runs first, so its changes to members, password or signer are what gets
        // signed.
        row.beforeSigning(package);
        if (package.block.empty())
            package.sign(keys().signer);
        package.lay();
        // afterSigning edits only the laid-out list, so the signature still describes the
        // unchanged members.
        row.afterSigning(package);
        const std::string path = m_dir.file("package.zip");
        ASSERT_TRUE(test::writeArchive(path, package.archive));
        // The archive is read back, patched as text and written again, because some damage can
        // only be made in the zip bytes themselves.
        std::string archive = TempDir::read(path);
        row.patch(archive);
        TempDir::write(path, archive);

        const Uri trusted = fileUri(row.trusted.empty() ? m_certificate : row.trusted);
        PackageExpectation expected;
        expected.showId = row.expectedId;
        expected.version = row.expectedVersion.c_str();
        // Rows without expect pass null, which means no show id or version is required.
        const PackageExpectation* expectation = row.expect ? &expected : nullptr;
        String reason;
        EXPECT_EQ(
            verifyArchive(trusted, String(row.password.c_str()), String(path.c_str()), expectation, &reason),
            row.accepted)
            << reason.c_str();
        // Acceptance must leave reason empty and refusal must fill it, so every refusal says why.
        EXPECT_EQ(reason.hasText(), !row.accepted);

        const std::string root = m_dir.file("store");
        {
            // The store lives in an inner scope so it is destroyed before its root directory is
            // removed below.
            Store store{String(root.c_str())};
            String staging;
            String unpackReason;
            // Called on the same file with show id "7" and type 1. On success, staging names the
            // directory the package was unpacked into.
            const bool unpacked = verifyAndUnpack(trusted, String(row.password.c_str()), String(path.c_str()),
                                                  store, String("7"), 1, expectation, staging, &unpackReason);
            EXPECT_EQ(unpacked, row.accepted) << unpackReason.c_str();
            EXPECT_EQ(staging.hasText(), row.accepted);
            if (unpacked)
            {
                // The unpacked script and the unpacked CERT.SF must match byte for byte what was
                // signed and laid out.
                EXPECT_EQ(TempDir::read(std::string(staging.c_str()) + "/demo/scripts/app.lua"),
                          text(package.members[0].data));
                EXPECT_EQ(TempDir::read(std::string(staging.c_str()) + "/CERT.SF"), package.signatureFile);
                // Accepted rows commit what they unpacked, as version VERSION of show 7 and type
                // 1.
                ASSERT_TRUE(store.commit(staging, String("7"), String(VERSION), 1));
            }
            // A refused package leaves nothing staged.
            EXPECT_TRUE(file::entries(String((root + "/staging").c_str())).count() == 0 || unpacked);
        }
        // Removes the store so the next row starts with no installed items and nothing staged.
        std::filesystem::remove_all(root);
    }
}

// Packs a small story directory twice with the packaging tool and expects identical archives. It
// then verifies, unpacks and installs one archive, and reads the installed copy's version back
// under verification. Finally it checks that pack refuses a link or a bad name.
TEST_F(PackageSignatureTest, ThePackagedStoryPlaysFromItsDirectoryAndPackingTwiceGivesTheSameBytes)
{
    const std::string story = m_dir.file("story");
    std::filesystem::create_directories(story + "/scripts");
    std::filesystem::create_directories(story + "/effects");
    TempDir::write(story + "/scripts/app.lua", "Application = {}\n");
    TempDir::write(story + "/effects/a.fx", "technique");
    packaging::PackOptions options;
    options.storyDirectory = story;
    options.name = SHOW_NAME;
    options.showId = SHOW_ID;
    options.version = VERSION;
    std::string error;
    // The same directory and signer packed twice must give equal bytes.
    ASSERT_TRUE(packaging::pack(options, keys().signer, m_dir.file("one.zip"), error)) << error;
    ASSERT_TRUE(packaging::pack(options, keys().signer, m_dir.file("two.zip"), error)) << error;
    EXPECT_EQ(TempDir::read(m_dir.file("one.zip")), TempDir::read(m_dir.file("two.zip")));

    const Uri trusted = fileUri(m_certificate);
    EXPECT_TRUE(verifyArchive(trusted, String(), String(m_dir.file("one.zip").c_str())));
    Store store{String(m_dir.file("store").c_str())};
    String staging;
    ASSERT_TRUE(verifyAndUnpack(trusted, String(), String(m_dir.file("one.zip").c_str()), store, String("7"),
                                1, nullptr, staging));
    // The tool places the story's files under a directory named after the package, so
    // scripts/app.lua comes out as demo/scripts/app.lua.
    EXPECT_EQ(TempDir::read(std::string(staging.c_str()) + "/demo/scripts/app.lua"), "Application = {}\n");
    ASSERT_TRUE(store.commit(staging, String("7"), String(VERSION), 1));

    // The installed directory's version is read only while its signatures verify.
    const String installed = store.get(String("7"), 1)->path();
    String version;
    EXPECT_TRUE(readVerifiedPackageVersion(trusted, installed, version));
    EXPECT_STREQ(version.c_str(), VERSION);
    const std::string signatureFile = std::string(installed.c_str()) + "/CERT.SF";
    std::string changed = TempDir::read(signatureFile);
    // Replaces the version text inside the installed CERT.SF, which breaks its signature. The read
    // must then fail rather than report 9.9.9.
    changed.replace(changed.find(VERSION), std::strlen(VERSION), "9.9.9");
    TempDir::write(signatureFile, changed);
    EXPECT_FALSE(readVerifiedPackageVersion(trusted, installed, version));

    // Packing refuses links and names that cannot be a story directory.
    std::filesystem::create_symlink("/etc/passwd", story + "/scripts/link");
    EXPECT_FALSE(packaging::pack(options, keys().signer, m_dir.file("three.zip"), error));
    options.name = "../demo";
    EXPECT_FALSE(packaging::pack(options, keys().signer, m_dir.file("three.zip"), error));
}

// Parses one canonical signature file, checks its fields and lookup, and writes it back to the
// same bytes. It then feeds texts that each break one rule, or exceed small limits, and expects
// every one refused with a reason.
TEST(PackageSignatureFile, OnlyTheCanonicalTextParsesAndItWritesBackToTheSameBytes)
{
    const std::string digest(64, 'a');
    const std::string header = "zorbel-package-signature: 1\nshow-id: 12\nname: demo\nversion: 1.0.0\n";
    // Two members sorted by name, with sizes 5 and 0. The second name contains a blank, and the
    // parse keeps it, so a name runs to the end of its line.
    const std::string good = header + "sha256 " + digest + " 5 common/a\nsha256 " + digest + " 0 demo/b c\n";
    package::SignatureFile parsed;
    String reason;
    ASSERT_TRUE(package::parseSignatureFile(reinterpret_cast<const u8*>(good.data()), good.size(),
                                            file::UnzipLimits(), parsed, &reason))
        << reason.c_str();
    EXPECT_EQ(parsed.showId, 12);
    EXPECT_STREQ(parsed.members[1].name.c_str(), "demo/b c");
    EXPECT_EQ(parsed.members[0].size, 5u);
    // find matches whole names only: "demo/b" is a prefix of the listed "demo/b c" and gives -1.
    EXPECT_EQ(parsed.find("demo/b c"), 1);
    EXPECT_EQ(parsed.find("demo/b"), -1);
    TArray<u8> written;
    ASSERT_TRUE(package::writeSignatureFile(parsed, written));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()), written.count()), good);

    // One member line up to its name, with size 5. Each case appends a name and a line end.
    const std::string line = "sha256 " + digest + " 5 ";
    // At most one entry and four bytes in total. Two members exceed the first limit, and one
    // member of size 5 exceeds the second.
    file::UnzipLimits small;
    small.maxEntries = 1;
    small.maxTotalBytes = 4;
    struct Case
    {
        const char* name;
        std::string text;
        file::UnzipLimits limits;
    };
    const std::vector<Case> refused{
        {"no final line end", header + line + "a", {}},
        {"CR LF line ends", "zorbel-package-signature: 1\r\nshow-id: 12\r\nname: demo\r\nversion: 1\r\n", {}},
        {"format 2", "zorbel-package-signature: 2\nshow-id: 12\nname: demo\nversion: 1\n", {}},
        {"leading zero in the show id",
         "zorbel-package-signature: 1\nshow-id: 012\nname: demo\nversion: 1\n",
         {}},
        {"negative show id", "zorbel-package-signature: 1\nshow-id: -1\nname: demo\nversion: 1\n", {}},
        {"name with a slash", "zorbel-package-signature: 1\nshow-id: 1\nname: a/b\nversion: 1\n", {}},
        {"name ..", "zorbel-package-signature: 1\nshow-id: 1\nname: ..\nversion: 1\n", {}},
        {"version with a blank", "zorbel-package-signature: 1\nshow-id: 1\nname: a\nversion: 1 0\n", {}},
        {"header lines out of order", "zorbel-package-signature: 1\nname: a\nshow-id: 1\nversion: 1\n", {}},
        {"upper-case digest", header + "sha256 " + std::string(64, 'A') + " 5 a\n", {}},
        {"short digest", header + "sha256 " + std::string(63, 'a') + " 5 a\n", {}},
        {"leading zero in a size", header + line.substr(0, line.size() - 2) + "05 a\n", {}},
        {"unsorted members", header + line + "b\n" + line + "a\n", {}},
        {"repeated member", header + line + "a\n" + line + "a\n", {}},
        {"a signature member listed", header + line + "CERT.SF\n", {}},
        {"a directory listed", header + line + "demo/\n", {}},
        {"an absolute name", header + line + "/etc/passwd\n", {}},
        {"a dot-dot part", header + line + "demo/../x\n", {}},
        {"an empty name", header + line + "\n", {}},
        {"a NUL in a name", header + line + std::string("a\0b", 3) + "\n", {}},
        {"too many members", header + line + "a\n" + line + "b\n", small},
        {"sizes beyond the limit", header + line + "a\n", small},
    };
    // The same parsed object is reused for every case; only the refusal and its reason are
    // checked.
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        String why;
        EXPECT_FALSE(package::parseSignatureFile(reinterpret_cast<const u8*>(c.text.data()), c.text.size(),
                                                 c.limits, parsed, &why));
        EXPECT_TRUE(why.hasText());
    }
}

// Builds a block from a 700-byte certificate and two 256-byte signatures, then checks each region
// at its offset. The layout is a 17-byte marker, zero padding to 54, a two-byte length, the
// certificate zero-padded to 1148, the SHA-1 signature, "S256", then the SHA-256 signature.
TEST(PackageSignatureBlock, TheLayoutKeepsTheSignatureAtItsFixedOffset)
{
    const std::string certificate(700, 'c');
    const std::string sha1(256, '1');
    const std::string sha256(256, '2');
    TArray<u8> block;
    ASSERT_TRUE(package::buildSignatureBlock(reinterpret_cast<const u8*>(certificate.data()),
                                             certificate.size(), reinterpret_cast<const u8*>(sha1.data()),
                                             reinterpret_cast<const u8*>(sha256.data()), 256, block));
    const std::string laidOut(reinterpret_cast<const char*>(block.data()), block.count());
    // 1148 + 2 * 256 + 4 = 1664: the certificate area, both signatures and the 4-byte marker
    // between them.
    ASSERT_EQ(laidOut.size(), 1148u + 2 * 256 + 4);
    EXPECT_EQ(laidOut.substr(0, 17), "ZORBEL-CERT-RSA 1");
    EXPECT_EQ(laidOut.substr(17, 37), std::string(37, '\0'));
    // The length is stored big-endian, so 700 (0x02BC) puts 0x02 in byte 54 and 0xBC in byte 55.
    EXPECT_EQ(static_cast<uint8_t>(laidOut[54]) << 8 | static_cast<uint8_t>(laidOut[55]), 700);
    EXPECT_EQ(laidOut.substr(56, 700), certificate);
    EXPECT_EQ(laidOut.substr(756, 1148 - 756), std::string(1148 - 756, '\0'));
    EXPECT_EQ(laidOut.substr(1148, 256), sha1);
    EXPECT_EQ(laidOut.substr(1404, 4), "S256");
    EXPECT_EQ(laidOut.substr(1408), sha256);

    package::SignatureBlockView view;
    // The view points into the block rather than copying it: the signatures sit at 1148 and at
    // 1148 + 256 + 4 = 1408.
    ASSERT_TRUE(package::splitSignatureBlock(block.data(), block.count(), 256, view, nullptr));
    EXPECT_EQ(view.certificateLength, 700u);
    EXPECT_EQ(view.sha1Signature, block.data() + 1148);
    EXPECT_EQ(view.sha256Signature, block.data() + 1408);
    // A certificate of the longest length still fits; one byte more does not.
    const std::string longest(1092, 'c');
    // 1092 is the whole space from offset 56 to 1148.
    EXPECT_TRUE(package::buildSignatureBlock(reinterpret_cast<const u8*>(longest.data()), 1092,
                                             reinterpret_cast<const u8*>(sha1.data()),
                                             reinterpret_cast<const u8*>(sha256.data()), 256, block));
    EXPECT_FALSE(package::buildSignatureBlock(reinterpret_cast<const u8*>(longest.data()), 1093,
                                              reinterpret_cast<const u8*>(sha1.data()),
                                              reinterpret_cast<const u8*>(sha256.data()), 256, block));
    // The marker must be there, and a block one byte short is refused.
    std::string damaged = laidOut;
    // Byte 1404 is the first byte of "S256"; changing it must make the split fail.
    damaged[1404] = 'X';
    EXPECT_FALSE(package::splitSignatureBlock(reinterpret_cast<const u8*>(damaged.data()), damaged.size(),
                                              256, view, nullptr));
    // Even with the marker intact, a length one byte under 1664 is refused.
    EXPECT_FALSE(package::splitSignatureBlock(block.data(), laidOut.size() - 1, 256, view, nullptr));
}

// An empty source succeeds with an empty password, and a single-line file gives its line without
// the line end. A two-line or missing file fails, a set variable supplies the password, and an
// unset variable gives an empty password.
TEST(ArchivePassword, ComesFromItsFileOrVariableAndIsEmptyByDefault)
{
    TempDir dir;
    ArchivePasswordSource source;
    String password("left over");
    // With neither a file nor a variable, loading succeeds and overwrites "left over" with an
    // empty password.
    EXPECT_TRUE(loadArchivePassword(source, password));
    EXPECT_FALSE(password.hasText());

    TempDir::write(dir.file("password"), "from the file\n");
    source.file = dir.file("password").c_str();
    EXPECT_TRUE(loadArchivePassword(source, password));
    EXPECT_STREQ(password.c_str(), "from the file");

    TempDir::write(dir.file("two-lines"), "one\ntwo\n");
    source.file = dir.file("two-lines").c_str();
    // A file holding a second line is refused, and so is a file that does not exist.
    EXPECT_FALSE(loadArchivePassword(source, password));
    source.file = dir.file("missing").c_str();
    EXPECT_FALSE(loadArchivePassword(source, password));

    // The file is cleared so that the variable is the only source read.
    source.file = String();
    source.environment = "ZORBEL_TEST_ARCHIVE_PASSWORD";
    ::setenv("ZORBEL_TEST_ARCHIVE_PASSWORD", "from the variable", 1);
    EXPECT_TRUE(loadArchivePassword(source, password));
    EXPECT_STREQ(password.c_str(), "from the variable");
    ::unsetenv("ZORBEL_TEST_ARCHIVE_PASSWORD");
    // An unset variable is not an error: the password comes back empty.
    EXPECT_TRUE(loadArchivePassword(source, password));
    EXPECT_FALSE(password.hasText());
}
} // namespace
