// Resource handles: shared counts, release, loading on demand and the stream form.
#include "core/MemoryStream.h"
#include "engine/resources/FontResource.h"
#include "engine/resources/TextureResource.h"
#include "resources/ResourceTestSupport.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
using ResourceHandleTest = ResourceFixture;

TEST_F(ResourceHandleTest, CopiesShareOneCountAndTheLastOneFreesTheResource)
{
    // No start() here: the first handle is built by hand and loaded only once its URI is
    // registered.
    writeFile("pkg/a.txt", "data");
    ResourceHandle empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.getReferenceCount(), 0u);
    EXPECT_EQ(empty.getResource(), nullptr);
    EXPECT_TRUE(empty.getUri().isEmpty());
    {
        // The handle takes a newly made resource with a count of 1. Its id is the URI hash and its
        // type is the counting class.
        ResourceHandle first(new CountingResource(), Uri("pkg:a.txt").hash(), countingType());
        EXPECT_EQ(first.getReferenceCount(), 1u);
        {
            ResourceHandle second(first);
            ResourceHandle third;
            // Copy construction and copy assignment both join the same count, which reaches 3.
            // Leaving the scope brings it back to 1.
            third = second;
            EXPECT_EQ(first.getReferenceCount(), 3u);
            EXPECT_EQ(third.peek(), first.peek());
        }
        EXPECT_EQ(first.getReferenceCount(), 1u);
        EXPECT_EQ(calls().destroyed, 0);
        // This registers the URI under its hash, so the load through getResource can find
        // pkg/a.txt.
        EngineLocator::m_cachedUriMgr->addUriToCache(Uri("pkg:a.txt"));
        ASSERT_NE(first.getResource(), nullptr);
    }
    // Leaving the scope drops the last handle, which unloads and destroys the resource exactly
    // once.
    EXPECT_EQ(calls().loads, 1);
    EXPECT_EQ(calls().unloads, 1);
    EXPECT_EQ(calls().destroyed, 1);
}

TEST_F(ResourceHandleTest, AnUnloadedResourceIsFreedWithoutUnloading)
{
    {
        ResourceHandle handle(new CountingResource(), 1, countingType());
    }
    // A resource that was never loaded is destroyed without an unload call.
    EXPECT_EQ(calls().unloads, 0);
    EXPECT_EQ(calls().destroyed, 1);
}

TEST_F(ResourceHandleTest, AssigningTheSameHandleLeavesTheCount)
{
    ResourceHandle handle(new CountingResource(), 1, countingType());
    ResourceHandle copy(handle);
    ResourceHandle& alias = handle;
    // Self-assignment through an alias, and assigning a handle to the same resource, both leave
    // the count at 2.
    handle = alias;
    EXPECT_EQ(handle.getReferenceCount(), 2u);
    handle = copy;
    EXPECT_EQ(handle.getReferenceCount(), 2u);

    ResourceHandle other(new CountingResource(), 2, countingType());
    // Reassigning moves copy onto the other resource: the first count drops from 2 to 1 and
    // other's rises to 2.
    copy = other;
    EXPECT_EQ(handle.getReferenceCount(), 1u);
    EXPECT_EQ(other.getReferenceCount(), 2u);
    // reset empties the handle and zeroes its id. Nothing is destroyed, because other still holds
    // its resource.
    copy.reset();
    EXPECT_FALSE(copy);
    EXPECT_EQ(copy.getId(), 0u);
    EXPECT_EQ(other.getReferenceCount(), 1u);
    EXPECT_EQ(calls().destroyed, 0);
}

TEST_F(ResourceHandleTest, GetResourceLoadsOnceAndAFailureIsNotRetried)
{
    writeFile("pkg/good.txt", "ok");
    // With this content the counting resource fails to load, as the FAILED status checked below
    // shows.
    writeFile("pkg/bad.txt", "fail");
    ResourceHandle good = make("pkg:good.txt");
    ResourceHandle bad = make("pkg:bad.txt");
    ASSERT_TRUE(good);
    ASSERT_TRUE(bad);
    // make creates the resource but does not load it.
    EXPECT_EQ(good.peek()->getStatus(), Resource::STATUS_UNLOADED);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(good.getResource(), good.peek());
        EXPECT_EQ(bad.getResource(), nullptr);
    }
    // Two loads over three rounds: good is loaded once and then kept, and bad fails once and is
    // never retried.
    EXPECT_EQ(calls().loads, 2);
    EXPECT_EQ(good.getResource<CountingResource>(), good.peek());
    EXPECT_EQ(bad.peek()->getStatus(), Resource::STATUS_FAILED);
}

TEST_F(ResourceHandleTest, TypedRequestForAnotherClassAnswersNullWithoutLoading)
{
    writeFile("pkg/a.fnt", "x");
    ResourceHandle font = make("pkg:a.fnt", FontResource::_RTTI()->hash);
    ASSERT_TRUE(font);
    // A typed request for another class answers null and leaves the font unloaded.
    EXPECT_EQ(font.getResource<TextureResource>(), nullptr);
    EXPECT_EQ(font.peek()->getStatus(), Resource::STATUS_UNLOADED);

    // Parents do not match: only the exact class does.
    ResourceHandle counting = make("pkg:b.txt");
    // Asking for the base class Resource also answers null; no file and no load are involved.
    EXPECT_EQ(counting.getResource<Resource>(), nullptr);
    EXPECT_EQ(calls().loads, 0);
}

TEST_F(ResourceHandleTest, ModifiedResourceIsReloadedByTheNextRequest)
{
    writeFile("pkg/a.txt", "old");
    ResourceHandle handle = make("pkg:a.txt");
    ASSERT_NE(handle.getResource(), nullptr);
    writeFile("pkg/a.txt", "new");
    // The status is set by hand, as the monitor would set it.
    handle.peek()->setStatus(Resource::STATUS_MODIFIED);
    CountingResource* resource = handle.getResource<CountingResource>();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->text(), "new");
    // The reload is an unload of the old text plus a second load.
    EXPECT_EQ(calls().loads, 2);
    EXPECT_EQ(calls().unloads, 1);
}

TEST_F(ResourceHandleTest, StreamFormRoundTripsThroughTheManager)
{
    start();
    ResourceHandle written = make("pkg:a.txt");
    MemoryStream stream;
    ASSERT_TRUE(written.write(&stream));
    // The record is longer than the 4-byte type because the URI follows it, the same layout the
    // next test writes by hand.
    EXPECT_EQ(stream.size() > 4, true);
    stream.setPosition(0);
    ResourceHandle read;
    ASSERT_TRUE(read.read(&stream));
    EXPECT_EQ(read.getId(), written.getId());
    EXPECT_EQ(read.getType(), written.getType());
    // Reading looks the id up in the manager and gets the same resource, not a second copy.
    EXPECT_EQ(read.peek(), written.peek());
    EXPECT_STREQ(read.getUri().text(), "pkg:a.txt");
}

TEST_F(ResourceHandleTest, StreamRecordsThatGiveNoHandle)
{
    start();
    struct Case
    {
        const char* what;
        u32 type;
        bool withUri;
    };
    const Case cases[] = {
        {"type no class has", hashstr("NoSuchResource"), true},
        {"record ends after the type", countingType(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MemoryStream stream;
        // Each record starts with the 4-byte type; the second case ends right after it.
        stream.writeBuffer(&c.type, 4, 1);
        if (c.withUri)
            Uri("pkg:a.txt").write(&stream);
        stream.setPosition(0);
        // The handle holds a resource before the read, so the test shows that a failed read leaves
        // the handle empty.
        ResourceHandle handle = make("pkg:previous.txt");
        EXPECT_FALSE(handle.read(&stream));
        EXPECT_FALSE(handle);
    }
    // Both makes of pkg:previous.txt share one entry, and neither failed read added pkg:a.txt.
    EXPECT_EQ(m_manager->getResourceCount(), 1u);
}
} // namespace ZORBEL::test
