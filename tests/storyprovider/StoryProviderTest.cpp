// The story provider against the catalogue server on 127.0.0.1: the stored catalogue published at
// start, the required version and the inventory merged on "provider", the manifest rewritten only
// after a good inventory, and requests routed to their story.

#include "libcontent/StoryProviderManifest.h"
#include "storyprovider/StoryProviderTestSupport.h"

#include <filesystem>

using namespace ZORBEL;
using namespace ZORBEL::test;
using namespace std::chrono_literals;

namespace
{
using StoryProviderTest = CatalogueFixture;

// Keeps, in order, the events that begin with the prefix; rfind from position 0 only matches at
// the start. For example, "version" keeps "version 2.3.0" but drops "added 1".
std::vector<std::string> withPrefix(const std::vector<std::string>& events, const std::string& prefix)
{
    std::vector<std::string> kept;
    for (const std::string& event : events)
        if (event.rfind(prefix, 0) == 0)
            kept.push_back(event);
    return kept;
}

// Copies the listed shows into a TArray in the same order, as the manifest writer takes them.
TArray<glintway_show> showsOf(std::initializer_list<glintway_show> list)
{
    TArray<glintway_show> shows;
    for (const glintway_show& show : list)
        shows.pushBack(show);
    return shows;
}

// A show as a stored manifest holds it: only id, name and version 0.9.0 are set.
glintway_show storedShow(unsigned long long id, const char* name)
{
    glintway_show show;
    show.id = ShowId(id);
    show.name = name;
    show.version = "0.9.0";
    return show;
}

} // namespace

TEST_F(StoryProviderTest, TheStoredCatalogueComesFirstAndALateListenerHearsTheVersionOnlyOnceAnswered)
{
    // The manifest is written before the provider starts, listing show 7 then show 1 under version
    // 0.0.1. Show 1 is also served, so answering adds only show 2.
    ASSERT_TRUE(StoryProviderManifest::write(String(manifestPath().c_str()), Version(String("0.0.1")),
                                             showsOf({storedShow(7, "stored"), storedShow(1, "demo")})));
    // The served catalogue lists shows 1 and 2 and requires app version 2.3.0.
    serve(Json::array({catalogueShow(1, "demo", "1.0.0", "demo.png"), catalogueShow(2, "other", "1.0.0")}),
          "2.3.0");
    StoryProvider provider(root.c_str(), certificate());

    // Before the backend answered: the stored stories, no version (the manifest's is not used).
    ProviderEvents early;
    provider.addListener(&early);
    // An onProvider call with an empty task is used throughout to let the provider's queued work
    // finish before the recorded events are read.
    ASSERT_TRUE(onProvider(provider, [] {}));
    EXPECT_EQ(early.texts(), (std::vector<std::string>{"added 7", "added 1"}));

    // answered waits until the backend's answers have been merged.
    ASSERT_TRUE(answered(provider));
    EXPECT_EQ(withPrefix(early.texts(), "version"), std::vector<std::string>{"version 2.3.0"});
    // Show 1 was already known from the manifest, so the inventory adds only show 2, and the early
    // listener hears three additions in all.
    EXPECT_EQ(withPrefix(early.texts(), "added"),
              (std::vector<std::string>{"added 7", "added 1", "added 2"}));

    // Afterwards: the version first, then every story in the order added.
    ProviderEvents late;
    provider.addListener(&late);
    ASSERT_TRUE(onProvider(provider, [] {}));
    // A listener added after the answers gets a replay: the version, then each story in the order
    // it was added.
    EXPECT_EQ(late.texts(), (std::vector<std::string>{"version 2.3.0", "added 7", "added 1", "added 2"}));
    // A listener added twice is registered once but hears the replay again.
    provider.addListener(&late);
    ASSERT_TRUE(onProvider(provider, [] {}));
    EXPECT_EQ(late.count("added 7"), 2u);
    // The count stays at two, early and late, because the second addListener did not register late
    // again.
    EXPECT_EQ(provider.ListenerHost<IProviderListener>::listeners()->count(), 2u);

    // The manifest holds the received inventory (reversed by the mapping). Its version is whatever
    // was known when the inventory was merged: the two answers may come in either order.
    Version version;
    TArray<glintway_show> shows;
    ASSERT_TRUE(StoryProviderManifest::read(String(manifestPath().c_str()), version, shows));
    ASSERT_EQ(shows.count(), 2u);
    // The catalogue was served as 1 then 2 and is stored as 2 then 1.
    EXPECT_EQ(shows[0].id.value, 2u);
    EXPECT_EQ(shows[1].id.value, 1u);
    EXPECT_EQ(provider.contentType(), hashstr("com.vexmoor.glintwaystories.provider.story"));

    provider.removeListener(&early);
    provider.removeListener(&late);
    // Listeners are removed and the queue drained while the provider still lives; each test ends
    // this way.
    ASSERT_TRUE(onProvider(provider, [] {}));
}

TEST_F(StoryProviderTest, AChangedPosterAloneGivesOneResourceUpdateAndAMissingShowKeepsItsStory)
{
    serve(Json::array(
        {catalogueShow(1, "demo", "1.0.0", "a.png"), catalogueShow(2, "gone", "1.0.0", "g.png")}));
    // A 2000-byte file named as show 2's poster, so that download can succeed.
    TempDir::write(dir.file("catalogue/files/g.png"), std::string(2000, 'g'));
    {
        // Show 2's poster is installed.
        StoryProvider first(root.c_str(), certificate());
        ASSERT_TRUE(answered(first));
        ContentIds ids;
        first.addListener(&ids);
        ContentEvents content;
        ASSERT_TRUE(onProvider(first, [] {}));
        // The inventory arrives reversed: show 2 first.
        first.addContentListener(ids.at(0), &content);
        // The poster lands in the store under the shared root, where the second provider finds it
        // after this one is destroyed.
        first.downloadContentResource(ids.at(0), ContentResource::TYPE_POSTER, 0, Uri());
        ASSERT_TRUE(content.waitFor("download 3"));
        first.removeContentListener(ids.at(0), &content);
        first.removeListener(&ids);
        ASSERT_TRUE(onProvider(first, [] {}));
    }
    // The next inventory has a new poster for show 1 and no show 2.
    serve(Json::array({catalogueShow(1, "demo", "1.0.0", "b.png")}));
    StoryProvider provider(root.c_str(), certificate());
    ProviderEvents events;
    provider.addListener(&events);
    ContentEvents content;
    ContentIds ids;
    provider.addListener(&ids);
    // At start the second provider has both stories, 2 and 1, from the manifest the first one
    // wrote.
    ASSERT_TRUE(onProvider(provider, [&] { EXPECT_EQ(provider.numStories(), 2u); }));
    // The stored order: the manifest holds the inventory reversed.
    ASSERT_EQ(events.texts(), (std::vector<std::string>{"added 2", "added 1"}));
    // The last id handed out belongs to show 1, the second in the stored order.
    const long demo = ids.last();
    provider.addContentListener(demo, &content);
    ASSERT_TRUE(onProvider(provider, [] {}));
    // Before any answer, show 1's stored resources are listed, types 1 and 2 at index 0, both
    // remote.
    EXPECT_EQ(content.texts(),
              (std::vector<std::string>{"metadata demo", "resource 1 0 remote", "resource 2 0 remote"}));
    content.clear();

    // Only the poster changed, from a.png to b.png, so the merge sends one update, for the type-2
    // resource; the unchanged one is not repeated.
    ASSERT_TRUE(answered(provider));
    EXPECT_EQ(content.texts(), std::vector<std::string>{"resource 2 0 remote"});
    // Show 2 left the inventory but keeps its story.
    ASSERT_TRUE(onProvider(provider,
                           [&]
                           {
                               EXPECT_EQ(provider.numStories(), 2u);
                               // findStory gives a non-negative index for a show it knows.
                               EXPECT_GE(provider.findStory(ShowId(2)), 0);
                               // The poster downloaded by the first provider stays in the store
                               // under show id "2".
                               EXPECT_TRUE(provider.store().has(String("2"), ContentResource::TYPE_POSTER));
                           }));
    EXPECT_EQ(events.count("removed"), 0u);
    provider.removeContentListener(demo, &content);
    provider.removeListener(&events);
    provider.removeListener(&ids);
    ASSERT_TRUE(onProvider(provider, [] {}));
}

TEST_F(StoryProviderTest, TheSameRequiredVersionTwiceNotifiesOnceAndANullContextDoesNothing)
{
    serve(Json::array(), "1.2.0");
    StoryProvider provider(root.c_str(), certificate());
    ProviderEvents events;
    provider.addListener(&events);
    ASSERT_TRUE(answered(provider));
    const endpoint_status ok;
    // The server already gave 1.2.0, so repeating it is not announced; 1.3.0 is announced once and
    // its repeat is dropped. Both callbacks with a null context leave no trace, so 9.9.9 is never
    // heard.
    StoryProvider::appVersionUpdateCB(String("1.2.0"), ok, &provider);
    StoryProvider::appVersionUpdateCB(String("1.3.0"), ok, &provider);
    StoryProvider::appVersionUpdateCB(String("1.3.0"), ok, &provider);
    StoryProvider::appVersionUpdateCB(String("9.9.9"), ok, nullptr);
    StoryProvider::showInventoryUpdateCB(TArray<glintway_show>(), ok, nullptr);
    ASSERT_TRUE(onProvider(provider, [] {}));
    EXPECT_EQ(events.texts(), (std::vector<std::string>{"version 1.2.0", "version 1.3.0"}));
    provider.removeListener(&events);
    ASSERT_TRUE(onProvider(provider, [] {}));
}

TEST_F(StoryProviderTest, BonusItemsOfAStoredShowGivePreviewThenMediaPerItem)
{
    glintway_show show = storedShow(5, "bonus");
    bonus_item image;
    image.kind = bonus_item::KIND_IMAGE;
    image.preview = Uri("https://127.0.0.1/p0.png");
    image.media = Uri("https://127.0.0.1/m0.png");
    image.version = "1";
    bonus_item video = image;
    video.kind = bonus_item::KIND_VIDEO;
    video.media = Uri("https://127.0.0.1/m1.mp4");
    show.bonusItems.pushBack(image);
    show.bonusItems.pushBack(video);
    // The manifest has an invalid default Version and an empty catalogue is served, so the only
    // story comes from the manifest.
    ASSERT_TRUE(StoryProviderManifest::write(String(manifestPath().c_str()), Version(), showsOf({show})));
    serve(Json::array());

    StoryProvider provider(root.c_str(), certificate());
    ContentIds first;
    provider.addListener(&first);
    ASSERT_TRUE(onProvider(provider, [] {}));
    ASSERT_NE(first.last(), 0);
    ContentEvents content;
    provider.addContentListener(first.last(), &content);
    ASSERT_TRUE(onProvider(provider, [] {}));
    // Each bonus item gives a preview and then its media, numbered by the item's index. The
    // preview type is 5 for both items, while the media type is 6 for the image and 7 for the
    // video.
    EXPECT_EQ(content.texts(),
              (std::vector<std::string>{"metadata bonus", "resource 5 0 remote", "resource 6 0 remote",
                                        "resource 5 1 remote", "resource 7 1 remote"}));

    // The table of the resource list: packages, poster, banner and strings in that order, each only
    // when its Uri is valid; unknown bonus kinds give nothing.
    glintway_show full = storedShow(9, "full");
    full.packages.pushBack(Uri("https://127.0.0.1/a.zip"));
    full.poster = Uri("https://127.0.0.1/p.png");
    full.strings = Uri("https://127.0.0.1/s.txt");
    bonus_item odd = image;
    odd.kind = 3;
    full.bonusItems.pushBack(odd);
    TArray<ContentResource> resources;
    StoryProvider::createResourceList(full, resources);
    ASSERT_EQ(resources.count(), 3u);
    EXPECT_EQ(resources[0].type(), ContentResource::TYPE_PACKAGE);
    EXPECT_EQ(resources[1].type(), ContentResource::TYPE_POSTER);
    EXPECT_EQ(resources[2].type(), ContentResource::TYPE_STRINGS);
    // Each resource takes the show's version and name.
    EXPECT_EQ(resources[0].version().str(), String("0.9.0"));
    EXPECT_EQ(resources[2].name(), String("full"));
    // With the first package invalid and a valid second one, no package resource is made, leaving
    // poster and strings.
    glintway_show invalidPackage = full;
    invalidPackage.packages[0] = Uri();
    invalidPackage.packages.pushBack(Uri("https://127.0.0.1/b.zip"));
    resources.clear();
    StoryProvider::createResourceList(invalidPackage, resources);
    EXPECT_EQ(resources.count(), 2u) << "only the first package counts";

    provider.removeContentListener(first.last(), &content);
    provider.removeListener(&first);
    ASSERT_TRUE(onProvider(provider, [] {}));
}

TEST_F(StoryProviderTest, AFailedOrHtmlInventoryGivesOnErrorAndLeavesTheManifestByteForByte)
{
    serve(Json::array({catalogueShow(1, "demo", "1.0.0")}));
    {
        // A first provider with a good answer writes the manifest that every failing case below
        // must leave unchanged.
        StoryProvider first(root.c_str(), certificate());
        ASSERT_TRUE(answered(first));
    }
    const std::string before = TempDir::read(manifestPath());
    ASSERT_FALSE(before.empty());

    // Each row is one fault of the catalogue endpoint: a server error, an HTML page sent with 200,
    // and JSON whose result is null.
    struct Row
    {
        const char* what;
        catalogue::FaultRule rule;
    };
    catalogue::FaultRule failure;
    failure.status = 500;
    failure.body = "broken";
    catalogue::FaultRule html;
    html.status = 200;
    html.body = "<html><body>sign in first</body></html>";
    html.contentType = "text/html";
    catalogue::FaultRule noResult;
    noResult.status = 200;
    noResult.body = R"({"jsonrpc":"2.0","id":"x","result":null})";
    noResult.contentType = "application/json";
    for (const Row& row : {Row{"HTTP 500", failure}, Row{"an HTML page with 200", html},
                           Row{"a reply without a result object", noResult}})
    {
        SCOPED_TRACE(row.what);
        // A successful merge of this catalogue would change show 1's version and add show 3, so an
        // unchanged manifest shows nothing was merged.
        serve(Json::array({catalogueShow(1, "demo", "2.0.0"), catalogueShow(3, "new", "1.0.0")}));
        server->setFaultRule("/api/rpc", row.rule);
        StoryProvider provider(root.c_str(), certificate());
        ProviderEvents events;
        provider.addListener(&events);
        ASSERT_TRUE(answered(provider));
        // The inventory request and the version request each fail with one error of code -1. Only
        // show 1, from the manifest, is added.
        EXPECT_EQ(events.count("error -1 Error retrieving show inventory from remote server"), 1u)
            << testing::PrintToString(events.texts());
        EXPECT_EQ(events.count("error -1 Error retrieving app version from remote server"), 1u);
        EXPECT_EQ(withPrefix(events.texts(), "added"), std::vector<std::string>{"added 1"});
        EXPECT_EQ(TempDir::read(manifestPath()), before);
        provider.removeListener(&events);
        ASSERT_TRUE(onProvider(provider, [] {}));
    }

    // A good but empty inventory is a catalogue without shows: the manifest is rewritten empty and
    // the stories stay.
    serve(Json::array());
    StoryProvider provider(root.c_str(), certificate());
    ASSERT_TRUE(answered(provider));
    Version version;
    TArray<glintway_show> shows;
    ASSERT_TRUE(StoryProviderManifest::read(String(manifestPath().c_str()), version, shows));
    EXPECT_EQ(shows.count(), 0u);
    // Show 1 stays as a story although the rewritten manifest lists no shows.
    ASSERT_TRUE(onProvider(provider, [&] { EXPECT_EQ(provider.numStories(), 1u); }));
}

TEST_F(StoryProviderTest, RequestsReachTheirStoryAndUnknownIdentifiersAreIgnored)
{
    serve(Json::array({catalogueShow(1, "demo", "1.0.0", "demo.png")}));
    // The poster is served; the package is not there, so its download fails.
    TempDir::write(dir.file("catalogue/files/demo.png"), std::string(3000, 'p'));
    StoryProvider provider(root.c_str(), certificate());
    ASSERT_TRUE(answered(provider));
    ContentIds first;
    provider.addListener(&first);
    ASSERT_TRUE(onProvider(provider, [] {}));
    ContentEvents content;
    provider.addContentListener(first.last(), &content);
    // Identifiers the provider never handed out: no call reaches anything, nothing breaks.
    for (long unknown : {0L, 1L, first.last() + 8, -first.last()})
    {
        provider.addContentListener(unknown, &content);
        provider.downloadContentResource(unknown, ContentResource::TYPE_POSTER, 0, Uri());
        provider.unloadContentResource(unknown, ContentResource::TYPE_POSTER, 0);
        provider.cancelDownloadContentResource(unknown, ContentResource::TYPE_POSTER, 0);
        provider.loadContentResource(unknown, ContentResource::TYPE_POSTER, 0, Uri("file:///nowhere"), Uri(),
                                     false);
    }
    ASSERT_TRUE(onProvider(provider, [] {}));
    content.clear();

    // Once the poster is downloaded, the type-2 resource turns local and the store holds it under
    // show id "1".
    provider.downloadContentResource(first.last(), ContentResource::TYPE_POSTER, 0, Uri());
    ASSERT_TRUE(content.waitFor("download 3"));
    ASSERT_TRUE(content.waitFor("resource 2 0 local"));
    ASSERT_TRUE(onProvider(provider, [&] { EXPECT_TRUE(provider.store().has(String("1"), 2)); }));
    content.clear();
    // The package is not served, so its download reports failure -1.
    provider.downloadContentResource(first.last(), ContentResource::TYPE_PACKAGE, 0, Uri());
    ASSERT_TRUE(content.waitFor("failed -1"));
    // Unloading the local poster turns it back to remote.
    provider.unloadContentResource(first.last(), ContentResource::TYPE_POSTER, 0);
    ASSERT_TRUE(content.waitFor("resource 2 0 remote"));

    provider.removeContentListener(first.last(), &content);
    provider.removeListener(&first);
    ASSERT_TRUE(onProvider(provider, [] {}));
}

TEST_F(StoryProviderTest, OnShutdownIsHeardOnTheDestroyingThreadAndStalePartsArePruned)
{
    serve(Json::array({catalogueShow(1, "demo", "1.0.0")}));
    // A part of a resource the catalogue no longer offers, and one of the package it offers.
    std::filesystem::create_directories(root + "/downloads");
    // A part file whose name matches no resource the catalogue now offers.
    TempDir::write(root + "/downloads/1-1-0-deadbeef.part", "old");
    ProviderEvents events;
    {
        StoryProvider provider(root.c_str(), certificate());
        ASSERT_TRUE(answered(provider));
        // Built with downloadName for show 1's package at the server's URL, so it matches a
        // resource still on offer.
        const String kept = ContentItem::downloadName(String("1"), ContentResource::TYPE_PACKAGE, 0,
                                                      Uri((server->url() + "/files/demo-1.0.0.zip").c_str()));
        TempDir::write(root + "/downloads/" + kept.c_str() + ".part", "kept");
        // An empty, successful inventory is fed in directly. The stories stay, so the offered
        // package's part survives pruning while the stale one is removed.
        StoryProvider::showInventoryUpdateCB(TArray<glintway_show>(), endpoint_status(), &provider);
        ASSERT_TRUE(onProvider(provider, [] {}));
        EXPECT_FALSE(std::filesystem::exists(root + "/downloads/1-1-0-deadbeef.part"));
        EXPECT_TRUE(std::filesystem::exists(root + "/downloads/" + kept.c_str() + ".part"));
        // The listener joins after pruning and its replay is cleared, so only the event at
        // destruction remains to be recorded.
        provider.addListener(&events);
        ASSERT_TRUE(onProvider(provider, [] {}));
        events.clear();
    }
    // Destroying the provider at the closing brace, on this thread, gives exactly one shutdown
    // event.
    EXPECT_EQ(events.texts(), std::vector<std::string>{"shutdown"});
}
