/*
 * Tests StoryProviderManifest, which writes a required version and a list of glintway_show records
 * to an XML document and reads them back. makeShow fills every scalar field plus one package and
 * one poster URI, so round trips can compare whole shows through test::sameShow. Each test gets a
 * manifest path in its own temporary directory. The tests cover the exact written layout, 64-bit
 * values carried through split attributes and doubles, malformed shows and bonus items that are
 * skipped while reading goes on, size values that read as zero, and refused documents and files.
 */
#include "libcontent/StoryProviderManifest.h"

#include "content/ShowCompare.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZORBEL;
using test::TempDir;

namespace
{
glintway_show makeShow(u64 id, const char* name)
{
    glintway_show show;
    show.id = ShowId(id);
    show.name = name;
    show.version = "1.2.0";
    show.date = 1700000000.25;
    // The high word, 5, is written as flags-hi and the low word, 3, as flags-low, as the first
    // test's expected text shows.
    show.flags = 5ull << 32 | 3u;
    show.price = 1.99;
    show.size = 123456789;
    show.downloadSize = 98765;
    // In the written element these fields appear, in order, as the accent, credits, highlight,
    // primary and text colours.
    show.style = ui_style{0xFF0000FFu, 2, 3, 4, 0xFFFFFFFFu};
    show.packages.pushBack(Uri("https://cdn.example/pkg.zip"));
    show.poster = Uri("https://cdn.example/poster.png");
    return show;
}

class StoryProviderManifestTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    String path() const { return String(m_dir.file("story-provider-manifest.xml").c_str()); }
    std::string text() const { return TempDir::read(path().c_str()); }

    // The write is checked with EXPECT, so the read is still tried and its result returned even
    // when the write fails.
    bool roundTrip(const TArray<glintway_show>& shows, Version& version, TArray<glintway_show>& read) const
    {
        EXPECT_TRUE(StoryProviderManifest::write(path(), Version(String("2.3.4")), shows));
        return StoryProviderManifest::read(path(), version, read);
    }

    TempDir m_dir;
};

TEST_F(StoryProviderManifestTest, WritesTheDocumentAndReadsItBack)
{
    TArray<glintway_show> shows;
    glintway_show forest = makeShow(42, "forest");
    forest.resumeBanner = Uri("https://cdn.example/banner.png");
    forest.strings = Uri("https://cdn.example/strings.txt");
    forest.bonusItems.pushBack(
        bonus_item{bonus_item::KIND_IMAGE, Uri("https://b/p1"), Uri("https://b/i1"), String("1")});
    // Kind 3 is neither image nor video, so it is left out of the written document.
    forest.bonusItems.pushBack(bonus_item{3, Uri("https://b/p3"), Uri("https://b/m3"), String("3")});
    forest.bonusItems.pushBack(
        bonus_item{bonus_item::KIND_VIDEO, Uri("https://b/p2"), Uri("https://b/v2"), String("2")});
    shows.pushBack(forest);
    // A name with & and < checks that attribute text is escaped and reads back unchanged.
    shows.pushBack(makeShow(7, "sea & <sky>"));

    ASSERT_TRUE(StoryProviderManifest::write(path(), Version(String("2.3.4")), shows));
    const std::string document = text();
    // rfind from 0 is a prefix test, and the expected prefix covers only the first show.
    EXPECT_EQ(
        document.rfind("<provider-manifest version=\"1.0\">\n"
                       "    <story-provider version=\"2.3.4\" size=\"2\">\n"
                       "        <show id=\"42\" name=\"forest\" version=\"1.2.0\" date=\"1700000000.25\" "
                       "price=\"1.99\" size=\"123456789\" download-size=\"98765\" flags-low=\"3\" "
                       "flags-hi=\"5\">\n"
                       "            <ui-style accent-color=\"4278190335\" credits-color=\"2\" "
                       "highlight-color=\"3\" primary-color=\"4\" text-color=\"4294967295\"/>\n"
                       "            <uri type=\"package\">https://cdn.example/pkg.zip</uri>\n"
                       "            <uri type=\"poster\">https://cdn.example/poster.png</uri>\n"
                       "            <uri type=\"resume-banner\">https://cdn.example/banner.png</uri>\n"
                       "            <uri type=\"strings\">https://cdn.example/strings.txt</uri>\n"
                       "            <bonus-item version=\"1\">\n"
                       "                <uri type=\"preview\">https://b/p1</uri>\n"
                       "                <uri type=\"image\">https://b/i1</uri>\n"
                       "            </bonus-item>\n"
                       "            <bonus-item version=\"2\">\n"
                       "                <uri type=\"preview\">https://b/p2</uri>\n"
                       "                <uri type=\"video\">https://b/v2</uri>\n"
                       "            </bonus-item>\n"
                       "        </show>\n",
                       0),
        0u)
        << document;
    // The kind-3 bonus item is not written; the second show has no banner or strings elements.
    EXPECT_EQ(document.find("https://b/p3"), std::string::npos);
    // The search starts at the second show, so the first show's banner does not count.
    EXPECT_EQ(document.find("resume-banner", document.find("id=\"7\"")), std::string::npos);

    Version version;
    TArray<glintway_show> read;
    ASSERT_TRUE(StoryProviderManifest::read(path(), version, read));
    EXPECT_STREQ(version.str().c_str(), "2.3.4");
    ASSERT_EQ(read.count(), 2u);
    // Index 1 is the kind-3 item, which was never written, so it is taken out of the expected
    // show.
    shows[0].bonusItems.remove(1);
    EXPECT_TRUE(test::sameShow(read[0], shows[0]));
    EXPECT_TRUE(test::sameShow(read[1], shows[1]));
    EXPECT_FALSE(read[1].resumeBanner.isValid());
    EXPECT_FALSE(read[1].strings.isValid());
}

TEST_F(StoryProviderManifestTest, WideValuesSurviveTheSplitAttributesAndDoubles)
{
    const struct
    {
        u64 id;
        u64 size;
    } rows[] = {
        {(1ull << 32) + 5, 1ull << 53},
        {~0ull, (1ull << 53) - 1},
        {0xFFFFFFFFull, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.id);
        TArray<glintway_show> shows;
        glintway_show show = makeShow(row.id, "wide");
        show.size = row.size;
        show.downloadSize = row.size;
        // All 64 bits set, so both flag halves must survive.
        show.flags = ~0ull;
        shows.pushBack(show);
        Version version;
        TArray<glintway_show> read;
        ASSERT_TRUE(roundTrip(shows, version, read));
        ASSERT_EQ(read.count(), 1u);
        EXPECT_EQ(read[0].id.value, row.id);
        EXPECT_EQ(read[0].size, row.size);
        EXPECT_EQ(read[0].downloadSize, row.size);
        EXPECT_EQ(read[0].flags, ~0ull);
    }
    // Without an id above 32 bits there is no "id-hi".
    EXPECT_EQ(text().find("id-hi"), std::string::npos);
}

TEST_F(StoryProviderManifestTest, AnUnknownRequiredVersionIsWrittenAsZeros)
{
    ASSERT_TRUE(StoryProviderManifest::write(path(), Version(), TArray<glintway_show>()));
    EXPECT_NE(text().find("<story-provider version=\"0.0.0\" size=\"0\"/>"), std::string::npos);
    // Prefilled with 9.9.9 to show that the read overwrites it.
    Version version(9, 9, 9, String());
    TArray<glintway_show> read;
    EXPECT_TRUE(StoryProviderManifest::read(path(), version, read));
    EXPECT_TRUE(version.isValid());
    EXPECT_STREQ(version.str().c_str(), "0.0.0");
}

TEST_F(StoryProviderManifestTest, AnInvalidPackageUriNoLongerHidesTheShowsAfterIt)
{
    TArray<glintway_show> shows;
    glintway_show broken = makeShow(1, "broken");
    // An invalid URI is put in front of the valid package.
    broken.packages.insertBefore(Uri(), 0);
    // A bonus item with no preview URI.
    broken.bonusItems.pushBack(bonus_item{bonus_item::KIND_IMAGE, Uri(), Uri("https://b/i"), String("1")});
    shows.pushBack(makeShow(0, "first"));
    shows.pushBack(broken);
    shows.pushBack(makeShow(2, "after"));
    ASSERT_TRUE(StoryProviderManifest::write(path(), Version(String("1.0.0")), shows));
    // The invalid package URI is left out, not written as an empty element.
    EXPECT_EQ(text().find("<uri/>"), std::string::npos);

    // The bonus item without a preview could not be read back whole, so it is not written either.
    EXPECT_EQ(text().find("https://b/i"), std::string::npos);

    Version version;
    TArray<glintway_show> read;
    EXPECT_TRUE(StoryProviderManifest::read(path(), version, read));
    // The shows after the broken one are still read, and it keeps only its valid package.
    ASSERT_EQ(read.count(), 3u);
    EXPECT_STREQ(read[1].name.c_str(), "broken");
    ASSERT_EQ(read[1].packages.count(), 1u);
    EXPECT_STREQ(read[1].packages[0].text(), "https://cdn.example/pkg.zip");
    EXPECT_EQ(read[1].bonusItems.count(), 0u);
    EXPECT_STREQ(read[2].name.c_str(), "after");
}

TEST_F(StoryProviderManifestTest, ReadingGoesOnPastShowsThatFail)
{
    const struct
    {
        const char* label;
        const char* shows;
        bool whole;
        // whole is the expected return value of read.
        const char* names; // the shows appended, in order
    } rows[] = {
        {"only the low flag", "<show id=\"1\" name=\"a\" flags-low=\"3\"/>", true, "a"},
        {"no id", "<show name=\"a\"/><show id=\"2\" name=\"b\"/>", false, "b"},
        {"no name", "<show id=\"1\"/><show id=\"2\" name=\"b\"/>", false, "b"},
        {"bad id-hi", "<show id=\"1\" id-hi=\"x\" name=\"a\"/><show id=\"2\" name=\"b\"/>", false, "b"},
        {"typeless uri", "<show id=\"1\" name=\"a\"><uri>https://x/y</uri></show><show id=\"2\" name=\"b\"/>",
         false, "ab"},
        {"half a bonus item",
         "<show id=\"1\" name=\"a\"><bonus-item><uri type=\"preview\">https://p</uri></bonus-item></show>",
         false, "a"},
        {"other elements ignored", "<show id=\"1\" name=\"a\"><other/><uri type=\"other\">x:y</uri></show>",
         true, "a"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        TempDir::write(path().c_str(), std::string("<provider-manifest><story-provider version=\"1.0.0\">") +
                                           row.shows + "</story-provider></provider-manifest>");
        Version version;
        TArray<glintway_show> read;
        EXPECT_EQ(StoryProviderManifest::read(path(), version, read), row.whole);
        std::string names;
        for (const glintway_show& show : read)
            names += show.name.c_str();
        EXPECT_EQ(names, row.names);
        if (std::string(row.label) == "only the low flag")
        {
            EXPECT_EQ(read[0].flags, 0u);
        }
    }
}

TEST_F(StoryProviderManifestTest, SizesThatAreNoByteCountReadAsZero)
{
    // A negative number, nan, a value too big for 64 bits written two ways, and negative zero.
    const char* values[] = {"-5", "nan", "1e30", "18446744073709551616", "-0"};
    for (const char* value : values)
    {
        SCOPED_TRACE(value);
        TempDir::write(path().c_str(), std::string("<m><story-provider><show id=\"1\" name=\"a\" size=\"") +
                                           value + "\" download-size=\"" + value +
                                           "\"/></story-provider></m>");
        Version version;
        TArray<glintway_show> read;
        // A bad size does not fail the read; the value just becomes zero.
        EXPECT_TRUE(StoryProviderManifest::read(path(), version, read));
        ASSERT_EQ(read.count(), 1u);
        EXPECT_EQ(read[0].size, 0u);
        EXPECT_EQ(read[0].downloadSize, 0u);
    }
}

TEST_F(StoryProviderManifestTest, BadDocumentsAndOversizedFilesAreRefused)
{
    // Empty text, a root without story-provider, one with only another child, and text that is not
    // XML.
    const char* documents[] = {"", "<m/>", "<m><shows/></m>", "not xml"};
    for (const char* document : documents)
    {
        SCOPED_TRACE(document);
        TempDir::write(path().c_str(), document);
        Version version;
        TArray<glintway_show> read;
        EXPECT_FALSE(StoryProviderManifest::read(path(), version, read));
        EXPECT_EQ(read.count(), 0u);
    }

    // A readable manifest padded past 16 MiB by a comment: refused before it is loaded.
    const std::string show = "<story-provider version=\"1.0.0\"><show id=\"1\" name=\"a\"/></story-provider>";
    // The 17 MiB comment is refused and the 1 MiB one below is accepted, so the limit lies between
    // them.
    TempDir::write(path().c_str(), "<m>" + show + "<!--" + std::string(17u << 20, 'x') + "--></m>");
    Version version;
    TArray<glintway_show> read;
    EXPECT_FALSE(StoryProviderManifest::read(path(), version, read));
    EXPECT_EQ(read.count(), 0u);
    TempDir::write(path().c_str(), "<m>" + show + "<!--" + std::string(1u << 20, 'x') + "--></m>");
    EXPECT_TRUE(StoryProviderManifest::read(path(), version, read));
    EXPECT_EQ(read.count(), 1u);

    // A missing file fails to read, and writing into a directory that does not exist fails.
    EXPECT_FALSE(StoryProviderManifest::read(String(m_dir.file("missing.xml").c_str()), version, read));
    EXPECT_FALSE(StoryProviderManifest::write(String(m_dir.file("no/such/dir.xml").c_str()), version,
                                              TArray<glintway_show>()));
}
} // namespace
