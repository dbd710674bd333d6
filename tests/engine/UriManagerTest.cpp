/*
 * Tests UriManager's cache: a URI's scheme becomes the top directory of its path, each whole text
 * is cached once, and URIs whose path would leave that directory still get an entry, with an empty
 * path.
 */
#include "core/Uri.h"
#include "engine/UriManager.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace ZORBEL;

namespace
{
TEST(UriManager, ResolvesTheSchemeAsThePackageDirectory)
{
    struct Case
    {
        const char* uri;
        const char* path;
    };
    // Dots that form no whole '..' segment, as in 'a..b' and '...', are kept; '#part' is cut from
    // the path; an empty rest gives the directory with its slash.
    const Case cases[] = {
        {"common:fonts/a.fnt", "common/fonts/a.fnt"},
        {"common:scripts/zorbel/zorbel.lua", "common/scripts/zorbel/zorbel.lua"},
        {"pkg:a.bin#part", "pkg/a.bin"},
        {"pkg:", "pkg/"},
        {"story:./x.lua", "story/./x.lua"},
        {"story:a..b/...", "story/a..b/..."},
    };
    UriManager manager;
    for (const Case& c : cases)
    {
        const UriManager::UriInfo* info = manager.addUriToCache(Uri(c.uri));
        ASSERT_NE(info, nullptr) << c.uri;
        EXPECT_STREQ(info->path.c_str(), c.path);
        EXPECT_STREQ(info->uri.text(), c.uri);
    }
}

TEST(UriManager, CachesEachWholeTextOnce)
{
    UriManager manager;
    const UriManager::UriInfo* first = manager.addUriToCache(Uri("common:fonts/a.fnt"));
    // The same text returns the same entry pointer.
    EXPECT_EQ(manager.addUriToCache(Uri("common:fonts/a.fnt")), first);

    // The fragment belongs to the text, not to the path.
    const UriManager::UriInfo* whole = manager.addUriToCache(Uri("pkg:a.bin"));
    const UriManager::UriInfo* part = manager.addUriToCache(Uri("pkg:a.bin#part"));
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_NE(whole, part);
    // Different texts with the same path give separate entries sharing that path.
    EXPECT_EQ(whole->path, part->path);
    EXPECT_EQ(manager.getCount(), 3u);

    // clear empties the cache; the next add creates a new entry.
    manager.clear();
    EXPECT_EQ(manager.getCount(), 0u);
    ASSERT_NE(manager.addUriToCache(Uri("pkg:a.bin")), nullptr);
    EXPECT_EQ(manager.getCount(), 1u);
}

TEST(UriManager, UrisThatLeaveTheirPackageResolveToNoPath)
{
    // Refused: '..' reaching above the package, absolute and authority paths, schemes that are
    // dots or hold a slash, an empty scheme, no colon and the empty string.
    const char* refused[] = {
        "pkg:../secret",   "pkg:a/../../secret",
        "pkg:a/..",        "pkg:..",
        "pkg:/etc/passwd", "pkg://host/x",
        "..:etc/passwd",   ".:x",
        "a/b:c",           ":x",
        "no-scheme",       "",
    };
    UriManager manager;
    for (const char* text : refused)
    {
        // Callers read the entry's path unchecked: a refused URI has an entry, with no path.
        const UriManager::UriInfo* info = manager.addUriToCache(Uri(text));
        ASSERT_NE(info, nullptr) << text;
        EXPECT_STREQ(info->path.c_str(), "") << text;
        EXPECT_STREQ(info->uri.text(), text);
        EXPECT_EQ(manager.addUriToCache(Uri(text)), info) << text;
    }
    // Each of the twelve refused texts has its own entry.
    EXPECT_EQ(manager.getCount(), static_cast<u32>(std::size(refused)));
}
} // namespace
