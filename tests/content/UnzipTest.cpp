/*
 * Tests file::unzip, which unpacks a zip archive into a target directory, optionally with a
 * password, limits on entry count and total bytes, and a sink that sees every member. Each test
 * builds or patches an archive inside the fixture's work directory, calls unzip and checks the
 * returned EUnzipResult and the unpacked files. Through expectNothingOutsideTarget it also checks
 * that nothing beside the target was created or changed. Archives the writer helper is not asked
 * to produce, such as duplicate names, false sizes or damaged bytes, are made by patching the
 * written bytes with the test helpers.
 */
#include "libcontent/File.h"

#include "content/ContentTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

using namespace ZORBEL;
using test::ArchiveMember;
using test::TempDir;

namespace
{
// A work directory holding the archive, the target and a sentinel directory beside the target.
class UnzipTest : public ::testing::Test
{
protected:
    // The sentinel directory and its file are a known neighbour of the target whose contents every
    // unpack must leave alone; an ASSERT here ends the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(::mkdir(m_dir.file("sentinel").c_str(), 0755), 0);
        TempDir::write(m_dir.file("sentinel/keep"), "sentinel");
    }

    String archive() const { return String(m_dir.file("a.zip").c_str()); }
    String target() const { return String(m_dir.file("target").c_str()); }
    // Gives a plain path string for POSIX calls and TempDir::read, while archive() and target()
    // give the String form the file:: functions take.
    std::string targetFile(const std::string& name) const { return m_dir.file("target/" + name); }

    bool write(const std::vector<ArchiveMember>& members)
    {
        return test::writeArchive(m_dir.file("a.zip"), members);
    }
    // Re-reads the archive on each call, so after setBytes it returns the patched bytes that
    // expectNothingOutsideTarget compares against.
    std::string bytes() const { return TempDir::read(m_dir.file("a.zip")); }
    void setBytes(const std::string& bytes) { TempDir::write(m_dir.file("a.zip"), bytes); }

    // Nothing but the archive, the target and the untouched sentinel lies in the work directory.
    void expectNothingOutsideTarget()
    {
        // The expected map below shows the snapshot's form: keys relative to the work directory
        // with a leading slash, directories ending in a slash and holding an empty value.
        std::map<std::string, std::string> tree = test::snapshot(m_dir.path());
        // rfind at position 0 is a prefix test, so every entry under the target is dropped; erase
        // returns the next iterator, which keeps the loop valid while erasing.
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.rfind("/target/", 0) == 0 ? tree.erase(it) : std::next(it);
        tree.erase("/target/");
        const std::map<std::string, std::string> expected = {
            {"/a.zip", bytes()}, {"/sentinel/", ""}, {"/sentinel/keep", "sentinel"}};
        EXPECT_EQ(tree, expected);
    }

    TempDir m_dir;
};

TEST_F(UnzipTest, UnpacksFilesAndDirectoriesWithFixedModes)
{
    // The members are a nested file, an explicit directory entry, a 70000-byte member, and two
    // members whose mode bits (0600, and 04777 with setuid) the unpack must not copy.
    ASSERT_TRUE(write({{"scripts/app.lua", "print('hi')"},
                       {"empty/", "", true},
                       {"data/stored.bin", std::string(70000, 's'), false, false},
                       {"secret", "x", false, true, S_IFREG | 0600},
                       {"exec", "y", false, true, S_IFREG | 04777}}));
    ASSERT_TRUE(file::unzip(archive(), target(), nullptr));
    EXPECT_EQ(TempDir::read(targetFile("scripts/app.lua")), "print('hi')");
    EXPECT_EQ(TempDir::read(targetFile("data/stored.bin")), std::string(70000, 's'));
    EXPECT_TRUE(file::isdir(String(targetFile("empty").c_str())));

    // umask can only be read by setting it, so it is set to 022 and put back at once; mask holds
    // the process's real umask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct Mode
    {
        const char* name;
        mode_t mode;
    };
    // Files are expected at 0644 and directories at 0755 whatever the archive says, each reduced
    // by the umask: with umask 077, 0644 & ~077 = 0600.
    for (const Mode& row :
         {Mode{"secret", 0644}, Mode{"exec", 0644}, Mode{"scripts", 0755}, Mode{"empty", 0755}})
    {
        struct stat info;
        ASSERT_EQ(::stat(targetFile(row.name).c_str(), &info), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file type, so a setuid bit carried over from 04777 would fail the comparison.
        EXPECT_EQ(info.st_mode & 07777, row.mode & ~mask) << row.name;
    }
}

TEST_F(UnzipTest, AnEmptyArchiveUnpacksToAnEmptyDirectory)
{
    // libzip writes no file for an archive without members: the 22-byte end record alone.
    std::string empty(22, '\0');
    // Writes the end record's signature at offset 0; the remaining zero bytes give zero entries
    // and an empty comment.
    test::writeLe32(empty, 0, 0x06054b50u);
    setBytes(empty);
    // The target exists beforehand, so unzip must accept an existing empty directory and
    // file::list has a directory to list.
    ASSERT_EQ(::mkdir(target().c_str(), 0755), 0);
    EXPECT_TRUE(file::unzip(archive(), target(), nullptr));
    EXPECT_TRUE(file::list(target(), true).isEmpty());
}

// One hostile archive and the result unzip must return for it.
struct HostileRow
{
    const char* label;
    std::vector<ArchiveMember> members;
    file::EUnzipResult expected;
    // The first member's name is patched to this one when set.
    std::string patchedName = std::string();
};

TEST_F(UnzipTest, HostileNamesAndKindsRefuseTheWholeArchive)
{
    const HostileRow rows[] = {
        {"parent", {{"ok.txt", "fine"}, {"../x", "escape"}}, file::UNZIP_BAD_NAME, ""},
        {"absolute", {{"/abs", "escape"}}, file::UNZIP_BAD_NAME, ""},
        {"climbs through a part", {{"a/../../x", "escape"}}, file::UNZIP_BAD_NAME, ""},
        {"dot part", {{"a/./x", "x"}}, file::UNZIP_BAD_NAME, ""},
        {"backslash", {{"a\\b", "x"}}, file::UNZIP_BAD_NAME, ""},
        {"empty part", {{"a//b", "x"}}, file::UNZIP_BAD_NAME, ""},
        // libzip reads names without the UTF-8 flag as code page 437 (a control byte becomes a
        // glyph) and refuses a flagged one holding a control byte as inconsistent; the unpack's
        // own check stands behind that.
        {"control byte",
         {{"\xc3\xa9_b", "x"}},
         file::UNZIP_OPEN_FAILED,
         "\xc3\xa9\x01"
         "b"},
        {"too long", {{std::string(4096, 'n'), "x"}}, file::UNZIP_BAD_NAME, ""},
        {"file and directory of one name", {{"a", "file"}, {"a/", "", true}}, file::UNZIP_DUPLICATE_NAME, ""},
        {"link entry",
         {{"ok.txt", "fine"}, {"link", "/etc/passwd", false, false, S_IFLNK | 0777}},
         file::UNZIP_LINK_ENTRY,
         ""},
    };
    for (const HostileRow& row : rows)
    {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(write(row.members));
        // Rows with a patchedName rewrite the first member's name in the written bytes, giving a
        // name the writer helper was not asked to write.
        if (!row.patchedName.empty())
        {
            std::string data = bytes();
            ASSERT_TRUE(test::patchName(data, row.members[0].name, row.patchedName));
            setBytes(data);
        }
        // The five-argument form returns the EUnzipResult itself; the three-argument form used
        // elsewhere is tested as a bool.
        EXPECT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), nullptr), row.expected);
        expectNothingOutsideTarget();
        // The archive is checked whole before anything is written.
        EXPECT_TRUE(file::list(target(), true).isEmpty());
        // Removed so the next row starts without a target.
        file::remove(target(), true);
    }
}

TEST_F(UnzipTest, ADuplicateEntryIsRefused)
{
    ASSERT_TRUE(write({{"dir/one", "first"}, {"dir/two", "second"}}));
    std::string data = bytes();
    // Renaming the second member to the first's name gives two members called dir/one.
    ASSERT_TRUE(test::patchName(data, "dir/two", "dir/one"));
    setBytes(data);
    const file::EUnzipResult result = file::unzip(archive(), target(), nullptr, file::UnzipLimits(), nullptr);
    // libzip itself may already refuse to open an archive with two equal names.
    EXPECT_TRUE(result == file::UNZIP_DUPLICATE_NAME || result == file::UNZIP_OPEN_FAILED) << result;
    EXPECT_FALSE(file::exists(String(targetFile("dir/one").c_str())));
    expectNothingOutsideTarget();
}

TEST_F(UnzipTest, DeclaredSizesAreCheckedAgainstLimitsAndDelivery)
{
    // A 5000-byte payload that the size rows below declare falsely.
    const std::string payload = test::patternBytes(5000, 3);
    struct Row
    {
        const char* label;
        uint32_t declared;
        u64 maxTotal;
        file::EUnzipResult expected;
    };
    // Row one declares 1 GiB (1u << 30 = 1073741824), which is within the default total, so the
    // lie is found while reading; row two's 16 MiB limit (16u << 20) refuses it up front; row
    // three declares 100 of the 5000 bytes.
    const Row rows[] = {
        {"claims 1 GiB, delivers less", 1u << 30, file::UnzipLimits::DEFAULT_MAX_TOTAL_BYTES,
         file::UNZIP_SIZE_MISMATCH},
        {"claims 1 GiB over the install's limit", 1u << 30, 16u << 20, file::UNZIP_TOO_LARGE},
        {"claims less than it delivers", 100, file::UnzipLimits::DEFAULT_MAX_TOTAL_BYTES,
         file::UNZIP_SIZE_MISMATCH},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(write({{"member.bin", payload}}));
        std::string data = bytes();
        ASSERT_TRUE(test::patchDeclaredSize(data, "member.bin", row.declared));
        setBytes(data);
        file::UnzipLimits limits;
        limits.maxTotalBytes = row.maxTotal;
        // With 100 declared in row three, at most 100 bytes may reach the target; in the 1 GiB
        // rows the bound is the 5000 delivered.
        EXPECT_EQ(file::unzip(archive(), target(), nullptr, limits, nullptr), row.expected);
        // Never more than the member declares is written.
        EXPECT_LE(file::size(target()), std::min<u64>(row.declared, payload.size()));
        expectNothingOutsideTarget();
        file::remove(target(), true);
    }
}

TEST_F(UnzipTest, EntryCountAndTotalAreLimited)
{
    std::vector<ArchiveMember> many;
    // 70000 empty members are more than the default entry limit allows, as the expected result
    // shows.
    for (int i = 0; i < 70000; ++i)
        many.push_back({"f" + std::to_string(i), "", false, false});
    ASSERT_TRUE(write(many));
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), nullptr),
              file::UNZIP_TOO_MANY_ENTRIES);
    // The count is refused before the target is even created.
    EXPECT_FALSE(file::exists(target()));
    expectNothingOutsideTarget();

    // Two 600-byte members total 1200 bytes: a limit of 1000 refuses them, and a limit of exactly
    // 1200 accepts them, so the limit is inclusive.
    ASSERT_TRUE(write({{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}}));
    file::UnzipLimits limits;
    limits.maxTotalBytes = 1000;
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, limits, nullptr), file::UNZIP_TOO_LARGE);
    limits.maxTotalBytes = 1200;
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, limits, nullptr), file::UNZIP_OK);
}

TEST_F(UnzipTest, ALinkPlantedInTheTargetIsNotFollowed)
{
    ASSERT_TRUE(write({{"scripts/app.lua", "payload"}, {"keep", "replaced"}}));
    ASSERT_EQ(::mkdir(target().c_str(), 0755), 0);
    ASSERT_EQ(::symlink(m_dir.file("sentinel").c_str(), targetFile("scripts").c_str()), 0);
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), nullptr),
              file::UNZIP_TARGET_FAILED);
    expectNothingOutsideTarget();

    // A planted link in place of a file is not written through either.
    file::remove(target(), true);
    ASSERT_TRUE(write({{"keep", "replaced"}}));
    ASSERT_EQ(::mkdir(target().c_str(), 0755), 0);
    // Writing "replaced" through this link would change sentinel/keep, which
    // expectNothingOutsideTarget compares with "sentinel".
    ASSERT_EQ(::symlink(m_dir.file("sentinel/keep").c_str(), targetFile("keep").c_str()), 0);
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), nullptr),
              file::UNZIP_TARGET_FAILED);
    expectNothingOutsideTarget();
}

TEST_F(UnzipTest, EncryptedMembersNeedTheRightPassword)
{
    // A member without a password sits beside two members that need "right", so the password must
    // apply per member.
    ASSERT_TRUE(write({{"plain.txt", "open"},
                       {"secret.txt", test::patternBytes(3000, 9), false, true, 0, "right"},
                       {"stored-secret", "stored", false, false, 0, "right"}}));
    ASSERT_TRUE(file::unzip(archive(), target(), "right"));
    EXPECT_EQ(TempDir::read(targetFile("plain.txt")), "open");
    EXPECT_EQ(TempDir::read(targetFile("secret.txt")), test::patternBytes(3000, 9));
    EXPECT_EQ(TempDir::read(targetFile("stored-secret")), "stored");
    file::remove(target(), true);

    // Both a wrong password and no password must fail the read.
    const char* wrong[] = {"wrong", nullptr};
    for (const char* password : wrong)
    {
        SCOPED_TRACE(password ? password : "none");
        EXPECT_EQ(file::unzip(archive(), target(), password, file::UnzipLimits(), nullptr),
                  file::UNZIP_READ_FAILED);
        expectNothingOutsideTarget();
        // The encrypted member is never left behind as plausible bytes.
        const std::string partial = TempDir::read(targetFile("secret.txt"));
        EXPECT_NE(partial, test::patternBytes(3000, 9));
        file::remove(target(), true);
    }
}

TEST_F(UnzipTest, ADamagedMemberFailsItsChecksum)
{
    const std::string payload = test::patternBytes(4000, 5);
    ASSERT_TRUE(write({{"stored.bin", payload, false, false}}));
    std::string data = bytes();
    // A 32-byte slice of the payload found in the archive bytes shows it lies there as written;
    // flipping bit 0x40 of one byte keeps every size, so only the checksum can catch it.
    const size_t at = data.find(payload.substr(100, 32));
    ASSERT_NE(at, std::string::npos);
    data[at] = static_cast<char>(data[at] ^ 0x40);
    setBytes(data);
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), nullptr),
              file::UNZIP_READ_FAILED);
}

// Records what the sink sees; refuses at a chosen member.
class RecordingSink : public file::IUnzipSink
{
public:
    // Each member appends its name, declared size and an empty buffer, so onMemberData fills the
    // current member's buffer; returning false at the name in m_refuse asks unzip to stop.
    bool onMemberBegin(const char* name, u64 size) override
    {
        m_names.push_back(name);
        m_declared.push_back(size);
        m_bytes.emplace_back();
        return m_names.back() != m_refuse;
    }
    bool onMemberData(const u8* data, size_t size) override
    {
        // back() needs onMemberBegin to have run first for this member.
        m_bytes.back().append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool onMemberEnd() override { return true; }

    std::string m_refuse;
    std::vector<std::string> m_names;
    std::vector<u64> m_declared;
    std::vector<std::string> m_bytes;
};

TEST_F(UnzipTest, TheSinkSeesEveryMemberAsWrittenAndCanStopTheUnpack)
{
    const std::string big = test::patternBytes(200000, 4);
    ASSERT_TRUE(write({{"dir/", "", true}, {"dir/a", "alpha"}, {"b", big}}));
    RecordingSink sink;
    ASSERT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), &sink), file::UNZIP_OK);
    // The directory entry dir/ does not reach the sink; only the two files do, in archive order.
    EXPECT_EQ(sink.m_names, (std::vector<std::string>{"dir/a", "b"}));
    EXPECT_EQ(sink.m_declared, (std::vector<u64>{5, big.size()}));
    // The 200000-byte member must arrive whole and in order, however many onMemberData calls it
    // takes.
    EXPECT_EQ(sink.m_bytes, (std::vector<std::string>{"alpha", big}));
    file::remove(target(), true);

    RecordingSink refusing;
    refusing.m_refuse = "dir/a";
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), &refusing),
              file::UNZIP_SINK_REFUSED);
    // Refusing at dir/a stops the unpack before b, which comes after it, is written.
    EXPECT_FALSE(file::exists(String(targetFile("b").c_str())));
}

TEST_F(UnzipTest, NotAnArchiveFailsToOpen)
{
    setBytes("this is not a zip archive");
    EXPECT_EQ(file::unzip(archive(), target(), nullptr, file::UnzipLimits(), nullptr),
              file::UNZIP_OPEN_FAILED);
    // A missing archive fails as well, through the three-argument form used as a bool.
    EXPECT_FALSE(file::unzip(String(m_dir.file("missing.zip").c_str()), target(), nullptr));
}
} // namespace
