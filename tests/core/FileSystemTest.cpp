/*
 * Tests LocalFileSystem against a real temporary directory. It covers existence and size queries,
 * handle-based reading, writing and seeking, directory listing, whole-file text and binary
 * helpers, path creation and directory management. The LocalFiles fixture gives each test a fresh
 * directory and puts the process working directory back in TearDown, because several tests call
 * setcwd and relative paths resolve against it. The last part tests FileSystemLocator, a
 * process-wide registry that destroys its file systems in terminate. Its fixture calls terminate
 * before and after each test, so registrations and the destroyed counter do not carry over between
 * tests.
 */
#include "core/Buffer.h"
#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/String.h"
#include "core/TArray.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace ZORBEL;
namespace fs = std::filesystem;

namespace
{
// A fresh directory per test; the working directory is put back afterwards, before the
// directory is removed.
class LocalFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp stops the test before it touches a directory that does not
        // exist.
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.path();
        m_previousDirectory = fs::current_path();
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps TearDown from throwing if the saved directory can no
        // longer be entered.
        fs::current_path(m_previousDirectory, ignored);
    }

    // Joins a relative name onto the test directory, giving an absolute path string.
    std::string at(const std::string& relative) const { return (m_dir / relative).string(); }

    // Creates the parent directories first so that nested names work. The default content is the
    // single byte "x".
    void make(const std::string& relative, const std::string& bytes = "x") const
    {
        fs::create_directories((m_dir / relative).parent_path());
        test::TempDir::write(at(relative), bytes);
    }

    // Sorts the names so that no order of listing is assumed.
    static std::vector<std::string> sorted(const TArray<String>& list)
    {
        std::vector<std::string> out;
        for (u32 i = 0; i < list.count(); ++i)
            out.emplace_back(list[i].c_str());
        std::sort(out.begin(), out.end());
        return out;
    }

    LocalFileSystem m_fs;
    test::TempDir m_tmp;
    fs::path m_dir;
    fs::path m_previousDirectory;
};
} // namespace

TEST_F(LocalFiles, ExistsTellsFilesFromDirectories)
{
    make("file.txt");
    fs::create_directory(m_dir / "sub");
    EXPECT_EQ(m_fs.exists(at("missing").c_str()), FileSystem::EXISTS_NONE);
    EXPECT_EQ(m_fs.exists(at("sub").c_str()), FileSystem::EXISTS_DIRECTORY);
    EXPECT_EQ(m_fs.exists(at("file.txt").c_str()), FileSystem::EXISTS_FILE);
    // A null path reports that nothing exists.
    EXPECT_EQ(m_fs.exists(nullptr), FileSystem::EXISTS_NONE);
}

TEST_F(LocalFiles, SizeOfFiles)
{
    make("ten.bin", "0123456789");
    make("empty.bin", "");
    EXPECT_EQ(m_fs.size(at("ten.bin").c_str()), 10u);
    EXPECT_EQ(m_fs.size(at("empty.bin").c_str()), 0u);
    // A missing file reports size 0, the same as an empty file.
    EXPECT_EQ(m_fs.size(at("missing.bin").c_str()), 0u);
}

TEST_F(LocalFiles, HandlesReadWriteSeekAndTell)
{
    const std::string path = at("data.bin");
    FileHandle out = m_fs.open(path.c_str(), "wb");
    // A handle of 0 means the open failed.
    ASSERT_NE(out, 0u);
    // The handle is the std::FILE pointer itself, stored as an integer.
    EXPECT_EQ(m_fs.getNativeFilePtr(out), reinterpret_cast<std::FILE*>(out));
    // The arguments follow fwrite: element size, then count. Four 2-byte elements write all 8
    // letters, and the return value is the element count, 4. A size of 0 writes nothing.
    EXPECT_EQ(m_fs.write("abcdefgh", 2, 4, out), 4u);
    EXPECT_EQ(m_fs.write("abcdefgh", 0, 4, out), 0u);
    // "%03d|%s" with 7 and "z" gives "007|z", 5 characters, which brings the position to 8 + 5 =
    // 13.
    EXPECT_EQ(m_fs.printf(out, "%03d|%s", 7, "z"), 5);
    EXPECT_TRUE(m_fs.flush(out));
    EXPECT_EQ(m_fs.tell(out), 13u);
    EXPECT_TRUE(m_fs.close(out));
    EXPECT_EQ(test::TempDir::read(path), "abcdefgh007|z");

    FileHandle in = m_fs.open(path.c_str(), "rb");
    ASSERT_NE(in, 0u);
    char bytes[16] = {};
    // Two 4-byte elements read the first 8 bytes, and the return value is 2 elements, not 8 bytes.
    EXPECT_EQ(m_fs.read(bytes, 4, 2, in), 2u);
    EXPECT_EQ(std::string(bytes, 8), "abcdefgh");
    EXPECT_EQ(m_fs.read(bytes, 4, 0, in), 0u);

    // Origins: 0 start, 1 current, 2 end, anything else the start.
    struct Seek
    {
        i32 offset;
        int origin;
        u32 position;
    };
    // Traced: 2 from the start gives 2. Then 3 more from the current position gives 5. Then -1
    // from the end of 13 bytes gives 12. Origins 7 and -3 fall back to the start, giving 4 and 1.
    const Seek seeks[] = {{2, 0, 2}, {3, 1, 5}, {-1, 2, 12}, {4, 7, 4}, {1, -3, 1}};
    for (const Seek& s : seeks)
    {
        ASSERT_TRUE(m_fs.seek(in, s.offset, static_cast<FileSystem::EOrigin>(s.origin))) << s.origin;
        EXPECT_EQ(m_fs.tell(in), s.position) << s.origin;
    }
    // A position before the start is refused.
    EXPECT_FALSE(m_fs.seek(in, -100, FileSystem::ORIGIN_START));

    // eof becomes true only after a read fails at the end; seeking to the end does not set it.
    EXPECT_FALSE(m_fs.eof(in));
    ASSERT_TRUE(m_fs.seek(in, 0, FileSystem::ORIGIN_END));
    EXPECT_EQ(m_fs.read(bytes, 1, 1, in), 0u);
    EXPECT_TRUE(m_fs.eof(in));
    EXPECT_TRUE(m_fs.close(in));

    // Opening inside a missing directory fails with handle 0.
    EXPECT_EQ(m_fs.open(at("missing/file").c_str(), "rb"), 0u);
}

TEST_F(LocalFiles, OperationsWithoutAHandleFail)
{
    char byte = 0;
    EXPECT_FALSE(m_fs.close(0));
    EXPECT_FALSE(m_fs.flush(0));
    EXPECT_EQ(m_fs.read(&byte, 1, 1, 0), 0u);
    EXPECT_EQ(m_fs.write(&byte, 1, 1, 0), 0u);
    EXPECT_FALSE(m_fs.seek(0, 0, FileSystem::ORIGIN_START));
    EXPECT_EQ(m_fs.tell(0), FileSystem::INVALID_POSITION);
    // With no handle, eof reports true, while the other calls report failure.
    EXPECT_TRUE(m_fs.eof(0));
    EXPECT_EQ(m_fs.printf(0, "%d", 1), -1);
}

TEST_F(LocalFiles, ListsFilesByExtension)
{
    for (const char* name :
         {"d/a.png", "d/README", "d/b.jpg", "d/sub/c.png", "d/sub/deeper/e.png", "d/sub/f.txt"})
        make(name);

    struct Case
    {
        const char* extension;
        bool recursive;
        std::vector<std::string> expected;
    };
    const std::string d = at("d");
    const Case cases[] = {
        {"png", false, {d + "/README", d + "/a.png"}},
        {"png", true, {d + "/README", d + "/a.png", d + "/sub/c.png", d + "/sub/deeper/e.png"}},
        {"jpg", false, {d + "/README", d + "/b.jpg"}},
        {"PNG", false, {d + "/README"}},
        {nullptr, false, {d + "/README", d + "/a.png", d + "/b.jpg"}},
        {nullptr,
         true,
         {d + "/README", d + "/a.png", d + "/b.jpg", d + "/sub/c.png", d + "/sub/deeper/e.png",
          d + "/sub/f.txt"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.extension ? c.extension : "(any)") + (c.recursive ? " recursive" : ""));
        TArray<String> found;
        EXPECT_TRUE(m_fs.getFilesInDirectory(found, d.c_str(), c.extension, c.recursive));
        EXPECT_EQ(sorted(found), c.expected);
    }
}

TEST_F(LocalFiles, ListsBareNamesInTheWorkingDirectory)
{
    for (const char* name : {"a.png", "b.jpg", "sub/c.png"})
        make(name);
    ASSERT_TRUE(m_fs.setcwd(m_dir.c_str()));
    TArray<String> found;
    found.pushBack(String("kept"));
    // A null directory lists the working directory with bare relative names. Results are appended
    // after "kept" rather than replacing it.
    EXPECT_TRUE(m_fs.getFilesInDirectory(found, nullptr, "png", true));
    EXPECT_EQ(sorted(found), (std::vector<std::string>{"a.png", "kept", "sub/c.png"}));

    TArray<String> none;
    // A missing directory fails and adds nothing.
    EXPECT_FALSE(m_fs.getFilesInDirectory(none, at("missing").c_str(), nullptr, true));
    EXPECT_EQ(none.count(), 0u);
}

TEST_F(LocalFiles, ListingSkipsPathsTooLongToName)
{
    // A directory whose entries' full paths pass the path limit: they must not be listed cut short.
    // Components of 50 characters, then one that brings the directory to exactly 1000.
    std::string relative;
    // Adds 51-character components (50 letters and a slash) while one more still leaves room below
    // 1000. The last component is then padded with 'e' so the absolute directory is exactly 1000
    // characters long.
    while (m_dir.string().size() + 1 + relative.size() + 51 < 1000)
        relative += std::string(50, 'd') + "/";
    relative += std::string(1000 - (m_dir.string().size() + 1 + relative.size()), 'e');
    const std::string deep = at(relative);
    ASSERT_EQ(deep.size(), 1000u);
    relative += "/";
    fs::create_directories(deep);
    make(relative + "short.txt");
    // This file's full path is 1000 + 1 + 64 characters, while "/short.txt" makes 1010. Only the
    // short one is expected in the listing.
    make(relative + std::string(60, 'n') + ".txt");

    TArray<String> found;
    EXPECT_TRUE(m_fs.getFilesInDirectory(found, deep.c_str(), "txt", false));
    ASSERT_EQ(found.count(), 1u);
    EXPECT_EQ(std::string(found[0].c_str()), deep + "/short.txt");
}

TEST_F(LocalFiles, ReadTextFile)
{
    make("text.txt", "hello\nworld");
    make("empty.txt", "");
    String text("previous");
    // The text replaces the string's previous contents.
    ASSERT_TRUE(m_fs.readTextFile(text, at("text.txt").c_str()));
    EXPECT_STREQ(text.c_str(), "hello\nworld");

    // An empty file counts as a failure, and a failed read leaves the string empty rather than
    // keeping "previous".
    EXPECT_FALSE(m_fs.readTextFile(text, at("empty.txt").c_str()));
    EXPECT_STREQ(text.c_str(), "");
    text = "previous";
    EXPECT_FALSE(m_fs.readTextFile(text, at("missing.txt").c_str()));
    EXPECT_STREQ(text.c_str(), "");
}

TEST_F(LocalFiles, WriteTextFileCreatesMissingDirectories)
{
    ASSERT_TRUE(m_fs.setcwd(m_dir.c_str()));
    // Relative paths resolve under the working directory, and the missing directories a and a/b
    // are created along the way.
    ASSERT_TRUE(m_fs.writeTextFile("a/b/c.txt", "x"));
    EXPECT_EQ(m_fs.exists(at("a").c_str()), FileSystem::EXISTS_DIRECTORY);
    EXPECT_EQ(m_fs.exists(at("a/b").c_str()), FileSystem::EXISTS_DIRECTORY);
    EXPECT_EQ(test::TempDir::read(at("a/b/c.txt")), "x");
    // A new text replaces the old one.
    ASSERT_TRUE(m_fs.writeTextFile("a/b/c.txt", "yz"));
    EXPECT_EQ(test::TempDir::read(at("a/b/c.txt")), "yz");

    EXPECT_TRUE(m_fs.writeTextFile("top.txt", "t"));
    EXPECT_EQ(test::TempDir::read(at("top.txt")), "t");
    // Nothing to write is no success.
    EXPECT_FALSE(m_fs.writeTextFile("nothing.txt", ""));
    EXPECT_FALSE(m_fs.writeTextFile(nullptr, "x"));
}

TEST_F(LocalFiles, AbsolutePathsAreNotTakenUnderTheWorkingDirectory)
{
    fs::create_directory(m_dir / "cwd");
    ASSERT_TRUE(m_fs.setcwd(at("cwd").c_str()));
    const std::string target = at("out/deep/file.txt");
    ASSERT_TRUE(m_fs.writeTextFile(target.c_str(), "abs"));
    EXPECT_EQ(test::TempDir::read(target), "abs");

    EXPECT_TRUE(m_fs.createPath(at("made/here").c_str()));
    EXPECT_EQ(m_fs.exists(at("made/here").c_str()), FileSystem::EXISTS_DIRECTORY);
    // Nothing appeared below the working directory.
    EXPECT_TRUE(fs::is_empty(m_dir / "cwd"));
}

// createPath makes every missing level, accepts levels that already exist, and fails when a
// regular file sits in the way.
TEST_F(LocalFiles, CreatePathReportsWhatItCouldNotCreate)
{
    make("file.txt");
    ASSERT_TRUE(m_fs.setcwd(m_dir.c_str()));
    EXPECT_TRUE(m_fs.createPath("x/y/z"));
    EXPECT_EQ(m_fs.exists(at("x/y/z").c_str()), FileSystem::EXISTS_DIRECTORY);
    // Existing directories are fine.
    EXPECT_TRUE(m_fs.createPath("x/y"));
    // Under a regular file nothing can be made.
    EXPECT_FALSE(m_fs.createPath("file.txt/sub"));
    EXPECT_FALSE(m_fs.createPath(nullptr));

    // A path that does not fit is refused, not cut short into another directory.
    const std::string tooLong = std::string(LocalFileSystem::MAX_PATH_LENGTH, 'q');
    EXPECT_FALSE(m_fs.createPath(tooLong.c_str()));
    EXPECT_FALSE(m_fs.createPath(("/" + tooLong).c_str()));
    // Only file.txt and x exist, which shows the refused paths created nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

TEST_F(LocalFiles, BinaryFilesAppendToTheBuffer)
{
    const std::string path = at("bin/data.bin");
    const char bytes[] = {'\x00', '\x01', '\xFF', '\x00', '\x7F'};
    // The bin directory does not exist yet, and the write still succeeds.
    ASSERT_TRUE(m_fs.writeBinaryFile(path.c_str(), bytes, sizeof(bytes)));
    EXPECT_EQ(m_fs.size(path.c_str()), sizeof(bytes));

    Buffer buffer;
    // Two bytes are placed in the buffer first, so the test can show that the read appends after
    // them.
    std::memcpy(buffer.allocAligned(2, 1), "hi", 2);
    ASSERT_TRUE(m_fs.readBinaryFile(buffer, path.c_str()));
    ASSERT_EQ(buffer.size(), 2 + sizeof(bytes));
    EXPECT_EQ(std::memcmp(buffer.data(), "hi", 2), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 2, bytes, sizeof(bytes)), 0);

    make("empty.bin", "");
    EXPECT_FALSE(m_fs.readBinaryFile(buffer, at("empty.bin").c_str()));
    EXPECT_FALSE(m_fs.readBinaryFile(buffer, at("missing.bin").c_str()));
    // The failed reads on the empty and missing files left the buffer as it was.
    EXPECT_EQ(buffer.size(), 2 + sizeof(bytes));

    // A buffer that may not grow refuses without reading.
    u8 small[4];
    // The buffer wraps 4 bytes of caller storage with size 0, which cannot hold the 5-byte file.
    Buffer fixed(small, 0, sizeof(small));
    EXPECT_FALSE(m_fs.readBinaryFile(fixed, path.c_str()));
    EXPECT_EQ(fixed.size(), 0u);

    // Writing zero bytes is refused.
    EXPECT_FALSE(m_fs.writeBinaryFile(at("zero.bin").c_str(), bytes, 0));
}

TEST_F(LocalFiles, DirectoriesAndFilesComeAndGo)
{
    const std::string dir = at("made");
    // mkdir returns 0 on success and -1 when the directory already exists.
    EXPECT_EQ(m_fs.mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(m_fs.mkdir(dir.c_str(), 0700), -1);
    EXPECT_EQ(m_fs.exists(dir.c_str()), FileSystem::EXISTS_DIRECTORY);

    make("made/f.txt");
    EXPECT_EQ(m_fs.chmod(at("made/f.txt").c_str(), 0600), 0);
    struct stat info;
    ASSERT_EQ(::stat(at("made/f.txt").c_str(), &info), 0);
    // Only the permission bits are compared, since st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(m_fs.chmod(at("missing").c_str(), 0600), -1);

    EXPECT_TRUE(m_fs.deleteFile(at("made/f.txt").c_str()));
    // Deleting a file that is already gone fails.
    EXPECT_FALSE(m_fs.deleteFile(at("made/f.txt").c_str()));
    EXPECT_EQ(m_fs.exists(at("made/f.txt").c_str()), FileSystem::EXISTS_NONE);

    ASSERT_TRUE(m_fs.setcwd(dir.c_str()));
    char current[LocalFileSystem::MAX_PATH_LENGTH];
    ASSERT_TRUE(m_fs.getCurrentDirectory(current, sizeof(current)));
    // The reported directory is compared with the canonical form of dir, so a symbolic link in the
    // temporary path does not cause a mismatch.
    EXPECT_EQ(fs::path(current), fs::canonical(dir));
    // A 2-byte buffer cannot hold the path, so the call fails.
    EXPECT_FALSE(m_fs.getCurrentDirectory(current, 2));
    EXPECT_FALSE(m_fs.setcwd(at("missing").c_str()));
}

// ---------------------------------------------------------------------------------------------
// FileSystemLocator

namespace
{
// Counts destructor runs of the two test subclasses; SetUp resets it to 0.
int s_destroyed = 0;

// A file system of a type of its own (its record hangs directly under FileSystem).
class OtherFileSystem : public LocalFileSystem
{
    ZORBEL_RTTI(OtherFileSystem, FileSystem)

public:
    ~OtherFileSystem() override { ++s_destroyed; }
};

// This class declares no type record of its own, so the locator treats it as the LocalFileSystem
// type, as the duplicate checks below show.
class CountedLocalFileSystem : public LocalFileSystem
{
public:
    ~CountedLocalFileSystem() override { ++s_destroyed; }
};

class FileSystemRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // terminate runs first, so leftovers from an earlier test are destroyed before the counter
        // is reset.
        FileSystemLocator::terminate();
        s_destroyed = 0;
    }
    void TearDown() override { FileSystemLocator::terminate(); }
};
} // namespace

TEST_F(FileSystemRegistry, FirstAddedIsTheDefaultAndTypesAreUnique)
{
    EXPECT_EQ(FileSystemLocator::getDefault(), nullptr);
    EXPECT_FALSE(FileSystemLocator::addFileSystem(nullptr));

    auto* local = new CountedLocalFileSystem;
    auto* other = new OtherFileSystem;
    ASSERT_TRUE(FileSystemLocator::addFileSystem(local));
    ASSERT_TRUE(FileSystemLocator::addFileSystem(other));
    EXPECT_EQ(FileSystemLocator::getDefault(), local);
    EXPECT_EQ(FileSystemLocator::getCount(), 2u);

    // A second file system of a registered type stays with the caller.
    CountedLocalFileSystem duplicate;
    // A second object of a registered type is refused, and it stays with the caller.
    EXPECT_FALSE(FileSystemLocator::addFileSystem(&duplicate));
    // Adding the same pointer again is refused as well.
    EXPECT_FALSE(FileSystemLocator::addFileSystem(local));
    EXPECT_EQ(FileSystemLocator::getCount(), 2u);

    EXPECT_EQ(FileSystemLocator::getSpecific<LocalFileSystem>(), local);
    EXPECT_EQ(FileSystemLocator::getSpecific<OtherFileSystem>(), other);
    // Asking for the base FileSystem type yields local, the first registered entry.
    EXPECT_EQ(FileSystemLocator::getSpecific(FileSystem::_RTTI()), local);
    EXPECT_EQ(FileSystemLocator::getSpecific(nullptr), nullptr);
    // castTo fails between the two sibling types but succeeds for the object's own type.
    EXPECT_EQ(local->castTo<OtherFileSystem>(), nullptr);
    EXPECT_EQ(other->castTo<OtherFileSystem>(), other);
    EXPECT_EQ(local->castTo<LocalFileSystem>(), local);
    EXPECT_STREQ(local->getRTTI()->getName(), "LocalFileSystem");
    EXPECT_STREQ(FileSystem::_RTTI()->getName(), "FileSystem");
}

TEST_F(FileSystemRegistry, SetDefaultReordersWithoutHoldingTwice)
{
    auto* local = new CountedLocalFileSystem;
    auto* other = new OtherFileSystem;
    EXPECT_FALSE(FileSystemLocator::setDefault(nullptr));

    // On an empty registry the file system is taken over and becomes the default.
    ASSERT_TRUE(FileSystemLocator::setDefault(local));
    EXPECT_EQ(FileSystemLocator::getDefault(), local);
    EXPECT_EQ(FileSystemLocator::getCount(), 1u);

    // An unregistered one takes slot 0 and the former default moves to the end.
    ASSERT_TRUE(FileSystemLocator::setDefault(other));
    EXPECT_EQ(FileSystemLocator::get(0), other);
    EXPECT_EQ(FileSystemLocator::get(1), local);

    // A registered one swaps places; the default itself changes nothing.
    ASSERT_TRUE(FileSystemLocator::setDefault(local));
    ASSERT_TRUE(FileSystemLocator::setDefault(local));
    EXPECT_EQ(FileSystemLocator::getCount(), 2u);
    EXPECT_EQ(FileSystemLocator::get(0), local);
    EXPECT_EQ(FileSystemLocator::get(1), other);
    EXPECT_EQ(FileSystemLocator::get(2), nullptr);

    // A file system whose type is already held cannot become the default.
    CountedLocalFileSystem duplicate;
    // A second LocalFileSystem object is refused, and the default stays local.
    EXPECT_FALSE(FileSystemLocator::setDefault(&duplicate));
    EXPECT_EQ(FileSystemLocator::getDefault(), local);

    // Each is destroyed exactly once.
    FileSystemLocator::terminate();
    // The count is taken before the stack-held duplicate goes out of scope, so 2 covers exactly
    // local and other.
    EXPECT_EQ(s_destroyed, 2);
    EXPECT_EQ(FileSystemLocator::getDefault(), nullptr);
    EXPECT_EQ(FileSystemLocator::getCount(), 0u);
}

TEST_F(FileSystemRegistry, FullRegistryRefusesMore)
{
    // This class has its own type record, so the refusals below come from the registry being full,
    // not from a repeated type.
    class ThirdFileSystem : public LocalFileSystem
    {
        ZORBEL_RTTI(ThirdFileSystem, FileSystem)
    };
    ASSERT_TRUE(FileSystemLocator::addFileSystem(new CountedLocalFileSystem));
    ASSERT_TRUE(FileSystemLocator::addFileSystem(new OtherFileSystem));
    ThirdFileSystem third;
    EXPECT_FALSE(FileSystemLocator::addFileSystem(&third));
    EXPECT_FALSE(FileSystemLocator::setDefault(&third));
    // Two registrations already fill the registry, so MAX_FILE_SYSTEMS is 2 here.
    EXPECT_EQ(FileSystemLocator::getCount(), FileSystemLocator::MAX_FILE_SYSTEMS);
    EXPECT_EQ(FileSystemLocator::getSpecific<ThirdFileSystem>(), nullptr);
}
