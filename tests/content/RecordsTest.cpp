/*
 * Checks the content records: how a version text is parsed, printed and ordered, what resource and
 * story metadata equality covers, the texts of ids and download status codes, and how a store item
 * finds its size. The version cases form a table of text and expected fields. The other tests
 * build records directly and compare their accessors, and the last one covers file Uris, arrays
 * and fixed content type hashes from the foundation.
 */
#include "libcontent/ContentRecords.h"
#include "libcontent/Version.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;

namespace
{
// One version text and the expected result. An invalid parse must leave all three numbers 0 and
// the tag empty.
struct ParseRow
{
    std::string text;
    bool valid;
    u32 major, minor1, minor2;
    std::string tag;
};

// Accepts major, major.minor1 or major.minor1.minor2, each with an optional "-tag", and missing
// parts read 0. Leading blanks and "+" are taken, trailing text is ignored, and a tag stops at a
// blank. A later part that is negative or past 32 bits is dropped with everything after it, while
// an overflowing major makes the text invalid.
TEST(VersionTest, ParsesTheThreePatternsAsScanfWouldWithoutItsOverflow)
{
    // The last row shows that a tag of 600 characters is cut to 511.
    const ParseRow rows[] = {
        {"1.2.3-beta", true, 1, 2, 3, "beta"},
        {"1.2.3", true, 1, 2, 3, ""},
        {"1.2", true, 1, 2, 0, ""},
        {"4", true, 4, 0, 0, ""},
        {"4-rc1", true, 4, 0, 0, "rc1"},
        {"1.2-rc", true, 1, 2, 0, "rc"},
        {"x", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"   ", false, 0, 0, 0, ""},
        {" 1.2.3x", true, 1, 2, 3, ""},
        {"1.2.3-beta gamma", true, 1, 2, 3, "beta"},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"+7.0.1", true, 7, 0, 1, ""},
        {"-1", false, 0, 0, 0, ""},
        {"1.-2.3", true, 1, 0, 0, ""},
        {"4294967295.0.0", true, 4294967295u, 0, 0, ""},
        {"4294967296.0.0", false, 0, 0, 0, ""},
        {"1.99999999999.3", true, 1, 0, 0, ""},
        {"1.2.3-" + std::string(600, 't'), true, 1, 2, 3, std::string(511, 't')},
    };
    for (const ParseRow& row : rows)
    {
        SCOPED_TRACE(row.text);
        const Version version{String(row.text.c_str())};
        EXPECT_EQ(version.isValid(), row.valid);
        EXPECT_EQ(version.major(), row.major);
        EXPECT_EQ(version.minor1(), row.minor1);
        EXPECT_EQ(version.minor2(), row.minor2);
        EXPECT_STREQ(version.tag().c_str(), row.tag.c_str());
    }

    // Assigning a text parses it again from scratch.
    Version version(9, 9, 9, String("old"));
    // Assigning "2" fully replaces 9.9.9-old: the minor parts and the tag return to 0 and empty.
    version = String("2");
    EXPECT_TRUE(version.isValid());
    EXPECT_STREQ(version.str().c_str(), "2.0.0");
    // An unparseable text leaves the version invalid, and it prints as 0.0.0.
    version = String("junk");
    EXPECT_FALSE(version.isValid());
    EXPECT_STREQ(version.str().c_str(), "0.0.0");
}

TEST(VersionTest, PrintsOrdersAndComparesWithoutValidity)
{
    EXPECT_STREQ(Version(String("1.2")).str().c_str(), "1.2.0");
    EXPECT_STREQ(Version(String("1.2.3-beta")).str().c_str(), "1.2.3-beta");
    EXPECT_STREQ(Version().str().c_str(), "0.0.0");

    const char* ascending[] = {"0.0.0", "1.2.3", "1.2.3-a", "1.2.3-b", "1.10.0", "2.0.0"};
    // Each adjacent pair in ascending must be strictly ordered both ways and unequal.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i)
    {
        const Version low{String(ascending[i])};
        const Version high{String(ascending[i + 1])};
        EXPECT_TRUE(low < high) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_FALSE(high < low) << ascending[i + 1] << " < " << ascending[i];
        EXPECT_FALSE(low == high);
    }
    EXPECT_FALSE(Version(String("1.2.3")) < Version(String("1.2.3")));

    EXPECT_TRUE(Version() == Version(0, 0, 0, String()));
    EXPECT_FALSE(Version() != Version(0, 0, 0, String()));
    EXPECT_TRUE(Version(String("1.2.3-x")) != Version(String("1.2.3-y")));
}

// Equality covers the id, type, name, version, remote Uri and the last constructor argument. It
// does not cover the local Uri, local version or size set afterwards.
TEST(RecordsTest, ResourcesCompareWithoutTheirLocalState)
{
    const Uri remote("https://cdn.example/pkg.zip");
    ContentResource a(ShowId(42), ContentResource::TYPE_PACKAGE, String("show"), Version(String("1.0.0")),
                      remote, 0);
    ContentResource b(a);
    b.setLocalUri(Uri("file:///store/contents/1-42"));
    b.setLocalVersion(Version(String("0.9.0")));
    b.setSize(1234);
    EXPECT_TRUE(b.local());
    EXPECT_FALSE(a.local());
    EXPECT_TRUE(a == b);

    const ContentResource other(ShowId(42), ContentResource::TYPE_PACKAGE, String("show"),
                                Version(String("1.0.0")), Uri("https://cdn.example/other.zip"), 0);
    EXPECT_FALSE(a == other);
    const ContentResource instance(ShowId(42), ContentResource::TYPE_PACKAGE, String("show"),
                                   Version(String("1.0.0")), remote, 1);
    EXPECT_FALSE(a == instance);
}

// The metadata parses the show's version text, so "2.1-rc" becomes 2.1.0 with tag rc. It keeps
// flags and size above 32 bits at full width. Equality includes the style, so changing only
// style.text makes the two differ.
TEST(RecordsTest, MetaDataTakesTheShowsFields)
{
    glintway_show show;
    show.id = ShowId(7);
    show.name = "forest";
    show.version = "2.1-rc";
    show.date = 1.5e9;
    show.flags = 0x500000003ull;
    show.price = 0.99;
    show.size = 1ull << 40;
    show.downloadSize = 12345;
    show.style = ui_style{1, 2, 3, 4, 5};
    const StoryMetaData meta(show);
    EXPECT_STREQ(meta.name().c_str(), "forest");
    EXPECT_TRUE(meta.version() == Version(2, 1, 0, String("rc")));
    EXPECT_EQ(meta.releaseDate(), 1.5e9);
    EXPECT_EQ(meta.flags(), 0x500000003ull);
    EXPECT_EQ(meta.size(), 1ull << 40);
    EXPECT_EQ(meta.downloadSize(), 12345u);
    EXPECT_TRUE(meta == StoryMetaData(show));
    show.style.text = 6;
    EXPECT_FALSE(meta == StoryMetaData(show));
}

// The largest 64-bit id prints all 20 digits. Status codes -1 to -3 have messages, and 0 gives an
// empty one.
TEST(RecordsTest, IdsAndCodesHaveTheirTexts)
{
    EXPECT_STREQ(ShowId(18446744073709551615ull).tostr().c_str(), "18446744073709551615");
    EXPECT_STREQ(ShowId(42).tostr().c_str(), "42");
    EXPECT_STREQ(download::statusMessage(-1), "Download failed.");
    EXPECT_STREQ(download::statusMessage(-2), "Signature verification failed.");
    EXPECT_STREQ(download::statusMessage(-3), "Unknown store error.");
    EXPECT_STREQ(download::statusMessage(0), "");
}

// The size is read from the file the item names: 77 bytes here.
TEST(RecordsTest, AStoreItemMeasuresWhatItNames)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    test::TempDir::write(dir.file("f"), std::string(77, 'x'));
    const StoreItem item(String("42"), String(dir.file("f").c_str()), String("1.0.0"), 2);
    EXPECT_EQ(item.size(), 77u);
    EXPECT_EQ(item.type(), 2u);
    EXPECT_STREQ(item.id().c_str(), "42");
}

// What the content library leans on from the foundation beyond the foundation's own tests.
TEST(FoundationTest, FileUrisArraysAndContentTypeHashes)
{
    const Uri local("file:///var/store/contents/1-42");
    ASSERT_TRUE(local.isValid());
    EXPECT_STREQ(local.path(), "///var/store/contents/1-42");
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    test::TempDir::write(dir.file("x"), "bytes");
    const std::string text = "file://" + dir.file("x");
    const Uri uri(text.c_str());
    // "//" + an absolute path names the same file.
    EXPECT_EQ(test::TempDir::read(uri.path()), "bytes");

    TArray<u8> bytes;
    // Reserving capacity must not change the count.
    bytes.reserve(64, false);
    EXPECT_GE(bytes.capacity(), 64u);
    EXPECT_EQ(bytes.count(), 0u);

    // Fixed hash values of the two content type names; any change to hashstr changes them.
    EXPECT_EQ(hashstr("com.vexmoor.glintwaystories.provider.story"), 0x43018298u);
    EXPECT_EQ(hashstr("com.vexmoor.glintwaystories.content.story"), 0x6D5465CCu);
}
} // namespace
