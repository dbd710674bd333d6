/*
 * Tests the libcontent file helpers against a real temporary directory. Each test builds its tree
 * with raw POSIX calls (mkdir, symlink, mkfifo) and TempDir, then compares what file:: reports or
 * does with what is actually on disk. Failing writes are simulated by DiskFull, which replaces the
 * write function that file:: uses for as long as a DiskFull object is in scope. The fixture checks
 * that the temporary directory is valid before each test runs.
 */
#include "libcontent/File.h"

#include "content/ContentTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace ZORBEL;
using test::TempDir;

namespace
{
// Strips the root prefix from each listed path so the expectations can be written as relative
// paths. For example, with root "/tmp/x/root", the path "/tmp/x/root/a/b" becomes "/a/b". This
// assumes every listed path starts with root.
std::vector<std::string> names(const TArray<String>& paths, const std::string& root)
{
    std::vector<std::string> out;
    for (const String& path : paths)
        out.push_back(std::string(path.c_str()).substr(root.size()));
    return out;
}

// Fails every write with ENOSPC while installed.
class DiskFull
{
public:
    DiskFull() { file::setWriteFunction(fail); }
    // Setting nullptr brings back the normal write, so the block that holds a DiskFull object
    // marks exactly which calls see a full disk.
    ~DiskFull() { file::setWriteFunction(nullptr); }

private:
    // Follows the write(2) convention of returning -1 and setting errno, so callers take their
    // ordinary error path.
    static long fail(int, const void*, size_t)
    {
        errno = ENOSPC;
        return -1;
    }
};

class FileTest : public ::testing::Test
{
protected:
    // If the temporary directory could not be made, the fatal assert stops the test before it
    // writes anything.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    String at(const std::string& name) const { return String(m_dir.file(name).c_str()); }

    TempDir m_dir;
};

TEST_F(FileTest, KindsFollowLinksButExistsNeedsAFileOrDirectory)
{
    TempDir::write(m_dir.file("file"), "x");
    ASSERT_EQ(::mkdir(m_dir.file("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("nowhere", m_dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(m_dir.file("file").c_str(), m_dir.file("to-file").c_str()), 0);
    ASSERT_EQ(::symlink(m_dir.file("dir").c_str(), m_dir.file("to-dir").c_str()), 0);
    ASSERT_EQ(::mkfifo(m_dir.file("fifo").c_str(), 0644), 0);

    struct Row
    {
        String path;
        bool exists, isfile, isdir;
    };
    // Links report as their target. A dangling link, a fifo, the /dev/null device, a missing path
    // and an empty path all report false for all three checks.
    const Row rows[] = {
        {at("file"), true, true, false},
        {at("dir"), true, false, true},
        {at("dangling"), false, false, false},
        {at("to-file"), true, true, false},
        {at("to-dir"), true, false, true},
        {at("fifo"), false, false, false},
        {String("/dev/null"), false, false, false},
        {at("missing"), false, false, false},
        {String(""), false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path.c_str());
        EXPECT_EQ(file::exists(row.path), row.exists);
        EXPECT_EQ(file::isfile(row.path), row.isfile);
        EXPECT_EQ(file::isdir(row.path), row.isdir);
    }
}

TEST_F(FileTest, MkdirMakesEveryLevelOnlyWhenRecursive)
{
    // Without recursion the missing parent "a" makes the call fail, and nothing is left behind.
    EXPECT_FALSE(file::mkdir(at("a/b/c"), 0755, false));
    EXPECT_FALSE(file::isdir(at("a")));
    EXPECT_TRUE(file::mkdir(at("a/b/c"), 0755, true));
    EXPECT_TRUE(file::isdir(at("a/b/c")));
    // With recursion, a path that already exists (here with a trailing slash) still counts as
    // success.
    EXPECT_TRUE(file::mkdir(at("a/b/c/"), 0755, true)); // already there
    EXPECT_FALSE(file::mkdir(at("a/b"), 0755, false));  // exists: mkdir(2) fails

    TempDir::write(m_dir.file("plain"), "x");
    EXPECT_FALSE(file::mkdir(at("plain/sub"), 0755, true));
    // A path of 4096 characters must make the recursive mkdir fail.
    EXPECT_FALSE(file::mkdir(String(std::string(4096, 'a').c_str()), 0755, true));
}

TEST_F(FileTest, RemoveNeedsRecursionForAFullDirectoryAndNeverFollowsLinks)
{
    // Outside the tree: a sentinel a link inside the tree points at.
    ASSERT_TRUE(file::mkdir(at("outside"), 0755, false));
    TempDir::write(m_dir.file("outside/sentinel"), "keep");
    ASSERT_TRUE(file::mkdir(at("tree/sub"), 0755, true));
    TempDir::write(m_dir.file("tree/sub/f"), "1234");
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), m_dir.file("tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink(m_dir.file("outside/sentinel").c_str(), m_dir.file("tree/filelink").c_str()), 0);

    // Removing a non-empty directory without recursion fails and leaves its contents in place.
    EXPECT_FALSE(file::remove(at("tree"), false));
    EXPECT_TRUE(file::isfile(at("tree/sub/f")));

    // Recursive removal deletes the links inside the tree without following them, so the sentinel
    // they point at survives.
    EXPECT_TRUE(file::remove(at("tree"), true));
    EXPECT_FALSE(file::exists(at("tree")));
    EXPECT_EQ(TempDir::read(m_dir.file("outside/sentinel")), "keep");

    // The path itself a link to a directory: only the link goes.
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), m_dir.file("top-link").c_str()), 0);
    EXPECT_TRUE(file::remove(at("top-link"), true));
    EXPECT_EQ(TempDir::read(m_dir.file("outside/sentinel")), "keep");

    ASSERT_EQ(::mkfifo(m_dir.file("fifo").c_str(), 0644), 0);
    // Even with recursion, a fifo is not removed, and neither is a path that does not exist.
    EXPECT_FALSE(file::remove(at("fifo"), true));
    EXPECT_FALSE(file::remove(at("missing"), true));
}

TEST_F(FileTest, SizeAddsTheFilesBelowADirectoryButNotLinkedOnes)
{
    ASSERT_TRUE(file::mkdir(at("d/sub"), 0755, true));
    TempDir::write(m_dir.file("d/sub/ten"), std::string(10, 'x'));
    TempDir::write(m_dir.file("d/sub/twenty"), std::string(20, 'y'));
    TempDir::write(m_dir.file("big"), std::string(1000, 'z'));
    ASSERT_TRUE(file::mkdir(at("bigdir"), 0755, false));
    TempDir::write(m_dir.file("bigdir/f"), std::string(500, 'z'));
    ASSERT_EQ(::symlink(m_dir.file("big").c_str(), m_dir.file("d/link-file").c_str()), 0);
    ASSERT_EQ(::symlink(m_dir.file("bigdir").c_str(), m_dir.file("d/link-dir").c_str()), 0);

    // Only the regular files below d count: 10 + 20 = 30. The linked file (1000 bytes) and the
    // linked directory (500 bytes) are left out. A missing path gives 0.
    EXPECT_EQ(file::size(at("d")), 30u);
    EXPECT_EQ(file::size(at("d/sub/twenty")), 20u);
    EXPECT_EQ(file::size(at("missing")), 0u);
}

TEST_F(FileTest, ListPutsADirectoryBeforeItsContentsAndDoesNotWalkLinks)
{
    ASSERT_TRUE(file::mkdir(at("root/a/b"), 0755, true));
    TempDir::write(m_dir.file("root/a/b/f"), "x");
    ASSERT_TRUE(file::mkdir(at("elsewhere"), 0755, false));
    TempDir::write(m_dir.file("elsewhere/hidden"), "x");
    ASSERT_EQ(::symlink(m_dir.file("elsewhere").c_str(), m_dir.file("root/link").c_str()), 0);

    const std::string root = m_dir.file("root");
    std::vector<std::string> all = names(file::list(at("root"), true), root);
    const auto position = [&](const std::string& name)
    { return std::find(all.begin(), all.end(), name) - all.begin(); };
    // The four entries are /a, /a/b, /a/b/f and /link. The file elsewhere/hidden is absent because
    // the link is not walked.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_LT(position("/a"), position("/a/b"));
    EXPECT_LT(position("/a/b"), position("/a/b/f"));
    // std::find returns end for a name it cannot find, which gives position 4, so this check
    // proves that /link was listed.
    EXPECT_LT(position("/link"), 4);

    std::vector<std::string> top = names(file::list(at("root"), false), root);
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"/a", "/link"}));
}

TEST_F(FileTest, MoveAndCopyLeaveAnExistingTargetUnlessTold)
{
    TempDir::write(m_dir.file("from"), "new");
    TempDir::write(m_dir.file("to"), "old");
    // Without overwrite, both move and copy refuse an existing target and leave both files as they
    // were.
    EXPECT_FALSE(file::move(at("from"), at("to"), false));
    EXPECT_FALSE(file::copy(at("from"), at("to"), false));
    EXPECT_EQ(TempDir::read(m_dir.file("from")), "new");
    EXPECT_EQ(TempDir::read(m_dir.file("to")), "old");

    // Any name blocks a move without overwrite, even a link to nothing.
    ASSERT_EQ(::symlink("nowhere", m_dir.file("dangling").c_str()), 0);
    // For move, a dangling link blocks the target name even though file::exists reports false for
    // it.
    EXPECT_FALSE(file::move(at("from"), at("dangling"), false));

    EXPECT_TRUE(file::copy(at("from"), at("copy"), false));
    EXPECT_EQ(TempDir::read(m_dir.file("copy")), "new");
    EXPECT_TRUE(file::copy(at("from"), at("to"), true));
    EXPECT_EQ(TempDir::read(m_dir.file("to")), "new");
    // Copying from a missing source fails without creating the target.
    EXPECT_FALSE(file::copy(at("missing"), at("other"), false));
    EXPECT_FALSE(file::exists(at("other")));

    EXPECT_TRUE(file::move(at("from"), at("moved"), false));
    EXPECT_FALSE(file::exists(at("from")));
    TempDir::write(m_dir.file("again"), "again");
    EXPECT_TRUE(file::move(at("again"), at("moved"), true));
    EXPECT_EQ(TempDir::read(m_dir.file("moved")), "again");
}

TEST_F(FileTest, CopyCopiesLargeFilesWhole)
{
    // The trailing "end" shows that the last bytes arrived in the copy, not just a prefix of the
    // file.
    const std::string data = std::string(200000, 'q') + "end";
    TempDir::write(m_dir.file("big"), data);
    ASSERT_TRUE(file::copy(at("big"), at("copy"), false));
    EXPECT_EQ(TempDir::read(m_dir.file("copy")), data);
}

TEST_F(FileTest, ACopyThatFillsTheDiskLeavesNoTarget)
{
    TempDir::write(m_dir.file("from"), std::string(10000, 'x'));
    {
        DiskFull full;
        EXPECT_FALSE(file::copy(at("from"), at("to"), false));
    }
    // The partly written target from the failed copy must not remain, and the source must be
    // untouched.
    EXPECT_FALSE(file::exists(at("to")));
    EXPECT_TRUE(file::isfile(at("from")));
}

TEST_F(FileTest, AnAtomicWriteReplacesWholeOrNotAtAll)
{
    const std::string text = "first version\n";
    ASSERT_TRUE(file::writeAtomically(at("doc"), text.data(), text.size()));
    EXPECT_EQ(TempDir::read(m_dir.file("doc")), text);
    {
        DiskFull full;
        EXPECT_FALSE(file::writeAtomically(at("doc"), "second", 6));
    }
    EXPECT_EQ(TempDir::read(m_dir.file("doc")), text);
    // A failed atomic write keeps the old contents and leaves no "doc.tmp" file next to the
    // target.
    EXPECT_FALSE(file::exists(at("doc.tmp")));
    ASSERT_TRUE(file::writeAtomically(at("doc"), "second", 6));
    EXPECT_EQ(TempDir::read(m_dir.file("doc")), "second");
}

TEST_F(FileTest, AvailableBytesComeFromTheFileSystem)
{
    EXPECT_GT(file::availableBytes(at("")), 0u);
    // A path that does not exist reports 0 free bytes, while the temporary directory itself
    // reports more than 0.
    EXPECT_EQ(file::availableBytes(at("missing/deeper")), 0u);
}
} // namespace
