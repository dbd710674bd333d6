// The resource manager: one handle per resolved URI, package resolution, prefetching on the
// "load" thread, groups and garbage collection.
#include "core/NetworkFileSystem.h"
#include "resources/ResourceTestSupport.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
using ResourceManagerTest = ResourceFixture;

TEST_F(ResourceManagerTest, MakeSharesOneResourcePerUriAndNeverLoads)
{
    start();
    ResourceHandle first = make("pkg:a.txt");
    ResourceHandle second = make("pkg:a.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.peek(), second.peek());
    // Three references: the two handles and the manager's own table entry.
    EXPECT_EQ(first.getReferenceCount(), 3u);
    // The handle's id is the hash of its URI, and the fixture's make without a class uses
    // countingType.
    EXPECT_EQ(first.getId(), Uri("pkg:a.txt").hash());
    EXPECT_EQ(first.getType(), countingType());
    EXPECT_EQ(first.peek()->getStatus(), Resource::STATUS_UNLOADED);
    // make only registers the resource; no load runs until one is asked for.
    EXPECT_EQ(calls().loads, 0);
    // The stored entry wins even when asked for another class.
    EXPECT_EQ(m_manager->make(Uri("pkg:a.txt"), hashstr("TextureResource")).peek(), first.peek());
    EXPECT_EQ(m_manager->getResourceCount(), 1u);
}

TEST_F(ResourceManagerTest, RequestsThatGiveNoHandleAddNothing)
{
    start();
    // An unknown class hash gives an empty handle, as does an empty URI, and neither leaves an
    // entry in the table.
    EXPECT_FALSE(make("pkg:a.txt", hashstr("NoSuchResource")));
    EXPECT_FALSE(m_manager->make(Uri(), countingType()));
    EXPECT_EQ(m_manager->getResourceCount(), 0u);
    // No pkg/a.txt was written, so exists finds nothing.
    EXPECT_FALSE(m_manager->exists(Uri("pkg:a.txt")));
}

TEST_F(ResourceManagerTest, PackagesResolveToTheFirstOneHoldingTheFile)
{
    writeFile("story/models/a.model", "a");
    writeFile("extra/models/a.model", "a");
    writeFile("extra/models/b.model", "b");
    writeFile("common/x.txt", "x");
    start();
    struct Case
    {
        const char* uri;
        const char* resolved;
    };
    // With no search packages, a wildcard URI comes back as it was given.
    const Case withoutPackages[] = {{"*:models/a.model", "*:models/a.model"}};
    for (const Case& c : withoutPackages)
        EXPECT_STREQ(m_manager->resolvePackage(Uri(c.uri)).text(), c.resolved);

    m_manager->addSearchPackage(String("story"));
    m_manager->addSearchPackage(String("extra"));
    // The second "story" and the empty name are not added, so two packages remain, searched in the
    // order they were added.
    m_manager->addSearchPackage(String("story"));
    m_manager->addSearchPackage(String(""));
    EXPECT_EQ(m_manager->getSearchPackageCount(), 2u);
    const Case cases[] = {
        {"*:models/a.model", "story:models/a.model"}, // both hold it: the first added wins
        {"*:models/b.model", "extra:models/b.model"},
        {"*:models/c.model", "*:models/c.model"}, // nowhere: the URI itself
        {"common:x.txt", "common:x.txt"},         // a named package is not searched
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uri);
        EXPECT_STREQ(m_manager->resolvePackage(Uri(c.uri)).text(), c.resolved);
    }

    // make resolves the wildcard before storing, so the handle's id and URI are those of the
    // resolved package, and the loader receives the package name as a directory prefix.
    ResourceHandle handle = make("*:models/a.model");
    EXPECT_EQ(handle.getId(), Uri("story:models/a.model").hash());
    EXPECT_STREQ(handle.getUri().text(), "story:models/a.model");
    ASSERT_NE(handle.getResource(), nullptr);
    EXPECT_EQ(calls().lastPath, "story/models/a.model");
}

TEST_F(ResourceManagerTest, BeforeStartUpNothingExistsAndUrisStayAsGiven)
{
    writeFile("story/a.txt", "a");
    m_manager->addSearchPackage(String("story"));
    // Before start-up exists finds nothing and the wildcard stays unresolved, even with the file
    // and the package in place.
    EXPECT_FALSE(m_manager->exists(Uri("story:a.txt")));
    EXPECT_STREQ(m_manager->resolvePackage(Uri("*:a.txt")).text(), "*:a.txt");
    start();
    EXPECT_TRUE(m_manager->exists(Uri("story:a.txt")));
    // A path that climbs out of its package is reported as absent.
    EXPECT_FALSE(m_manager->exists(Uri("story:../a.txt")));
    EXPECT_STREQ(m_manager->resolvePackage(Uri("*:a.txt")).text(), "story:a.txt");
}

TEST_F(ResourceManagerTest, PrefetchLoadsOnTheLoadThreadAndSkipsResourcesNotUnloaded)
{
    writeFile("pkg/a.txt", "a");
    writeFile("pkg/bad.txt", "fail");
    ResourceHandle early = make("pkg:a.txt");
    m_manager->prefetch(early, 0);
    EXPECT_EQ(early.peek()->getStatus(), Resource::STATUS_UNLOADED) << "nothing is queued before start-up";

    start();
    ResourceHandle bad = make("pkg:bad.txt");
    m_manager->prefetch(early, 0);
    m_manager->prefetch(bad, 0);
    // Right after prefetch the status is no longer unloaded; it may be prefetching or already
    // loaded, since the load thread runs alongside.
    EXPECT_NE(early.peek()->getStatus(), Resource::STATUS_UNLOADED);
    ASSERT_TRUE(m_manager->flushPendingResources());
    EXPECT_EQ(early.peek()->getStatus(), Resource::STATUS_LOADED);
    EXPECT_EQ(bad.peek()->getStatus(), Resource::STATUS_FAILED);
    // One onLoad each for the good and the bad file.
    EXPECT_EQ(calls().loads, 2);

    // Loaded and failed resources are not queued again; a failed one stays null.
    m_manager->prefetch(early, 0);
    m_manager->prefetch(bad, 0);
    // Neither request was queued, so nothing is pending.
    EXPECT_EQ(m_manager->getPendingResourceCount(), 0u);
    ASSERT_TRUE(m_manager->flushPendingResources());
    EXPECT_EQ(bad.getResource(), nullptr);
    EXPECT_EQ(calls().loads, 2);
}

TEST_F(ResourceManagerTest, GarbageCollectionFreesWhatOnlyTheTableHolds)
{
    writeFile("pkg/a.txt", "a");
    start();
    // kept is never loaded; only its handle keeps it through collection.
    ResourceHandle kept = make("pkg:kept.txt");
    {
        ResourceHandle dropped = make("pkg:a.txt");
        ASSERT_NE(dropped.getResource(), nullptr);
        // While dropped lives, its handle holds a reference beyond the table's, so nothing is
        // freed.
        EXPECT_EQ(m_manager->garbageCollect(), 0u);
    }
    // Once the handle is gone only the table holds a.txt, so one resource is unloaded and
    // destroyed; a second pass then finds nothing more.
    EXPECT_EQ(m_manager->garbageCollect(), 1u);
    EXPECT_EQ(calls().unloads, 1);
    EXPECT_EQ(calls().destroyed, 1);
    EXPECT_EQ(m_manager->garbageCollect(), 0u);
    EXPECT_EQ(m_manager->getResourceCount(), 1u);
    EXPECT_EQ(kept.getReferenceCount(), 2u);
    // A URI made again after its resource went gets a fresh one.
    EXPECT_EQ(make("pkg:a.txt").peek()->getStatus(), Resource::STATUS_UNLOADED);
}

TEST_F(ResourceManagerTest, GroupsCountMembersOnceAndKeepThemUntilDestroyed)
{
    writeFile("pkg/a.txt", "a");
    writeFile("pkg/b.txt", "b");
    start();
    // Group id 0 is not a group: it gives 0 back, counts nothing, cannot be prefetched and takes
    // no members; 42 was never made, so it counts nothing and cannot be prefetched.
    EXPECT_EQ(m_manager->getResourceGroup(0), 0u);
    EXPECT_EQ(m_manager->getCount(0), 0u);
    EXPECT_EQ(m_manager->getCount(42), 0u);
    EXPECT_FALSE(m_manager->prefetch(0u));
    EXPECT_FALSE(m_manager->prefetch(42u));
    EXPECT_FALSE(m_manager->addResource(0, make("pkg:a.txt")));

    const u32 group = hashstr("level1");
    // getResourceGroup makes the group and returns its own id, so even an empty group can be
    // prefetched.
    EXPECT_EQ(m_manager->getResourceGroup(group), group);
    EXPECT_TRUE(m_manager->prefetch(group)) << "an empty group exists";
    EXPECT_TRUE(m_manager->addResource(group, make("pkg:a.txt")));
    // The same URI added twice still counts as one member.
    EXPECT_TRUE(m_manager->addResource(group, make("pkg:a.txt")));
    EXPECT_TRUE(m_manager->addResource(group, make("pkg:b.txt")));
    EXPECT_EQ(m_manager->getCount(group), 2u);

    ASSERT_TRUE(m_manager->prefetch(group));
    ASSERT_TRUE(m_manager->flushPendingResources());
    EXPECT_EQ(m_manager->getCount(group), 2u);
    EXPECT_EQ(calls().loads, 2);
    // The group id is what reached onLoad as its group argument.
    EXPECT_EQ(calls().lastGroup, group);
    EXPECT_EQ(m_manager->garbageCollect(), 0u) << "the group keeps its members alive";

    // Destroying the group empties it and releases its hold, so the next collection frees both
    // members.
    m_manager->destroyResourceGroup(group);
    EXPECT_EQ(m_manager->getCount(group), 0u);
    EXPECT_EQ(m_manager->garbageCollect(), 2u);
    EXPECT_EQ(calls().unloads, 2);
}

TEST_F(ResourceManagerTest, AddResourceMakesTheGroupItNames)
{
    start();
    // addResource on an id never made creates group 7 with its first member; an empty handle is
    // refused and leaves the count at 1.
    EXPECT_TRUE(m_manager->addResource(7, make("pkg:a.txt")));
    EXPECT_EQ(m_manager->getCount(7), 1u);
    EXPECT_FALSE(m_manager->addResource(7, ResourceHandle()));
    EXPECT_EQ(m_manager->getCount(7), 1u);
}

// A streamed story: the network file system knows the file before its chunk is mounted.
class StreamedResourceTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // The network file system becomes the default, so a file it registers is known before any
        // archive holding it is mounted.
        m_network = new NetworkFileSystem();
        ASSERT_TRUE(FileSystemLocator::setDefault(m_network));
        // The second argument matches the five bytes of "chunk" written below, and the third
        // matches the chunk number 1 given to mountArchive.
        m_network->registerFile("pkg/a.txt", 5, 1);
        // A 20 ms bound keeps each wait for the unmounted chunk short.
        m_manager->setPrefetchWaitMilliseconds(20);
        start();
    }

    void mountChunk()
    {
        const std::string path = m_directory.file("archive_001.zip");
        ASSERT_TRUE(writeZip(path, {{"pkg/a.txt", "chunk"}}));
        ASSERT_TRUE(m_network->mountArchive(path.c_str(), 1));
    }

    NetworkFileSystem* m_network = nullptr; // owned by the file-system registry
};

TEST_F(StreamedResourceTest, ARequestWaitsForItsChunkWithoutFailing)
{
    ResourceHandle handle = make("pkg:a.txt");
    m_manager->prefetch(handle, 0);
    // flushPendingResources gives false when the wait bound runs out with the request still
    // queued.
    EXPECT_FALSE(m_manager->flushPendingResources()) << "the chunk is not mounted";
    EXPECT_EQ(handle.getResource(), nullptr) << "a synchronous request gives up after the bound";
    // The request stays prefetching and queued rather than failing, and onLoad has not run.
    EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_PREFETCHING);
    EXPECT_EQ(m_manager->getPendingResourceCount(), 1u);
    EXPECT_EQ(calls().loads, 0);

    mountChunk();
    // A long bound now lets the flush wait until the load finishes.
    m_manager->setPrefetchWaitMilliseconds(10000);
    m_manager->onUpdate();
    ASSERT_TRUE(m_manager->flushPendingResources());
    CountingResource* resource = handle.getResource<CountingResource>();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->text(), "chunk");
}

TEST_F(StreamedResourceTest, AChunkThatNeverComesFailsTheResourceOnce)
{
    ResourceHandle handle = make("pkg:a.txt");
    m_manager->prefetch(handle, 0);
    EXPECT_FALSE(m_manager->flushPendingResources());
    // The story gives the chunk up: its files are no longer announced.
    m_network->unregisterFile("pkg/a.txt");
    m_manager->setPrefetchWaitMilliseconds(10000);
    // With the file no longer announced, the queued load runs once, fails, and the flush
    // completes.
    ASSERT_TRUE(m_manager->flushPendingResources());
    EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_FAILED);
    EXPECT_EQ(handle.getResource(), nullptr);
    EXPECT_EQ(calls().loads, 1);
}

TEST_F(StreamedResourceTest, ShutdownDropsQueuedRequestsWithoutLoading)
{
    ResourceHandle handle = make("pkg:a.txt");
    m_manager->prefetch(handle, 0);
    EXPECT_EQ(handle.getReferenceCount(), 3u) << "table, caller and queued request";
    // Shutdown drops the queued request and empties the table, leaving only the caller's handle;
    // the resource goes back to unloaded without any onLoad, and exists turns false.
    ASSERT_TRUE(m_manager->onShutdown());
    EXPECT_EQ(handle.getReferenceCount(), 1u);
    EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_UNLOADED);
    EXPECT_EQ(m_manager->getPendingResourceCount(), 0u);
    EXPECT_EQ(m_manager->getResourceCount(), 0u);
    EXPECT_EQ(calls().loads, 0);
    EXPECT_FALSE(m_manager->exists(Uri("pkg:a.txt")));
}
} // namespace ZORBEL::test
