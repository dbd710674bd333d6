/*
 * Checks the story metadata table built from a bundle directory and a Strings table, the cache
 * that builds that table once, the screen-size key used for per-screen offsets, and the parser for
 * quoted key/value string files. The fixture bundle holds credits for two stories and one resume
 * image, and its strings define two keys. That lets the tests tell apart values read from files,
 * values from strings, and fallbacks. Strings::get returns the key itself when the key is missing,
 * and the tests rely on this to spot names that were not resolved.
 */
#include "shell/core/Bundle.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ZORBEL;
using ZORBEL::test::TempDir;

namespace
{
class MetaDataFixture : public ::testing::Test
{
protected:
    // Only some items get a credits file, and only one gets an image, so the tests can check both
    // found and missing resources.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        TempDir::write(m_dir.file("sablo_credits.txt"), "Sablo credits");
        TempDir::write(m_dir.file("briskel_credits.txt"), "Briskel credits");
        ASSERT_EQ(::mkdir(m_dir.file("images").c_str(), 0755), 0);
        TempDir::write(m_dir.file("images/resumeicon_briskel.png"), "png");
        ASSERT_TRUE(m_strings.parse("\"BRISKEL_NAME\" = \"Briskel\";\n\"SABLO_GENRE\" = \"Fable\";\n"));
    }

    TempDir m_dir;
    Strings m_strings;
};
} // namespace

TEST_F(MetaDataFixture, LookupComparesTheLowBitsOfTheId)
{
    MetaData table(Bundle(m_dir.path()), m_strings);
    // The table holds five items, and each item's contentId equals its index.
    ASSERT_EQ(table.metaData().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(table.metaData()[i]->contentId, i);

    // 4294967300 is 2^32 + 4, so a lookup that compares only the low 32 bits finds item 4.
    const auto item = table.getItemById(4294967300LL);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->contentId, 4);
    EXPECT_TRUE(item->premiumContent);
    EXPECT_EQ(item->name, "Briskel");
    // The fixture defines no director key, so the key comes back as the value.
    EXPECT_EQ(item->director, "BRISKEL_DIRECTOR"); // a missing key reads as itself
    EXPECT_EQ(item->credits, "Briskel credits");
    EXPECT_EQ(item->resumeBannerImagePath, m_dir.file("images/resumeicon_briskel.png"));
    EXPECT_EQ(item->offsets.at("5s"), -100.0f);
    EXPECT_EQ(item->offsets.at("6"), -115.0f);
    EXPECT_EQ(item->offsets.at("6plus"), -130.0f);

    // An id past the end, or a negative id, gives null.
    EXPECT_EQ(table.getItemById(5), nullptr);
    EXPECT_EQ(table.getItemById(-1), nullptr);
    for (int id = 0; id < 4; ++id)
        EXPECT_FALSE(table.getItemById(id)->premiumContent) << id;
}

TEST_F(MetaDataFixture, ItemsZeroAndThreeDifferOnlyInTheirIdAndItemTwoHasOneOffset)
{
    MetaData table(Bundle(m_dir.path()), m_strings);
    auto zero = table.getItemById(0);
    const auto three = table.getItemById(3);
    EXPECT_EQ(zero->backgroundColor, (Rgb{92, 107, 192}));
    EXPECT_EQ(zero->buttonColorPlay, (Rgb{240, 98, 146}));
    EXPECT_EQ(three->buttonColorStop, (Rgb{159, 168, 218}));
    EXPECT_EQ(three->progressBGColor, (Rgb{78, 92, 167}));
    EXPECT_EQ(zero->genre, "Fable");
    EXPECT_EQ(zero->credits, "Sablo credits");
    EXPECT_FALSE(zero->resumeBannerImagePath); // no image drawn for it in this bundle
    // Once the ids match, the name, offsets and credits of item zero equal those of item three.
    zero->contentId = 3;
    EXPECT_EQ(zero->name, three->name);
    EXPECT_EQ(zero->offsets, three->offsets);
    EXPECT_EQ(zero->credits, three->credits);

    // Item two has the same offset for every screen key.
    const auto two = table.getItemById(2);
    EXPECT_EQ(two->offsets.at("5s"), -5.0f);
    EXPECT_EQ(two->offsets.at("6"), -5.0f);
    EXPECT_EQ(two->offsets.at("6plus"), -5.0f);
    // The fixture has no credits file for item two, so its credits are empty.
    EXPECT_FALSE(two->credits); // no credits file
    EXPECT_EQ(table.getItemById(1)->backgroundColor, (Rgb{130, 119, 23}));
}

TEST_F(MetaDataFixture, TwoLookupsGiveDistinctEqualItemsAndTheCacheReadsFilesOnce)
{
    const Bundle bundle(m_dir.path());
    MetaDataCache cache(bundle, m_strings);
    const auto first = cache.getItemById(4);
    const auto second = cache.getItemById(4);
    // Each lookup yields a distinct object, with equal contents.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->credits, second->credits);
    // Once built, the table no longer reads the bundle.
    TempDir::write(m_dir.file("briskel_credits.txt"), "changed");
    EXPECT_EQ(cache.getItemById(4)->credits, "Briskel credits");
    EXPECT_EQ(MetaData(bundle, m_strings).getItemById(4)->credits, "changed");
}

TEST(ShellMetaData, OffsetKeyByScreenSize)
{
    // 414x736 and 375x667 each map to their own key. Any other size, the 768x1024 case included,
    // falls back to "5s".
    EXPECT_STREQ(offsetKeyForScreen(414, 736), "6plus");
    EXPECT_STREQ(offsetKeyForScreen(375, 667), "6");
    EXPECT_STREQ(offsetKeyForScreen(320, 568), "5s");
    EXPECT_STREQ(offsetKeyForScreen(768, 1024), "5s");
}

TEST(ShellStrings, ParsesKeyFilesAndReportsTheLineOfAFault)
{
    Strings strings;
    // Block and line comments are skipped, whitespace is allowed around "=" and before ";", and
    // escaped quotes and "\n" are decoded.
    ASSERT_TRUE(
        strings.parse("/* header\n comment */\n\"A\" = \"one\";\n// note\n\"B\"=\"two \\\"q\\\"\\n\" ;\n"));
    EXPECT_EQ(strings.get("A"), "one");
    EXPECT_EQ(strings.get("B"), "two \"q\"\n");
    EXPECT_EQ(strings.get("C"), "C");

    const struct
    {
        const char* text;
        int line;
    } faults[] = {
        {"\"A\" = \"one\"\n\"B\" = \"two\";", 2},
        {"\"A\" \"one\";", 1},
        {"\"A\" = \"one", 1},
        {"\n\n\"A\" = \"x\\q\";", 3},
        {"/* open", 1},
        {"\"\" = \"empty key\";", 1},
        {"\"A\" = \"two\nlines\";", 1},
    };
    for (const auto& fault : faults)
    {
        Strings bad;
        // Starting at zero shows that parse writes the line number on failure.
        int line = 0;
        EXPECT_FALSE(bad.parse(fault.text, &line)) << fault.text;
        EXPECT_EQ(line, fault.line) << fault.text;
    }
}

TEST(ShellStrings, TheEnglishFileHasTheKeysTheScreensUse)
{
    Strings strings;
    // Loads the real English strings from the resources and checks that a sample of keys resolve
    // to text rather than to the key itself.
    ASSERT_TRUE(strings.load(ZORBEL_SHELL_RESOURCES "/strings", "en"));
    for (const char* key : {"DOWNLOADING_CONTENT_LIST", "SABLO_NAME", "TOLVERIN_SUMMARY", "KESTRAMOND_GENRE",
                            "BRISKEL_LANGUAGE", "SABLO_RELEASEDATE"})
    {
        EXPECT_NE(strings.get(key), key) << key;
    }
}
