/*
 * Checks user settings kept in a settings store, the file helpers for safe names, the content
 * root, free space and preloaded content, and the bundle's resource lookup. UserSettings reads and
 * writes through ISettingsStore, here an in-memory map, so the tests can see the exact keys it
 * writes. The preload merge copies a source tree into a destination without overwriting, and it
 * skips or refuses links so that nothing is read from or written to a place outside either tree.
 */
#include "shell/core/Bundle.h"
#include "shell/core/Files.h"
#include "shell/core/UserSettings.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
// Keeps every value as an integer in a map: missing keys read as 0, and booleans are stored as 0
// or 1.
class MemoryStore : public ISettingsStore
{
public:
    std::int64_t readInteger(const std::string& key) const override
    {
        const auto found = m_values.find(key);
        return found == m_values.end() ? 0 : found->second;
    }
    bool readBool(const std::string& key) const override { return readInteger(key) != 0; }
    void writeInteger(const std::string& key, std::int64_t value) override { m_values[key] = value; }
    void writeBool(const std::string& key, bool value) override { m_values[key] = value ? 1 : 0; }
    std::map<std::string, std::int64_t> m_values;
};

// ASSERT here returns only from this helper, not from the calling test.
void makeDir(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}
} // namespace

TEST(ShellSettings, KeysAndUnsetValues)
{
    // The key appends the id and a trailing "l", negative ids included.
    EXPECT_EQ(storyStateKey(12), "STORY_RESUMABLE_STATE12l");
    EXPECT_EQ(storyStateKey(0), "STORY_RESUMABLE_STATE0l");
    EXPECT_EQ(storyStateKey(-3), "STORY_RESUMABLE_STATE-3l");

    MemoryStore store;
    UserSettings settings(store);
    // Values that were never set read as 0 or false.
    EXPECT_EQ(settings.readLastStoryPlayed(), 0);
    EXPECT_EQ(settings.readStoryState(12), 0);
    EXPECT_FALSE(settings.readDownloadOnlyOnWifi());

    settings.setLastStoryPlayed(4);
    settings.setDownloadOnlyOnWifi(true);
    // setStoryState returns true when the state was saved.
    EXPECT_TRUE(settings.setStoryState(12, 8));
    EXPECT_EQ(store.m_values.at("LAST_STORY"), 4);
    EXPECT_EQ(store.m_values.at("WIFI_DOWNLOAD"), 1);
    EXPECT_EQ(store.m_values.at("STORY_RESUMABLE_STATE12l"), 8);
    EXPECT_EQ(settings.readStoryState(12), 8);
}

TEST(ShellSettings, AStoryWithoutIdSavesNoState)
{
    MemoryStore store;
    UserSettings settings(store);
    ::testing::internal::CaptureStderr();
    // An id of -1 is refused with a message on stderr, and nothing is written to the store.
    EXPECT_FALSE(settings.setStoryState(-1, 8));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("without id"), std::string::npos);
    EXPECT_TRUE(store.m_values.empty());
}

TEST(ShellFiles, SafeNames)
{
    const struct
    {
        std::string name;
        bool safe;
    } cases[] = {
        {"Foo", true},
        {"my.story-2", true},
        {"under_score", true},
        {std::string(64, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"-root", false},
        {"x y", false},
        {std::string(65, 'a'), false},
        {std::string("a\0b", 3), false},
        {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases)
    {
        // The cases accept 1 to 64 characters drawn from letters, digits, dot, dash and
        // underscore. They refuse a leading dot or dash, a slash, a blank, an embedded NUL and a
        // multibyte character.
        EXPECT_EQ(isSafeName(c.name), c.safe) << c.name;
    }
}

TEST(ShellFiles, ContentRootFollowsXdgDataHomeAndIsCreated)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    // The caller's XDG_DATA_HOME is saved and restored right after the call, so the test leaves
    // the environment as it found it.
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const std::string root = defaultContentRoot();
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    // The content root is the data home + "/zorbel/content".
    EXPECT_EQ(root, dir.path() + "/zorbel/content");

    // The error starts non-empty so the check can show that a success clears it.
    std::string error = "stale";
    // getGlintwayDirectory creates the root, returns it, and succeeds again on a root that already
    // exists.
    ASSERT_EQ(getGlintwayDirectory(root, &error), root);
    EXPECT_EQ(error, "");
    struct stat info;
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(getGlintwayDirectory(root, &error), root); // an existing root is fine
    EXPECT_GT(getFreeDiskSpace(root), 0);

    TempDir::write(dir.file("file"), "x");
    // A path below a regular file cannot be created, so the call fails and sets a message.
    EXPECT_FALSE(getGlintwayDirectory(dir.file("file") + "/sub", &error));
    EXPECT_NE(error, "");
    // Free space for a missing path is -1.
    EXPECT_EQ(getFreeDiskSpace(dir.file("missing")), -1);
}

TEST(ShellFiles, SignatureIsNeverFetchedSeparately)
{
    ::testing::internal::CaptureStdout();
    // getSignature returns nothing and logs that the check happens inside the package.
    EXPECT_FALSE(getSignature("demo"));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("signature: checked inside the package"),
              std::string::npos);
    // The public key path is the resource directory followed by a fixed file name.
    EXPECT_EQ(getPublicKey("/res"), "/res/glintway-prod-public.der");
}

class PreloadMerge : public ::testing::Test
{
protected:
    // Each test starts with empty source, destination and outside directories; "outside" is where
    // the planted links point.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        makeDir(source());
        makeDir(destination());
        makeDir(outside());
    }
    std::string source() const { return m_dir.file("src"); }
    std::string destination() const { return m_dir.file("dst"); }
    std::string outside() const { return m_dir.file("outside"); }
    // lstat makes a dangling link count as present.
    bool exists(const std::string& path) const
    {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0;
    }

    TempDir m_dir;
};

TEST_F(PreloadMerge, CopiesMissingEntriesAndKeepsThePackagesFiles)
{
    makeDir(source() + "/audio");
    TempDir::write(source() + "/audio/a.ogg", "preloaded");
    TempDir::write(source() + "/kept.txt", "preloaded");
    TempDir::write(destination() + "/kept.txt", "package");
    // A file whose counterpart is a directory is skipped.
    TempDir::write(source() + "/dir", "file");
    makeDir(destination() + "/dir");

    // Entries missing from the destination are copied in, an existing file is kept as it is, and a
    // source file whose destination is a directory is skipped without failing the merge.
    EXPECT_TRUE(mergePreloadPath(source(), destination()));
    EXPECT_EQ(TempDir::read(destination() + "/audio/a.ogg"), "preloaded");
    EXPECT_EQ(TempDir::read(destination() + "/kept.txt"), "package");
    struct stat info;
    ASSERT_EQ(::stat((destination() + "/dir").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(PreloadMerge, DirectoryOverFileFailsAndMissingSourceSucceeds)
{
    makeDir(source() + "/x");
    TempDir::write(destination() + "/x", "file");
    // A source directory that meets a destination file fails the merge, while a missing source has
    // nothing to copy and succeeds.
    EXPECT_FALSE(mergePreloadPath(source(), destination()));
    EXPECT_TRUE(mergePreloadPath(m_dir.file("nothing"), destination()));
}

TEST_F(PreloadMerge, LinksAreNeitherFollowedInTheSourceNorWrittenThroughInTheDestination)
{
    TempDir::write(outside() + "/secret", "secret");
    ASSERT_EQ(::symlink(outside().c_str(), (source() + "/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink((outside() + "/secret").c_str(), (source() + "/linkfile").c_str()), 0);
    // Links in the source are skipped, neither copied nor followed.
    EXPECT_TRUE(mergePreloadPath(source(), destination()));
    EXPECT_FALSE(exists(destination() + "/linkdir"));
    EXPECT_FALSE(exists(destination() + "/linkfile"));

    // A file whose destination is a dangling link: the link is left alone, nothing is created
    // where it points.
    TempDir::write(source() + "/f.txt", "preloaded");
    ASSERT_EQ(::symlink((outside() + "/created").c_str(), (destination() + "/f.txt").c_str()), 0);
    // A directory whose destination is a link to a directory outside: the merge stops.
    makeDir(source() + "/sub");
    TempDir::write(source() + "/sub/g.txt", "preloaded");
    ASSERT_EQ(::symlink(outside().c_str(), (destination() + "/sub").c_str()), 0);
    // Links in the destination are not written through; the one at a directory also makes the
    // merge fail.
    EXPECT_FALSE(mergePreloadPath(source(), destination()));
    EXPECT_FALSE(exists(outside() + "/created"));
    EXPECT_FALSE(exists(outside() + "/g.txt"));
}

TEST_F(PreloadMerge, PreloadedContentComesFromTheBundlesDirectoryOfASafeName)
{
    makeDir(m_dir.file("res"));
    makeDir(m_dir.file("res/preload"));
    makeDir(m_dir.file("res/preload/demo"));
    TempDir::write(m_dir.file("res/preload/demo/p.txt"), "p");
    // The source is res/preload/NAME, and its files are merged into the destination.
    EXPECT_TRUE(mergePreloadedContent(m_dir.file("res"), destination(), "demo"));
    EXPECT_EQ(TempDir::read(destination() + "/p.txt"), "p");
    ::testing::internal::CaptureStderr();
    // A name that is not safe is refused, with a message on stderr.
    EXPECT_FALSE(mergePreloadedContent(m_dir.file("res"), destination(), "../preload/demo"));
    ::testing::internal::GetCapturedStderr();
}

TEST(ShellBundle, FindsResourcesOnlyUnderSafeNames)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    TempDir::write(dir.file("demo_credits.txt"), "Made by us");
    TempDir::write(dir.file("demo.zip"), "PK");
    Bundle bundle(dir.path());
    // A leading slash is ignored, and the name and extension are joined with a dot.
    EXPECT_EQ(bundle.readText("/demo_credits", "txt"), "Made by us");
    EXPECT_EQ(bundle.readText("demo_credits", "txt"), "Made by us");
    EXPECT_FALSE(bundle.readText("missing", "txt"));
    // A name that steps up a directory is refused.
    EXPECT_FALSE(bundle.readText("../demo_credits", "txt"));
    EXPECT_EQ(bundle.archivePath("demo"), dir.file("demo.zip"));
    EXPECT_FALSE(bundle.archivePath("../demo"));
    // No image file exists for the name, so imagePath finds none.
    EXPECT_FALSE(bundle.imagePath("demo"));
}
