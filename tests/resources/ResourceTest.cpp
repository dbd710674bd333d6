// The resource base: its statuses around onLoad and onUnload, and the asset header.
#include "core/MemoryStream.h"
#include "core/Uri.h"
#include "resources/ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace ZORBEL::test
{
using ResourceTest = ResourceFixture;

TEST_F(ResourceTest, NewResourceIsUnloadedAndUnloadLeavesIt)
{
    // A new resource is unloaded, and unloading it then does not reach onUnload.
    CountingResource resource;
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_UNLOADED);
    resource.unload();
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_UNLOADED);
    EXPECT_EQ(calls().unloads, 0);
}

TEST_F(ResourceTest, LoadPassesTheResolvedPathOnceAndUnloadReturnsToUnloaded)
{
    writeFile("common/fonts/a.fnt", "glyphs");
    CountingResource resource;
    // The scheme becomes a directory: "common:fonts/a.fnt" reaches onLoad as "common/fonts/a.fnt",
    // with the group 7 passed through.
    resource.load(Uri("common:fonts/a.fnt"), 7);
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_LOADED);
    EXPECT_EQ(calls().lastPath, "common/fonts/a.fnt");
    EXPECT_EQ(calls().lastGroup, 7u);
    EXPECT_EQ(resource.text(), "glyphs");

    // A second load of a loaded resource does not call onLoad again.
    resource.load(Uri("common:fonts/a.fnt"), 0);
    EXPECT_EQ(calls().loads, 1);

    resource.unload();
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_UNLOADED);
    EXPECT_EQ(calls().unloads, 1);
    // A second unload finds nothing loaded and does not call onUnload.
    resource.unload();
    EXPECT_EQ(calls().unloads, 1);
}

TEST_F(ResourceTest, FailedLoadStaysFailedAndIsNotRetried)
{
    struct Case
    {
        const char* what;
        const char* uri;
        int onLoadCalls; // a refused URI never reaches the loader
    };
    writeFile("pkg/bad.txt", "fail");
    // Only the first two reach onLoad: a climbing path, an absolute path and a URI with no scheme
    // are refused before it.
    const Case cases[] = {
        {"loader says no", "pkg:bad.txt", 1},
        {"file missing", "pkg:missing.txt", 1},
        {"path climbs out of its package", "pkg:../outside.txt", 0},
        {"absolute path", "pkg:/etc/passwd", 0},
        {"no scheme", "nothing-here", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls().reset();
        CountingResource resource;
        resource.load(Uri(c.uri), 0);
        EXPECT_EQ(resource.getStatus(), Resource::STATUS_FAILED);
        // A failed resource is not retried by another load, and unloading it neither calls
        // onUnload nor clears the failure.
        resource.load(Uri(c.uri), 0);
        resource.unload();
        EXPECT_EQ(resource.getStatus(), Resource::STATUS_FAILED);
        EXPECT_EQ(calls().loads, c.onLoadCalls);
        EXPECT_EQ(calls().unloads, 0);
    }
}

// A failed load leaves exactly one warning or error that names the resource and says what was
// wrong, so that a headless check fails on it; a loader that said why itself is not repeated.
TEST_F(ResourceTest, AFailedLoadIsNamedOnceWithItsCause)
{
    writeFile("pkg/empty.txt", "");
    writeFile("pkg/bad.txt", "fail");
    writeFile("pkg/damaged.txt", "damaged");
    std::filesystem::create_directories("pkg/folder.txt");
    struct Case
    {
        const char* uri;
        const char* line; // the one line the load leaves
    };
    const Case cases[] = {
        {"pkg:empty.txt", "resource \"pkg:empty.txt\" was not loaded: \"pkg/empty.txt\" is empty"},
        {"pkg:bad.txt", "resource \"pkg:bad.txt\" was not loaded: its reader refused \"pkg/bad.txt\""},
        {"pkg:folder.txt", "resource \"pkg:folder.txt\" was not loaded: \"pkg/folder.txt\" is a directory"},
        {"pkg:missing.txt", "resource \"pkg:missing.txt\" not found (no file \"pkg/missing.txt\")"},
        {"pkg:damaged.txt", "counting resource \"pkg/damaged.txt\" is damaged"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uri);
        CountingResource resource;
        // The thread's report count must rise by exactly one, and the captured standard error must
        // be exactly that one line.
        const unsigned before = Log::getThreadReportCount();
        ::testing::internal::CaptureStderr();
        resource.load(Uri(c.uri), 0);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(resource.getStatus(), Resource::STATUS_FAILED);
        EXPECT_EQ(Log::getThreadReportCount(), before + 1) << logged;
        EXPECT_EQ(logged, std::string(c.line) + "\n");
    }
}

TEST_F(ResourceTest, ModifiedResourceLetsGoOfItsEarlierDataBeforeReloading)
{
    writeFile("pkg/a.txt", "first");
    CountingResource resource;
    resource.load(Uri("pkg:a.txt"), 0);
    ASSERT_EQ(resource.getStatus(), Resource::STATUS_LOADED);

    writeFile("pkg/a.txt", "second");
    // Marking the resource modified makes the next load call onUnload for the old data before
    // onLoad reads the new file.
    resource.setStatus(Resource::STATUS_MODIFIED);
    resource.load(Uri("pkg:a.txt"), 0);
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_LOADED);
    EXPECT_EQ(resource.text(), "second");
    EXPECT_EQ(calls().loads, 2);
    EXPECT_EQ(calls().unloads, 1);

    // A modified resource that is released still gives its data back.
    resource.setStatus(Resource::STATUS_MODIFIED);
    resource.unload();
    EXPECT_EQ(calls().unloads, 2);
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_UNLOADED);
}

TEST_F(ResourceTest, AModifiedFailedResourceIsTriedAgain)
{
    writeFile("pkg/a.txt", "fail");
    CountingResource resource;
    resource.load(Uri("pkg:a.txt"), 0);
    ASSERT_EQ(resource.getStatus(), Resource::STATUS_FAILED);
    writeFile("pkg/a.txt", "mended");
    resource.setStatus(Resource::STATUS_MODIFIED);
    // A failed resource had no data, so the retry after modification calls onLoad without
    // onUnload.
    resource.load(Uri("pkg:a.txt"), 0);
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_LOADED);
    EXPECT_EQ(calls().unloads, 0);
}

TEST_F(ResourceTest, WaitingForAPrefetchNobodyRunsEndsAfterTheBound)
{
    CountingResource resource;
    // The first call moves the resource to prefetching; a second call while that one is pending is
    // refused.
    ASSERT_TRUE(resource.beginPrefetch());
    EXPECT_FALSE(resource.beginPrefetch());
    // With no loader running, a 5 ms wait returns false and leaves the status unchanged.
    EXPECT_FALSE(resource.waitForPrefetch(5));
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_PREFETCHING);
    resource.cancelPrefetch();
    EXPECT_EQ(resource.getStatus(), Resource::STATUS_UNLOADED);
    // After cancelling nothing is pending, so even a 0 ms wait returns true.
    EXPECT_TRUE(resource.waitForPrefetch(0));
}

namespace
{
// The header's class word comes from this class's RTTI name, so it equals
// hashstr("ModelResource").
class ModelResource : public CountingResource
{
    ZORBEL_RTTI(ModelResource, CountingResource)
};

// Reads the index-th four-byte word from the stream's start in host byte order; memcpy avoids an
// unaligned read through a cast pointer.
u32 word(const MemoryStream& stream, u32 index)
{
    u32 value = 0;
    std::memcpy(&value, stream.data() + 4 * index, 4);
    return value;
}
} // namespace

TEST_F(ResourceTest, HeaderIsMagicClassHashAndVersion)
{
    ModelResource model;
    MemoryStream stream;
    ASSERT_TRUE(model.writeBinaryHeader(&stream, 0x20010));
    // Three words of four bytes each: magic, class hash and version.
    ASSERT_EQ(stream.size(), Resource::ASSET_HEADER_SIZE);
    EXPECT_EQ(word(stream, 0), 0x0A71C35Bu);
    EXPECT_EQ(word(stream, 1), hashstr("ModelResource"));
    EXPECT_EQ(word(stream, 2), 0x20010u);
    // The byte check pins the stored order: the magic is written low byte first whatever the host.
    const u8 littleEndianMagic[4] = {0x5B, 0xC3, 0x71, 0x0A};
    EXPECT_EQ(std::memcmp(stream.data(), littleEndianMagic, 4), 0);

    ASSERT_TRUE(stream.setPosition(0));
    // With the version inside both bounds the reader returns it and leaves the stream just after
    // the 12 header bytes.
    EXPECT_EQ(model.readBinaryHeader(&stream, 0x20010, 0x20010), 0x20010u);
    EXPECT_EQ(stream.getPosition(), 12u);
}

TEST_F(ResourceTest, HeaderReaderTakesWhateverTheStreamHolds)
{
    struct Case
    {
        const char* what;
        std::vector<u8> bytes;
        u32 version;
    };
    // The reader still returns the stored version with a foreign magic, another class hash and 99
    // outside the bounds 1 to 1.
    std::vector<u8> foreign;
    appendU32(foreign, 0xDEADBEEF);
    appendU32(foreign, hashstr("SomethingElse"));
    appendU32(foreign, 99);
    // Magic, class word 1 and one more byte: nine bytes, three short of a version word, so the
    // reader returns 0.
    std::vector<u8> cut;
    appendU32(cut, Resource::ASSET_MAGIC);
    appendU32(cut, 1);
    cut.push_back(5);
    const Case cases[] = {
        {"wrong magic and class, version outside the bounds", foreign, 99},
        {"version word cut short", cut, 0},
        {"empty stream", {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MemoryStream stream;
        // One-byte elements, as many as the case holds; the empty case writes nothing.
        stream.writeBuffer(c.bytes.data(), 1, u32(c.bytes.size()));
        stream.setPosition(0);
        CountingResource resource;
        EXPECT_EQ(resource.readBinaryHeader(&stream, 1, 1), c.version);
    }
    CountingResource resource;
    // A null stream reads as version 0 and cannot be written to.
    EXPECT_EQ(resource.readBinaryHeader(nullptr, 1, 1), 0u);
    EXPECT_FALSE(resource.writeBinaryHeader(nullptr, 1));
}
} // namespace ZORBEL::test
