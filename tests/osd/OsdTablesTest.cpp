/*
 * Tests of the blob reader: blobs are built word by word or by the generator, passed to
 * readOsdBlob, and checked for acceptance and for the error name it reports. Most refusal tests
 * read a valid generated blob, change one field in the reader's own structures and write it back
 * with writeBlob. Each such test first asserts that writing an unchanged blob reproduces the valid
 * bytes, so any later refusal comes from the damage alone and not from the writer.
 */
#include "OsdTestSupport.h"

#include "assetgen/SubdivisionBlob.h"
#include "graphics/osd/OsdTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace ZORBEL;
using namespace ZORBEL::test;

// The type word at offset 4 and everything after the signature stay zero, so a blob that is only
// this header still lacks its whole body.
std::vector<uint8_t> headerBytes()
{
    std::vector<uint8_t> bytes(OSD_HEADER_SIZE, 0);
    const u32 signature = OSD_SIGNATURE;
    std::memcpy(bytes.data(), &signature, 4);
    return bytes;
}

// Each word is copied in host byte order, the same order BlobWriter uses, so hand-built blobs and
// written ones share one layout.
void append(std::vector<uint8_t>& bytes, std::initializer_list<i32> words)
{
    for (i32 w : words)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&w);
        bytes.insert(bytes.end(), b, b + 4);
    }
}

// Returns "accepted" or the reader's error text, so a test can compare reasons with EXPECT_EQ
// against the error constants; a refusal without a reason yields "(no reason)", which matches none
// of them.
std::string refusal(const std::vector<uint8_t>& bytes)
{
    OsdBlob blob;
    const char* error = nullptr;
    if (readOsdBlob(bytes.data(), bytes.size(), blob, &error))
        return "accepted";
    return error ? error : "(no reason)";
}

TEST(OsdBlobReader, ShortBlobsOverrunAndBadHeadersAreRefusedByName)
{
    EXPECT_EQ(refusal(headerBytes()), OSD_ERROR_BUFFER_OVERRUN); // exactly 128 bytes
    std::vector<uint8_t> shortHeader = headerBytes();
    shortHeader.resize(100);
    EXPECT_EQ(refusal(shortHeader), OSD_ERROR_BUFFER_OVERRUN);
    EXPECT_EQ(refusal({}), OSD_ERROR_BUFFER_OVERRUN);

    const std::vector<uint8_t> valid = subdivblob::makeCatmarkBlob(subdivblob::makeCube(1.0f), 1);
    ASSERT_EQ(refusal(valid), "accepted");
    // Each of these type words at offset 4 is refused while the signature stays intact, so the
    // reader checks the type word and not only the signature.
    for (u32 type : {1u, 2u, 0xFFFFFFFFu})
    {
        std::vector<uint8_t> bytes = valid;
        std::memcpy(bytes.data() + 4, &type, 4);
        EXPECT_NE(refusal(bytes), "accepted") << type;
    }
    std::vector<uint8_t> wrongSignature = valid;
    // Flipping the lowest bit of the first byte changes the signature word by one.
    wrongSignature[0] ^= 1;
    EXPECT_NE(refusal(wrongSignature), "accepted");
}

TEST(OsdBlobReader, EmptyArrayTakesFourBytesAndCountsAreCheckedBeforeSizing)
{
    // The words are a count of 0, then a count of 7 followed by a single element; after the empty
    // array the stream stands at byte 4.
    const uint8_t bytes[] = {0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0};
    ArrayInputStream in(bytes, sizeof(bytes));
    TArray<i32> empty;
    ASSERT_TRUE(deserialize(in, empty));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(in.position(), 4u);
    // A count of 7 with one element left fails without reading or sizing anything.
    TArray<i32> tooMany;
    // Reading the count moves the stream to byte 8; 7 elements need 28 bytes but only 4 remain, so
    // the read fails before any allocation, as the zero capacity shows.
    EXPECT_FALSE(deserialize(in, tooMany));
    EXPECT_STREQ(in.getError(), OSD_ERROR_BUFFER_OVERRUN);
    EXPECT_EQ(tooMany.capacity(), 0u);
    EXPECT_EQ(in.position(), 8u);

    // A count of 0xFFFFFFFF must be refused against the remaining bytes before any sizing, so no
    // allocation of that many floats is ever attempted.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF};
    ArrayInputStream hugeIn(huge, sizeof(huge));
    TArray<f32> none;
    EXPECT_FALSE(deserialize(hugeIn, none));
    EXPECT_EQ(none.capacity(), 0u);
}

TEST(OsdBlobReader, MaxLevelZeroReadsAVertexCountThenTheSplit)
{
    // With maxLevel 0 there is no FarMesh: one plain vertex count follows, then the split fields
    // in writeBlob's order (total, split count, sources, triangles, texture coordinates), then
    // partitions and frame indices.
    std::vector<uint8_t> bytes = headerBytes();
    append(bytes, {0, 3});                   // maxLevel 0, vertex count 3
    append(bytes, {3, 0, 0});                // T, S, no sources
    append(bytes, {3, 0, 1, 2});             // one triangle
    append(bytes, {0});                      // no texture coordinates
    append(bytes, {3, (2 << 16) | 5, 0, 1}); // material 2, partition 5
    append(bytes, {6, 0, 0, 0, 0, 0, 9});    // frame indices 0..5
    OsdBlob blob;
    const char* error = nullptr;
    ASSERT_TRUE(readOsdBlob(bytes.data(), bytes.size(), blob, &error)) << error;
    EXPECT_EQ(blob.mesh, nullptr);
    EXPECT_EQ(blob.plainVertexCount, 3);
    EXPECT_EQ(blob.split.triangles.count(), 3u);
    EXPECT_EQ(blob.frameIndices[5], 9);
    // Writing the result back must give the same bytes, so this hand layout is the one writeBlob
    // produces for a mesh-less blob.
    EXPECT_EQ(writeBlob(blob), bytes);
}

TEST(OsdBlobReader, FaceVaryingDataAppearsOnlyWithAWidth)
{
    // A level-1 blob of one quad read through the generator, then written with a width of 1 and
    // one face-varying list: the width decides whether those bytes are read.
    OsdBlob blob;
    const std::vector<uint8_t> valid = subdivblob::makeCatmarkBlob(subdivblob::makeGrid(1, 1.0f), 1);
    ASSERT_TRUE(readOsdBlob(valid.data(), valid.size(), blob, nullptr));
    EXPECT_EQ(blob.mesh->fvarWidth, 0);
    EXPECT_EQ(writeBlob(blob), valid);

    // A width of 1 makes writeBlob append the face-varying list count and its lists after the
    // face-vertex lists.
    blob.mesh->fvarWidth = 1;
    ASSERT_TRUE(resizeArray(blob.mesh->faceVarying, 1));
    blob.mesh->faceVarying[0].pushBack(0.5f);
    const std::vector<uint8_t> withWidth = writeBlob(blob);
    OsdBlob again;
    ASSERT_TRUE(readOsdBlob(withWidth.data(), withWidth.size(), again, nullptr));
    ASSERT_EQ(again.mesh->faceVarying.count(), 1u);
    EXPECT_EQ(again.mesh->faceVarying[0][0], 0.5f);
    // The same bytes read with a width of 0 leave the face-varying list to the split.
    std::vector<uint8_t> widthZero = withWidth;
    const i32 zero = 0;
    // Offset OSD_HEADER_SIZE + 8 skips the maxLevel and levels words and lands on fvarWidth; with
    // it zeroed the reader skips the face-varying bytes and parses them as split fields, which
    // must fail.
    std::memcpy(widthZero.data() + OSD_HEADER_SIZE + 8, &zero, 4);
    EXPECT_NE(refusal(widthZero), "accepted");
}

TEST(OsdBlobReader, EveryPrefixOfAValidBlobIsAnOverrun)
{
    const std::vector<uint8_t> valid = subdivblob::makeCatmarkBlob(subdivblob::makeCube(1.0f), 2);
    ASSERT_EQ(refusal(valid), "accepted");
    // Every strict prefix, from the empty one up to one byte short, must be refused as an overrun
    // and not as some other damaged field.
    for (size_t n = 0; n < valid.size(); ++n)
    {
        const std::vector<uint8_t> prefix(valid.begin(), valid.begin() + std::ptrdiff_t(n));
        ASSERT_EQ(refusal(prefix), OSD_ERROR_BUFFER_OVERRUN) << n;
    }
}

TEST(OsdBlobReader, DamagedFieldsAreRefused)
{
    // Two levels of a 2 by 2 grid give every table below a level-1 entry to damage and seams that
    // split vertices.
    const std::vector<uint8_t> valid = subdivblob::makeCatmarkBlob(subdivblob::makeGrid(2, 1.0f), 2);
    struct Case
    {
        const char* name;
        std::function<void(OsdBlob&)> damage;
    };
    // Each case changes one field; cases that add or remove elements also change the written
    // counts, so the arrays stay well formed in length and only their meaning is wrong.
    const Case cases[] = {
        {"no levels", [](OsdBlob& b) { b.mesh->levels = 0; }},
        {"one batch missing", [](OsdBlob& b) { b.mesh->tables.batches.popBack(); }},
        {"offset past the buffer",
         [](OsdBlob& b) { b.mesh->tables.vertsOffsets[2] = b.mesh->vertexCount + 1; }},
        {"offsets decreasing",
         [](OsdBlob& b) { b.mesh->tables.vertsOffsets[1] = b.mesh->tables.vertsOffsets[2] + 1; }},
        {"marker past its data", [](OsdBlob& b) { b.mesh->tables.E_IT.markers[1] = 1 << 20; }},
        {"edge vertex past the buffer",
         [](OsdBlob& b) { b.mesh->tables.E_IT.data[0] = b.mesh->vertexCount; }},
        {"edge face point negative", [](OsdBlob& b) { b.mesh->tables.E_IT.data[2] = -5; }},
        {"edge count past E_IT", [](OsdBlob& b) { b.mesh->tables.batches[0].edgeCount += 1; }},
        {"face count past F_ITa", [](OsdBlob& b) { b.mesh->tables.batches[0].faceCount += 1; }},
        {"face record past F_IT", [](OsdBlob& b) { b.mesh->tables.F_ITa.data[1] = 1000; }},
        {"face vertex past the buffer", [](OsdBlob& b) { b.mesh->tables.F_IT.data[0] = 0xFFFFFFFFu; }},
        {"kernel B valence 0", [](OsdBlob& b) { b.mesh->tables.V_ITa.data[1] = 0; }},
        {"kernel B neighbour past the buffer", [](OsdBlob& b) { b.mesh->tables.V_IT.data[0] = 1u << 30; }},
        {"kernel B range past V_ITa", [](OsdBlob& b) { b.mesh->tables.batches[0].bSecond += 100; }},
        {"kernel A parent past the buffer",
         [](OsdBlob& b)
         {
             const VertexKernelBatch& k = b.mesh->tables.batches[0];
             // The index assumes kernel A records four words wide and damages the second word of
             // the first record of the a1 range.
             b.mesh->tables.V_ITa.data[u32(4 * k.a1First + 1)] = -2;
         }},
        {"kernel A2 not empty", [](OsdBlob& b) { b.mesh->tables.batches[0].a2Second = 1; }},
        {"output past its level", [](OsdBlob& b) { b.mesh->tables.vertsOffsets[2] -= 1; }},
        {"multiplicity table of 17",
         [](OsdBlob& b)
         {
             for (i32 i = 0; i < 17; ++i)
                 b.mesh->tables.edgeMultiplicity.pushBack(1000);
         }},
        {"multiplicity not covering the records",
         [](OsdBlob& b) { b.mesh->tables.edgeMultiplicity.pushBack(1); }},
        {"vertex count beyond what the tables make",
         [](OsdBlob& b)
         {
             // Both totals are raised together so that the split total still agrees and the
             // refusal has to come from the vertex count exceeding what the tables produce.
             b.mesh->vertexCount = 1 << 28;
             b.split.totalVertices = 1 << 28;
         }},
        {"split total differs", [](OsdBlob& b) { b.split.totalVertices += 1; }},
        {"split count past the buffer", [](OsdBlob& b) { b.split.splitCount = b.split.totalVertices + 1; }},
        {"split source past the buffer", [](OsdBlob& b) { b.split.sources[0] = b.split.totalVertices; }},
        {"texture pairs past the buffer",
         [](OsdBlob& b)
         {
             while (b.split.texcoords.count() <= 2 * u32(b.split.totalVertices))
                 b.split.texcoords.pushBack(0.0f);
         }},
        {"odd texture coordinate count", [](OsdBlob& b) { b.split.texcoords.popBack(); }},
        {"triangle below the finest level", [](OsdBlob& b) { b.split.triangles[0] = 0; }},
        {"triangle past the buffer", [](OsdBlob& b) { b.split.triangles[0] = u32(b.split.totalVertices); }},
        {"partition past the triangles",
         [](OsdBlob& b) { b.partitions[1] = i32(b.split.triangles.count() / 3); }},
        {"negative material", [](OsdBlob& b) { b.partitions[0] = -1; }},
        {"partition without frame index", [](OsdBlob& b) { b.frameIndices.clear(); }},
    };
    for (const Case& c : cases)
    {
        OsdBlob blob;
        ASSERT_TRUE(readOsdBlob(valid.data(), valid.size(), blob, nullptr));
        ASSERT_EQ(writeBlob(blob), valid);
        // Cases that index split.sources[0] need at least one split vertex in the valid blob.
        ASSERT_GT(blob.split.splitCount, 0) << "the grid's seams split vertices";
        c.damage(blob);
        const std::vector<uint8_t> damaged = writeBlob(blob);
        OsdBlob again;
        const char* error = nullptr;
        EXPECT_FALSE(readOsdBlob(damaged.data(), damaged.size(), again, &error)) << c.name;
        // A refusal must also name its reason.
        EXPECT_NE(error, nullptr) << c.name;
    }
}
} // namespace
