/*
 * Tests the catalogue's decision helpers and the StoryList container on stories and resources
 * built by the shared shell fixtures. gridMembership says how a reported resource changes the
 * grid, and resumeBannerAction says whether the resume banner shows, hides or stays.
 * localPosterPath tells which poster can be read from disk. StoryList keeps insertion order,
 * replaces an entry with the same handle where it stands, and looks stories up by object or by id.
 */
#include "shell/core/CatalogueRules.h"
#include "shell/core/StoryList.h"

#include "support/ShellStories.h"

#include <gtest/gtest.h>

using namespace ZORBEL;
using ZORBEL::test::shellResource;
using ZORBEL::test::shellStory;

// Only package resources move stories in or out of the grid: a local package is added unless
// already listed, and a non-local one is removed whether listed or not. A poster always updates,
// and other types change nothing.
TEST(ShellCatalogueRules, TheGridHoldsTheStoriesWhosePackageIsLocal)
{
    const struct
    {
        const char* what;
        ContentResource::EType type;
        bool local;
        bool listed;
        EGridMembership expected;
    } cases[] = {
        {"installed", ContentResource::TYPE_PACKAGE, true, false, GRID_MEMBERSHIP_ADD},
        {"installed, reported again", ContentResource::TYPE_PACKAGE, true, true, GRID_MEMBERSHIP_NOTHING},
        {"resumable (installed and played)", ContentResource::TYPE_PACKAGE, true, false, GRID_MEMBERSHIP_ADD},
        {"downloading (package not local yet)", ContentResource::TYPE_PACKAGE, false, false,
         GRID_MEMBERSHIP_REMOVE},
        {"removed after install", ContentResource::TYPE_PACKAGE, false, true, GRID_MEMBERSHIP_REMOVE},
        {"poster arrived", ContentResource::TYPE_POSTER, true, true, GRID_MEMBERSHIP_UPDATE_POSTER},
        {"poster of a story not installed", ContentResource::TYPE_POSTER, true, false,
         GRID_MEMBERSHIP_UPDATE_POSTER},
        {"resume banner", ContentResource::TYPE_RESUME_BANNER, true, false, GRID_MEMBERSHIP_NOTHING},
        {"strings", ContentResource::TYPE_STRINGS, false, true, GRID_MEMBERSHIP_NOTHING},
    };
    for (const auto& c : cases)
    {
        // Locality comes only from the path, which is non-empty for the local cases and empty
        // otherwise.
        const auto resource = shellResource(5, c.type, c.local ? "/tmp/5" : "");
        EXPECT_EQ(gridMembership(*resource, c.listed), c.expected) << c.what;
    }
}

TEST(ShellCatalogueRules, TheResumeBannerShowsForAResumableStoryWithItsPosterAtHand)
{
    const auto withPoster = shellStory(1, 3, STORY_STATE_RESUMABLE, "/tmp/poster.png");
    const auto withoutPoster = shellStory(2, 3, STORY_STATE_RESUMABLE);
    auto posterNotLocal = shellStory(3, 3, STORY_STATE_RESUMABLE);
    // The poster resource gets no path, so the story has a poster that is not local yet.
    posterNotLocal->setResource(shellResource(3, ContentResource::TYPE_POSTER));
    const auto closed = shellStory(4, 3, STORY_STATE_RESUME_DECLINED, "/tmp/poster.png");
    const auto installed = shellStory(5, 3, STORY_STATE_INSTALLED, "/tmp/poster.png");
    const struct
    {
        const char* what;
        const Story* story;
        bool displayItem;
        EResumeBanner expected;
    } cases[] = {
        {"no last story, or the last story removed", nullptr, true, RESUME_BANNER_HIDE},
        {"state 8 with a local poster", withPoster.get(), true, RESUME_BANNER_SHOW},
        {"state 8 without display data", withPoster.get(), false, RESUME_BANNER_KEEP},
        {"state 8 without a poster", withoutPoster.get(), true, RESUME_BANNER_KEEP},
        {"state 8, poster still downloading", posterNotLocal.get(), true, RESUME_BANNER_KEEP},
        {"state 7 after close", closed.get(), true, RESUME_BANNER_HIDE},
        {"installed, never played", installed.get(), true, RESUME_BANNER_HIDE},
    };
    for (const auto& c : cases)
    {
        // SHOW needs a resumable story, a local poster and display data together. Missing any of
        // these keeps the banner as it is, while no story, a declined resume or an installed story
        // hides it.
        EXPECT_EQ(resumeBannerAction(c.story, c.displayItem), c.expected) << c.what;
    }
}

TEST(ShellCatalogueRules, OnlyALocalFilePosterHasAPath)
{
    EXPECT_EQ(localPosterPath(*shellStory(1, 1, 0, "/data/posters/a.png")), "/data/posters/a.png");
    EXPECT_FALSE(localPosterPath(*shellStory(1, 1)));
    auto remote = shellStory(2, 2);
    remote->setResource(shellResource(2, ContentResource::TYPE_POSTER));
    EXPECT_FALSE(localPosterPath(*remote));
    // The package's file is not the poster.
    auto package = shellStory(3, 3);
    package->setResource(shellResource(3, ContentResource::TYPE_PACKAGE, "/data/1-3"));
    EXPECT_FALSE(localPosterPath(*package));
}

TEST(ShellStoryList, KeepsInsertionOrderAndListsAHandleOnce)
{
    StoryList list;
    // An empty list treats any id as new.
    EXPECT_TRUE(list.isNewContent(*shellStory(1, 10)));
    const auto a = shellStory(1, 10);
    const auto b = shellStory(2, 20);
    const auto c = shellStory(3, 30);
    EXPECT_EQ(list.add(b), StoryList::ADD_APPENDED);
    EXPECT_EQ(list.add(a), StoryList::ADD_APPENDED);
    EXPECT_EQ(list.add(c), StoryList::ADD_APPENDED);
    EXPECT_EQ(list.add(nullptr), StoryList::ADD_REFUSED);
    // The same show announced again replaces its entry where it stands.
    const auto again = shellStory(1, 10, STORY_STATE_INSTALLED);
    // Handle 1 is already listed, so the new object takes the old one's place at index 1 and the
    // size stays 3.
    EXPECT_EQ(list.add(again), StoryList::ADD_REPLACED);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(0), b);
    EXPECT_EQ(list.at(1), again);
    EXPECT_EQ(list.at(2), c);
    EXPECT_EQ(list.at(3), nullptr);

    // isNewContent compares ids, the second shellStory argument: 20 is listed, 21 is not.
    EXPECT_FALSE(list.isNewContent(*shellStory(99, 20)));
    EXPECT_TRUE(list.isNewContent(*shellStory(99, 21)));
    EXPECT_EQ(list.getStoryIndex(c.get()), 2);
    // Lookups go by object address, so the replaced object a is not found and has no neighbours.
    EXPECT_EQ(list.getStoryIndex(a.get()), StoryList::NOT_FOUND); // replaced: matched by object
    EXPECT_EQ(list.getNextStory(b.get()), again);
    EXPECT_EQ(list.getPreviousStory(c.get()), again);
    EXPECT_EQ(list.getPreviousStory(b.get()), nullptr);
    EXPECT_EQ(list.getNextStory(c.get()), nullptr);
    EXPECT_EQ(list.getNextStory(a.get()), nullptr);
    EXPECT_EQ(list.getPreviousStory(a.get()), nullptr);
}

TEST(ShellStoryList, RemovesByObjectAndByTheFirstMatchingId)
{
    StoryList list;
    const auto a = shellStory(1, 7);
    const auto b = shellStory(2, 7); // two shows can share an id until their resources arrive
    const auto c = shellStory(3, 8);
    list.add(a);
    list.add(b);
    list.add(c);
    EXPECT_EQ(list.removeById(42), nullptr);
    EXPECT_EQ(list.size(), 3u);
    // Both a and b carry id 7, and the first in list order, a, is removed and returned.
    EXPECT_EQ(list.removeById(7), a);
    EXPECT_EQ(list.at(0), b);
    // remove reports whether the object was present, and a is already gone.
    EXPECT_FALSE(list.remove(a.get()));
    EXPECT_TRUE(list.remove(c.get()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(0), b);
}
