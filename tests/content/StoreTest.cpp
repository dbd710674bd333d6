/*
 * Exercises Store, which copies or moves files and unpacks archives into a contents directory
 * under a root, records each item by id and type in manifest.xml, and checks or rebuilds that
 * record when a store is opened. Each test works on a root named "store" inside the fixture's
 * temporary directory. SetUp installs readVersionFile as the package version reader and writes a
 * poster file and a three-entry archive to serve as sources; TearDown clears the reader. Results
 * are checked through the store's queries, by reading files directly and by reopening a second
 * store on the same root. expectConsistent then confirms that list, manifest and contents agree
 * and that the working areas are empty.
 */
#include "libcontent/File.h"
#include "libcontent/Store.h"
#include "libcontent/StoreManifest.h"

#include "content/ContentTestSupport.h"
#include "content/StoreTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

using namespace ZORBEL;
using test::str;
using test::TempDir;

namespace
{
// Package directories name their version in a file "VERSION" (standing in for the signed header).
bool readVersionFile(const String& directory, String& version)
{
    // An empty read makes the reader report no version. The rebuild test's contents/1-8 directory
    // has no VERSION file and is expected to end up in orphans.
    const std::string text = TempDir::read(std::string(directory.c_str()) + "/VERSION");
    if (text.empty())
        return false;
    version = text.c_str();
    return true;
}

class DiskFull
{
public:
    // For as long as an instance lives, every write that goes through the file write hook fails.
    DiskFull() { file::setWriteFunction(fail); }
    // The hook is cleared with nullptr rather than set back to an earlier one, so instances must
    // not nest.
    ~DiskFull() { file::setWriteFunction(nullptr); }

private:
    // Has the shape of POSIX write (descriptor, buffer, length) and fails the same way, returning
    // -1 with errno set to ENOSPC as on a full disk.
    static long fail(int, const void*, size_t)
    {
        errno = ENOSPC;
        return -1;
    }
};

class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Installed before any Store is built, so rebuilds at start-up can read package versions.
        // It is a static setting, which is why TearDown resets it.
        Store::setPackageVersionReader(readVersionFile);
        // The 9-byte poster source. It is copied in some tests and moved in others, so its
        // presence afterwards shows which happened.
        TempDir::write(m_dir.file("poster.png"), "PNG bytes");
        // Entry sizes are 10, 20 and 5 bytes, giving the 35-byte package size checked later.
        // VERSION holds "1.2.3", the version the reader reports for the unpacked directory.
        ASSERT_TRUE(test::writeArchive(m_dir.file("pkg.zip"), {{"scripts/app.lua", std::string(10, 'a')},
                                                               {"common/font.bin", std::string(20, 'f')},
                                                               {"VERSION", "1.2.3"}}));
    }
    void TearDown() override { Store::setPackageVersionReader(nullptr); }

    // Not created here; constructing a Store is what makes it.
    std::string root() const { return m_dir.file("store"); }
    std::string rooted(const std::string& relative) const { return root() + "/" + relative; }
    std::string manifestText() const { return TempDir::read(rooted("manifest.xml")); }

    TempDir m_dir;
};

TEST_F(StoreTest, ANewStoreWritesItsEmptyManifestAtOnce)
{
    // Construction alone must create the contents directory and write the manifest, before any
    // add.
    Store store(str(root()));
    ASSERT_TRUE(store.isOk());
    EXPECT_TRUE(file::isdir(str(rooted("contents"))));
    EXPECT_EQ(manifestText(),
              "<store-manifest version=\"1.0\">\n    <items size=\"0\"/>\n</store-manifest>\n");
    // Only checked to be nonzero.
    EXPECT_GT(store.availableBytes(), 0u);
}

TEST_F(StoreTest, FilesAndArchivesGoToTheirNamesAndTheManifestListsThem)
{
    Store store(str(root()));
    // The final argument chooses copy (true) or move (false); the source check below shows the
    // copy.
    ASSERT_TRUE(store.add(str(m_dir.file("poster.png")), String("42"), String("1.0.0"), 2, true));
    // The archive form takes an extra String before the id, left empty throughout these tests.
    ASSERT_TRUE(store.add(str(m_dir.file("pkg.zip")), String(), String("42"), String("1.2.3"), 1));

    EXPECT_EQ(TempDir::read(rooted("contents/2-42-poster.png")), "PNG bytes");
    EXPECT_TRUE(file::isfile(str(m_dir.file("poster.png")))); // copied, not moved
    // An archive unpacks into the directory contents/<type>-<id>, here contents/1-42.
    EXPECT_EQ(TempDir::read(rooted("contents/1-42/scripts/app.lua")), std::string(10, 'a'));
    const StoreItem* package = store.get(String("42"), 1);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->size(), 35u); // 10 + 20 + the 5 bytes of VERSION
    EXPECT_STREQ(package->path().c_str(), rooted("contents/1-42").c_str());
    // find gives the item's index in the store's list. The package is 1 because it was added
    // second; a missing key gives -1.
    EXPECT_EQ(store.find(String("42"), 1), 1);
    EXPECT_EQ(store.find(String("42"), 3), -1);
    EXPECT_EQ(store.get(String("43"), 1), nullptr);

    // Items appear in the order they were added, and the size attribute holds their count.
    // Locations are written relative to the root.
    EXPECT_EQ(manifestText(),
              "<store-manifest version=\"1.0\">\n"
              "    <items size=\"2\">\n"
              "        <item id=\"42\" location=\"contents/2-42-poster.png\" version=\"1.0.0\" type=\"2\"/>\n"
              "        <item id=\"42\" location=\"contents/1-42\" version=\"1.2.3\" type=\"1\"/>\n"
              "    </items>\n"
              "</store-manifest>\n");

    // A second item of the same id and type is refused and the first stays.
    TempDir::write(m_dir.file("other.png"), "other");
    EXPECT_FALSE(store.add(str(m_dir.file("other.png")), String("42"), String("2.0.0"), 2, false));
    EXPECT_FALSE(store.add(str(m_dir.file("pkg.zip")), String(), String("42"), String("2.0.0"), 1));
    EXPECT_TRUE(file::isfile(str(m_dir.file("other.png"))));
    EXPECT_EQ(TempDir::read(rooted("contents/2-42-poster.png")), "PNG bytes");

    // Two shows' equally named files no longer collide.
    EXPECT_TRUE(store.add(str(m_dir.file("poster.png")), String("43"), String("1.0.0"), 2, false));
    EXPECT_FALSE(file::exists(str(m_dir.file("poster.png")))); // moved
    EXPECT_TRUE(file::isfile(str(rooted("contents/2-43-poster.png"))));

    // describe sorts its lines, so this compares the contents of the two lists and not their
    // order.
    Store reopened(str(root()));
    EXPECT_EQ(test::describe(reopened.root(), reopened.items()), test::describe(store.root(), store.items()));
    test::expectConsistent(reopened);
}

TEST_F(StoreTest, RefusedAddsLeaveNothingBehind)
{
    Store store(str(root()));
    TempDir::write(m_dir.file("broken.zip"), "not an archive");
    // A source that cannot be unpacked is refused.
    EXPECT_FALSE(store.add(str(m_dir.file("broken.zip")), String(), String("5"), String("1.0.0"), 1));
    EXPECT_FALSE(store.add(str(m_dir.file("missing.png")), String("5"), String("1.0.0"), 2, true));
    // An id holding a path element is refused, because the id becomes part of the entry name under
    // contents.
    EXPECT_FALSE(store.add(str(m_dir.file("poster.png")), String("../5"), String("1.0.0"), 2, true));
    EXPECT_FALSE(store.has(String("5"), 1));
    // Confirms that the refused adds left no entry in contents and nothing in the working areas.
    test::expectConsistent(store);

    // A store whose root cannot be made refuses every add.
    TempDir::write(m_dir.file("plain"), "x");
    // "plain" is a regular file, so the root below it can never be created.
    Store broken(str(m_dir.file("plain/store")));
    EXPECT_FALSE(broken.isOk());
    EXPECT_FALSE(broken.add(str(m_dir.file("poster.png")), String("1"), String("1.0.0"), 2, true));
    // A store that is not ok gives empty text from stage rather than a staging path.
    EXPECT_TRUE(broken.stage(String("1"), 1) == "");
}

TEST_F(StoreTest, StartUpDropsItemsGoneFromDiskAndDeletesUnlistedEntries)
{
    {
        // Scoped so this store is destroyed before the disk is changed behind its back.
        Store store(str(root()));
        ASSERT_TRUE(store.add(str(m_dir.file("poster.png")), String("42"), String("1.0.0"), 2, true));
        ASSERT_TRUE(store.add(str(m_dir.file("pkg.zip")), String(), String("42"), String("1.2.3"), 1));
    }
    const std::string listedBoth = manifestText();
    ::unlink(rooted("contents/2-42-poster.png").c_str());
    // Follows the <type>-<id>-<name> pattern but is named by no manifest item.
    TempDir::write(rooted("contents/9-99-stray.bin"), "stray");

    Store store(str(root()));
    // At start-up an item whose entry is gone is dropped from the list.
    EXPECT_FALSE(store.has(String("42"), 2));
    EXPECT_TRUE(store.has(String("42"), 1));
    // With a readable manifest, unlisted entries are deleted. A rebuild, in the next test, moves
    // them to orphans instead.
    EXPECT_FALSE(file::exists(str(rooted("contents/9-99-stray.bin"))));
    // The manifest keeps the dropped item until the next change.
    EXPECT_EQ(manifestText(), listedBoth);
    // Removal deletes the whole package directory and rewrites the manifest, which lets
    // expectConsistent pass.
    ASSERT_TRUE(store.remove(String("42"), 1));
    EXPECT_FALSE(file::exists(str(rooted("contents/1-42"))));
    EXPECT_FALSE(store.remove(String("42"), 1));
    test::expectConsistent(store);
}

TEST_F(StoreTest, ALostOrUnreadableManifestIsRebuiltFromTheEntries)
{
    // Three cases: no manifest, one cut off mid-element, and one whose root has no items child.
    const char* damaged[] = {nullptr, "<store-manifest version=\"1.0\"><items", "<other/>"};
    for (const char* text : damaged)
    {
        SCOPED_TRACE(text ? text : "missing");
        // Clears the previous row's root so each case starts empty.
        file::remove(str(root()), true);
        {
            Store store(str(root()));
            ASSERT_TRUE(store.add(str(m_dir.file("pkg.zip")), String(), String("42"), String("1.2.3"), 1));
            ASSERT_TRUE(store.add(str(m_dir.file("poster.png")), String("42"), String("1.0.0"), 2, true));
            // The same source under another key gets its own name, contents/3-7-poster.png.
            ASSERT_TRUE(store.add(str(m_dir.file("poster.png")), String("7"), String("1.0.0"), 3, true));
        }
        // Entries the rebuild cannot account for: kept aside, not deleted.
        ASSERT_TRUE(file::mkdir(str(rooted("contents/1-8")), 0755, false));
        TempDir::write(rooted("contents/1-8/no-version"), "kept");
        // Does not follow the <type>-<id> naming at all.
        TempDir::write(rooted("contents/junk"), "junk");
        if (text)
            TempDir::write(rooted("manifest.xml"), text);
        else
            ::unlink(rooted("manifest.xml").c_str());

        Store store(str(root()));
        // Rebuilt items take their type and id from the entry name. The package version comes from
        // its VERSION file, and plain files, having no version source, get 0.0.0.
        EXPECT_EQ(test::describe(store.root(), store.items()),
                  (std::vector<std::string>{"42 1 1.2.3 contents/1-42", "42 2 0.0.0 contents/2-42-poster.png",
                                            "7 3 0.0.0 contents/3-7-poster.png"}));
        EXPECT_EQ(TempDir::read(rooted("contents/1-42/scripts/app.lua")), std::string(10, 'a'));
        // Entries the rebuild cannot account for move to orphans with their contents intact.
        EXPECT_EQ(TempDir::read(rooted("orphans/1-8/no-version")), "kept");
        EXPECT_EQ(TempDir::read(rooted("orphans/junk")), "junk");
        if (text)
        {
            // An unreadable manifest is kept beside the new one, byte for byte. A missing one
            // leaves no such file.
            EXPECT_EQ(TempDir::read(rooted("manifest.xml.unreadable")), text);
        }
        test::expectConsistent(store);
    }
}

TEST_F(StoreTest, ManifestLocationsOutsideTheContentsAreSkipped)
{
    ASSERT_TRUE(file::mkdir(str(rooted("contents")), 0755, true));
    TempDir::write(m_dir.file("victim"), "precious");
    ASSERT_TRUE(file::mkdir(str(m_dir.file("victimdir")), 0755, false));
    TempDir::write(m_dir.file("victimdir/file"), "precious");
    TempDir::write(rooted("contents/2-1-ok.png"), "ok");
    // Every item but the second id 1 names something outside contents, contents itself, or
    // nothing: a relative escape, an escape through contents/.., an absolute path, the root, the
    // contents directory, no location, and a non-numeric type.
    TempDir::write(rooted("manifest.xml"),
                   "<store-manifest version=\"1.0\"><items size=\"6\">"
                   "<item id=\"1\" location=\"../../victim\" version=\"1\" type=\"2\"/>"
                   "<item id=\"2\" location=\"contents/../../victimdir\" version=\"1\" type=\"1\"/>"
                   "<item id=\"3\" location=\"" +
                       m_dir.file("victim") +
                       "\" version=\"1\" type=\"2\"/>"
                       "<item id=\"4\" location=\"contents/..\" version=\"1\" type=\"1\"/>"
                       "<item id=\"5\" location=\"contents\" version=\"1\" type=\"1\"/>"
                       "<item id=\"1\" location=\"contents/2-1-ok.png\" version=\"1\" type=\"2\"/>"
                       "<item id=\"6\" version=\"1\" type=\"2\"/>"
                       "<item id=\"7\" location=\"contents/x\" version=\"1\" type=\"-\"/>"
                       "</items></store-manifest>");
    Store store(str(root()));
    // Only the item whose location lies inside contents survives the read.
    EXPECT_EQ(test::describe(store.root(), store.items()),
              (std::vector<std::string>{"1 2 1 contents/2-1-ok.png"}));
    // The skipped keys cannot be removed, so removal never reaches their locations.
    for (u32 id = 1; id <= 5; ++id)
        EXPECT_FALSE(store.remove(String(std::to_string(id).c_str()), 1));
    EXPECT_TRUE(store.remove(String("1"), 2));
    // Files outside the root are left untouched.
    EXPECT_EQ(TempDir::read(m_dir.file("victim")), "precious");
    EXPECT_EQ(TempDir::read(m_dir.file("victimdir/file")), "precious");
}

TEST_F(StoreTest, AManifestListingOneItemTwiceKeepsTheFirstPresentAndSetsTheOtherAside)
{
    // Both strings give the key (42, type 2) but different locations, so each row decides which
    // listing wins.
    const std::string poster =
        "<item id=\"42\" location=\"contents/2-42-poster.png\" version=\"1.0.0\" type=\"2\"/>";
    const std::string package = "<item id=\"42\" location=\"contents/1-42\" version=\"1.2.3\" type=\"2\"/>";
    // kept holds the expected describe lines and orphans the expected names under orphans/.
    const struct
    {
        const char* name;
        std::string items;
        bool posterPresent;
        bool packagePresent;
        std::vector<std::string> kept;
        std::vector<std::string> orphans;
    } rows[] = {
        {"both present", poster + package, true, true, {"42 2 1.0.0 contents/2-42-poster.png"}, {"1-42"}},
        {"first missing", poster + package, false, true, {"42 2 1.2.3 contents/1-42"}, {}},
        {"second missing", poster + package, true, false, {"42 2 1.0.0 contents/2-42-poster.png"}, {}},
        {"one location twice",
         poster + "<item id=\"42\" location=\"contents/2-42-poster.png\" version=\"2.0.0\" type=\"2\"/>",
         true,
         false,
         {"42 2 1.0.0 contents/2-42-poster.png"},
         {}},
        {"two keys at one location",
         poster + "<item id=\"43\" location=\"contents/2-42-poster.png\" version=\"3.0.0\" type=\"2\"/>",
         true,
         false,
         {"42 2 1.0.0 contents/2-42-poster.png"},
         {}},
        {"different types",
         poster + "<item id=\"42\" location=\"contents/1-42\" version=\"1.2.3\" type=\"1\"/>",
         true,
         true,
         {"42 1 1.2.3 contents/1-42", "42 2 1.0.0 contents/2-42-poster.png"},
         {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        file::remove(str(root()), true);
        // Creates root and contents, third argument true, so manifest.xml can be written directly.
        ASSERT_TRUE(file::mkdir(str(rooted("contents")), 0755, true));
        if (row.posterPresent)
            TempDir::write(rooted("contents/2-42-poster.png"), "PNG bytes");
        if (row.packagePresent)
        {
            ASSERT_TRUE(file::mkdir(str(rooted("contents/1-42")), 0755, false));
            // The VERSION file makes the package directory a recognisable entry.
            TempDir::write(rooted("contents/1-42/VERSION"), "1.2.3");
        }
        TempDir::write(rooted("manifest.xml"), "<store-manifest version=\"1.0\"><items size=\"2\">" +
                                                   row.items + "</items></store-manifest>");

        // Lists orphans one level deep as names relative to orphans/, sorted for comparison.
        const auto orphans = [&]
        {
            std::vector<std::string> names;
            for (const String& path : file::list(str(rooted("orphans")), false))
                names.push_back(path.c_str() + rooted("orphans/").length());
            std::sort(names.begin(), names.end());
            return names;
        };
        {
            // In the first row the second listing's directory is moved to orphans. When its entry
            // is missing, or when it repeats the first location or gives another key for it,
            // nothing is set aside.
            Store store(str(root()));
            EXPECT_EQ(test::describe(store.root(), store.items()), row.kept);
            EXPECT_EQ(orphans(), row.orphans);
            // The manifest is rewritten at once with the key listed once.
            test::expectConsistent(store);
        }
        // Reopening shows the rewritten manifest reads back to the same list without setting
        // anything further aside.
        Store reopened(str(root()));
        EXPECT_EQ(test::describe(reopened.root(), reopened.items()), row.kept);
        EXPECT_EQ(orphans(), row.orphans);
        if (row.orphans.size() == 1)
        {
            // The set-aside package keeps its files.
            EXPECT_EQ(TempDir::read(rooted("orphans/1-42/VERSION")), "1.2.3");
        }
        test::expectConsistent(reopened);
    }
}

TEST_F(StoreTest, ARebuiltManifestKeepsOneItemOfEntriesNamingOneKey)
{
    ASSERT_TRUE(file::mkdir(str(rooted("contents")), 0755, true));
    // Two entries name the same key (42, type 2); the third belongs to key 43.
    TempDir::write(rooted("contents/2-42-poster.png"), "PNG");
    TempDir::write(rooted("contents/2-42-poster.jpg"), "JPEG");
    TempDir::write(rooted("contents/2-43-poster.png"), "other show");

    Store store(str(root()));
    // Only one item per key is kept: 42 and 43.
    ASSERT_EQ(store.items().count(), 2u);
    EXPECT_TRUE(store.has(String("43"), 2));
    const StoreItem* kept = store.get(String("42"), 2);
    ASSERT_NE(kept, nullptr);
    // Either file may be kept; the other is set aside, not lost.
    const std::string keptName = kept->path().c_str() + rooted("contents/").length();
    const std::string other = keptName == "2-42-poster.png" ? "2-42-poster.jpg" : "2-42-poster.png";
    EXPECT_TRUE(keptName == "2-42-poster.png" || keptName == "2-42-poster.jpg") << keptName;
    // The entry not kept is in orphans with its own bytes.
    EXPECT_EQ(TempDir::read(rooted("orphans/" + other)), other == "2-42-poster.png" ? "PNG" : "JPEG");
    test::expectConsistent(store);

    Store reopened(str(root()));
    EXPECT_EQ(test::describe(reopened.root(), reopened.items()), test::describe(store.root(), store.items()));
    test::expectConsistent(reopened);
}

TEST_F(StoreTest, ManifestReadNeedsItemsAsTheRootsFirstChild)
{
    const struct
    {
        const char* text;
        bool readable;
    } rows[] = {
        {"<m><items><item id=\"1\" location=\"contents/a\" version=\"1\" type=\"2\"/></items></m>", true},
        {"<m><other/><items/></m>", false},
        {"<m/>", false},
        {"", false},
        {"<m><items>", false},
    };
    TempDir::write(m_dir.file("m.xml"), "");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        TempDir::write(m_dir.file("m.xml"), row.text);
        // A fresh list for each row. A failed read leaves it empty, as checked below.
        TArray<StoreItem> items;
        EXPECT_EQ(StoreManifest::read(str(m_dir.file("m.xml")), String("/r"), items), row.readable);
        EXPECT_EQ(items.count(), row.readable ? 1u : 0u);
        if (row.readable)
        {
            // The location is joined to the root given to read with one "/".
            EXPECT_STREQ(items[0].path().c_str(), "/r/contents/a");
        }
    }
    // A root given with its "/" joins without another.
    TempDir::write(m_dir.file("m.xml"), rows[0].text);
    TArray<StoreItem> items;
    ASSERT_TRUE(StoreManifest::read(str(m_dir.file("m.xml")), String("/r/"), items));
    EXPECT_STREQ(items[0].path().c_str(), "/r/contents/a");
    // location undoes the join, giving the path relative to the root.
    EXPECT_STREQ(StoreManifest::location(String("/r/"), String("/r/contents/a")).c_str(), "contents/a");
}

TEST_F(StoreTest, AFailedManifestWriteKeepsTheOldManifestAndTheOldItems)
{
    Store store(str(root()));
    ASSERT_TRUE(store.add(str(m_dir.file("pkg.zip")), String(), String("42"), String("1.2.3"), 1));
    const std::string before = manifestText();
    {
        DiskFull full;
        EXPECT_FALSE(store.add(str(m_dir.file("poster.png")), String("42"), String("1.0.0"), 2, false));
        // A failed manifest write also leaves the package in place.
        EXPECT_FALSE(store.remove(String("42"), 1));
    }
    EXPECT_EQ(manifestText(), before);
    EXPECT_TRUE(file::isfile(str(m_dir.file("poster.png")))); // the moved source came back
    EXPECT_FALSE(store.has(String("42"), 2));
    EXPECT_TRUE(store.has(String("42"), 1));

    // A replacement that cannot be recorded leaves the old item in place.
    const String staged = store.stage(String("42"), 1);
    ASSERT_TRUE(staged.hasText());
    // Written before the disk is made full, so the staged content exists when commit is tried.
    TempDir::write(std::string(staged.c_str()) + "/new", "new");
    {
        DiskFull full;
        // The commit cannot record the new version, so the old item must stay.
        EXPECT_FALSE(store.commit(staged, String("42"), String("2.0.0"), 1));
    }
    // The staged directory is still there after the failed commit and can be aborted, which leaves
    // staging empty for expectConsistent.
    EXPECT_TRUE(store.abort(staged));
    EXPECT_EQ(manifestText(), before);
    EXPECT_EQ(TempDir::read(rooted("contents/1-42/scripts/app.lua")), std::string(10, 'a'));
    EXPECT_STREQ(store.get(String("42"), 1)->version().c_str(), "1.2.3");
    test::expectConsistent(store);
}

TEST_F(StoreTest, StagedItemsReplaceTheOldOneOnCommit)
{
    Store store(str(root()));
    ASSERT_TRUE(store.add(str(m_dir.file("pkg.zip")), String(), String("42"), String("1.2.3"), 1));
    ASSERT_TRUE(store.add(str(m_dir.file("poster.png")), String("42"), String("1.0.0"), 2, true));

    const String package = store.stage(String("42"), 1);
    ASSERT_TRUE(package.hasText());
    // rfind from 0 tests for a prefix: staging/<type>-<id>. followed by a part that varies between
    // calls.
    EXPECT_EQ(std::string(package.c_str()).rfind(rooted("staging/1-42."), 0), 0u);
    ASSERT_TRUE(file::unzip(str(m_dir.file("pkg.zip")), package, nullptr));
    TempDir::write(std::string(package.c_str()) + "/scripts/app.lua", "version two");
    // The committed directory replaces contents/1-42 as a whole and the item takes the new
    // version.
    ASSERT_TRUE(store.commit(package, String("42"), String("2.0.0"), 1));
    EXPECT_EQ(TempDir::read(rooted("contents/1-42/scripts/app.lua")), "version two");
    EXPECT_STREQ(store.get(String("42"), 1)->version().c_str(), "2.0.0");

    // A file of another name replaces the old file.
    const String poster = store.stage(String("42"), 2);
    TempDir::write(std::string(poster.c_str()) + "/poster.jpg", "JPEG");
    // For a file item, the file inside the staging directory is committed, and its name sets the
    // new entry name.
    ASSERT_TRUE(
        store.commit(str(std::string(poster.c_str()) + "/poster.jpg"), String("42"), String("1.1.0"), 2));
    EXPECT_FALSE(file::exists(str(rooted("contents/2-42-poster.png"))));
    EXPECT_EQ(TempDir::read(rooted("contents/2-42-poster.jpg")), "JPEG");

    // Only what lies in the staging area commits or aborts.
    TempDir::write(m_dir.file("outside"), "x");
    EXPECT_FALSE(store.commit(str(m_dir.file("outside")), String("42"), String("3.0.0"), 2));
    // Passes through staging but resolves into contents, so it is refused.
    EXPECT_FALSE(store.commit(str(rooted("staging/../contents/1-42")), String("42"), String("3.0.0"), 1));
    EXPECT_FALSE(store.abort(str(rooted("contents/1-42"))));
    // Resolves to the root itself.
    EXPECT_FALSE(store.abort(str(rooted("staging/.."))));
    EXPECT_TRUE(file::isdir(str(rooted("contents/1-42"))));

    const String dropped = store.stage(String("42"), 1);
    EXPECT_TRUE(store.abort(dropped));
    // Abort deletes the staged directory.
    EXPECT_FALSE(file::exists(dropped));
    test::expectConsistent(store);
}
} // namespace

namespace
{
// Modes below depend on the umask; the store's own must not.
class Umask
{
public:
    // ::umask returns the mask it replaces, which the destructor puts back.
    explicit Umask(mode_t mask) : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

int modeOf(const std::string& path)
{
    struct stat info;
    // Keeps the permission bits together with setuid, setgid and sticky, or gives -1 when stat
    // fails.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST_F(StoreTest, InstalledItemsAreForEveryUserAndStagedOnesForTheOwnerOnly)
{
    // With 022, files made with the usual defaults come out 0644 and directories 0755; staging at
    // 0700 does not follow the mask.
    const Umask usual(022);
    Store store(str(root()));
    ASSERT_TRUE(store.add(str(m_dir.file("pkg.zip")), String(), String("42"), String("1.2.3"), 1));
    ASSERT_TRUE(store.add(str(m_dir.file("poster.png")), String("42"), String("1.0.0"), 2, true));
    struct Expected
    {
        const char* path;
        int mode;
    };
    const Expected fresh[] = {{"contents/1-42", 0755},
                              {"contents/1-42/scripts", 0755},
                              {"contents/1-42/scripts/app.lua", 0644},
                              {"contents/1-42/VERSION", 0644},
                              {"contents/2-42-poster.png", 0644},
                              {"staging", 0700}};
    for (const Expected& entry : fresh)
        EXPECT_EQ(modeOf(rooted(entry.path)), entry.mode) << entry.path;

    // A replacement too; until the commit nobody else can reach the staged directory.
    const String staged = store.stage(String("42"), 1);
    ASSERT_TRUE(staged.hasText());
    ASSERT_TRUE(file::unzip(str(m_dir.file("pkg.zip")), staged, nullptr));
    // The staging area stays private while it holds unpacked content.
    EXPECT_EQ(modeOf(rooted("staging")), 0700);
    ASSERT_TRUE(store.commit(staged, String("42"), String("2.0.0"), 1));
    // The committed directory is opened to 0755, and so are directories nested in it.
    EXPECT_EQ(modeOf(rooted("contents/1-42")), 0755);
    EXPECT_EQ(modeOf(rooted("contents/1-42/common")), 0755);
    test::expectConsistent(store);

    // A staging area an earlier version opened to all is made private again, and a directory it
    // installed as mkdtemp made it is opened up at the next start.
    ASSERT_EQ(::chmod(rooted("staging").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(rooted("contents/1-42").c_str(), 0700), 0);
    Store reopened(str(root()));
    // The installed directory is opened up when the store is opened.
    EXPECT_EQ(modeOf(rooted("contents/1-42")), 0755);
    EXPECT_TRUE(reopened.abort(reopened.stage(String("43"), 1)));
    // Checked only after a stage and abort, so this does not show whether opening or staging makes
    // it private again.
    EXPECT_EQ(modeOf(rooted("staging")), 0700);
    test::expectConsistent(reopened);
}
} // namespace
