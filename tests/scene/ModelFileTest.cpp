// The model file format: what the writer produces, what the reader accepts, and the damaged and
// unwritable models both refuse.
#include "core/FileSystemLocator.h"
#include "engine/resources/ModelResource.h"
#include "resources/ResourceTestSupport.h"
#include "scene/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace ZORBEL::test
{
namespace
{
// A stream that takes only its first limit bytes.
class ShortStream : public Stream
{
public:
    // Counts bytes only; nothing is stored, and reads always yield 0.
    explicit ShortStream(u32 limit) : m_limit(limit) {}
    u32 readBuffer(void*, u32, u32) override { return 0; }
    // Accepts whole items only. For example, with a limit of 11 and three 4-byte items, it takes
    // two (8 bytes), refuses the third (12 > 11) and returns 2, which the writer sees as a short
    // write.
    u32 writeBuffer(const void*, u32 size, u32 count) override
    {
        u32 done = 0;
        while (done < count && m_taken + size <= m_limit)
        {
            m_taken += size;
            ++done;
        }
        return done;
    }

private:
    u32 m_limit;
    u32 m_taken = 0;
};

// Reads in host byte order through memcpy, so no alignment is needed. The caller must keep offset
// + 2 within the vector.
u16 u16At(const std::vector<u8>& bytes, size_t offset)
{
    u16 value = 0;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
}

// Same as u16At for four bytes: offset + 4 must lie within the vector.
u32 u32At(const std::vector<u8>& bytes, size_t offset)
{
    u32 value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

class ModelFileTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // Starts the resource fixture's services so the models can be read and written.
        start();
    }
};

TEST_F(ModelFileTest, WrittenModelsReadBackAndWriteAgainByteForByte)
{
    ModelResource model;
    makeTwoBoneModel(model, "fx:material.fx");
    addOtherMeshes(model);
    bool written = false;
    const std::vector<u8> first = bytesOf(model, &written);
    ASSERT_TRUE(written);
    // The 12-byte header is the asset magic, the type's name hash, and then a third word that is
    // checked as a fixed value.
    EXPECT_EQ(u32At(first, 0), Resource::ASSET_MAGIC);
    EXPECT_EQ(u32At(first, 4), hashstr("ModelResource"));
    EXPECT_EQ(u32At(first, 8), 0x20010u);

    ModelResource read;
    ASSERT_TRUE(readBytes(read, first));
    // Writing what was read reproduces the first bytes exactly, so the reader drops nothing the
    // writer stores.
    EXPECT_EQ(bytesOf(read), first);

    // What came back, field by field where the bytes alone would not say which is which.
    ASSERT_EQ(read.getTransformCount(), 2u);
    EXPECT_STREQ(read.getTransformNames()[1].c_str(), "root/tip");
    EXPECT_STREQ(read.getSecondNames()[0].c_str(), "r");
    EXPECT_EQ(read.getParents()[1], 0);
    ASSERT_EQ(read.getMeshes().count(), 3u);
    EXPECT_EQ(read.getMeshes()[1].renderGroup, 3);
    EXPECT_EQ(read.getMeshes()[1].primitives[1].type, u16(PT_LINES));
    EXPECT_EQ(read.getMeshes()[2].subdivision.count(), 10u);
    EXPECT_EQ(read.getMeshes()[0].bindMatrices[1].getTranslation().y, -1.0f);
    EXPECT_EQ(read.getSecondMatrices()[0].getTranslation().z, 4.0f);
    EXPECT_STREQ(read.getMaterials()[0].getName().c_str(), "skin");
    EXPECT_EQ(read.findTransformIndexByName("root/tip"), 1);
    // Lookup compares whole names, so the prefix "root/t" finds nothing.
    EXPECT_EQ(read.findTransformIndexByName("root/t"), -1);
    EXPECT_EQ(read.findMaterialIndexByName("skin"), 0);
    EXPECT_EQ(read.findMaterialIndexByName("bone"), -1);
}

TEST_F(ModelFileTest, AModelWithoutTransformsWritesNoMatricesOrNames)
{
    ModelResource model;
    bool written = false;
    const std::vector<u8> bytes = bytesOf(model, &written);
    ASSERT_TRUE(written);
    // Header, then five counts of 0: materials, transforms, second matrices, parents, meshes,
    // bone groups.
    ASSERT_EQ(bytes.size(), 12u + 6u * 2u);
    for (size_t offset = 12; offset < bytes.size(); offset += 2)
        EXPECT_EQ(u16At(bytes, offset), 0u) << offset;
    ModelResource read;
    ASSERT_TRUE(readBytes(read, bytes));
    EXPECT_EQ(read.getTransformCount(), 0u);
    EXPECT_TRUE(read.getTransformNames().isEmpty());
    // Even the empty name is not found in an empty table.
    EXPECT_EQ(read.findTransformIndexByName(""), -1);
}

TEST_F(ModelFileTest, AMeshWritesPresentFlagsAndOnlyItsArrays)
{
    ModelResource model;
    model.getMaterials().pushBack(Material());
    ModelResource::Mesh mesh;
    mesh.positions = arrayOf<Vector3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh.texcoords[0] = arrayOf<Vector2>({{0, 0}, {1, 0}, {0, 1}});
    model.getMeshes().pushBack(mesh);
    const std::vector<u8> bytes = bytesOf(model);
    // The same model without the mesh fixes where the mesh data begins.
    const std::vector<u8> materialOnly = []
    {
        ModelResource m;
        m.getMaterials().pushBack(Material());
        return bytesOf(m);
    }();
    // The mesh starts where the model without it had its mesh count + 2: render group, R = 0,
    // V = 3, then the flags with the blocks between them.
    const size_t mesh0 = materialOnly.size() - 2;
    EXPECT_EQ(u32At(bytes, mesh0 + 6), 3u);
    size_t at = mesh0 + 10;
    // Only positions (array 0) and first texture coordinates (array 3) are present. sizes gives
    // the bytes per element of each array.
    const u8 expectedFlags[10] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    const u32 sizes[10] = {12, 12, 12, 8, 8, 8, 8, 16, 16, 16};
    for (u32 a = 0; a < 10; ++a)
    {
        EXPECT_EQ(bytes[at], expectedFlags[a]) << a;
        // Each flag byte is followed by its block only when set, 3 vertices times the element
        // size. Here that is 1+36, 1, 1, 1+24 and then six bare flags, 70 bytes, so the loop ends
        // at mesh0 + 80.
        at += 1 + (expectedFlags[a] ? 3 * sizes[a] : 0);
    }
    // Then bone group, bind count, index count, subdivision size, primitive count, and the
    // model's bone-group count.
    EXPECT_EQ(bytes.size(), at + 2 + 2 + 2 + 4 + 2 + 2);
    // The mesh's bone group is written as 0xFFFF when it has none.
    EXPECT_EQ(u16At(bytes, at), 0xFFFFu);
}

TEST_F(ModelFileTest, SavingRefusesWhatTheFormatCannotHoldAndReportsShortWrites)
{
    // Each case breaks one length rule the writer checks, so write must return false rather than
    // produce a file.
    const std::vector<std::pair<const char*, std::function<void(ModelResource&)>>> cases = {
        {"normals shorter than positions",
         [](ModelResource& m) { m.getMeshes()[0].normals.pushBack(Vector3()); }},
        {"colours without positions",
         [](ModelResource& m)
         {
             m.getMeshes()[0].positions.clear();
             m.getMeshes()[0].colors.pushBack(Vector4());
         }},
        {"fewer names than transforms", [](ModelResource& m) { m.getTransformNames().popBack(); }},
        {"second names missing", [](ModelResource& m) { m.getSecondNames().clear(); }},
        {"too many indices",
         [](ModelResource& m)
         {
             // Adding 65536 indices to the existing ones pushes the count past what the 16-bit
             // index count can hold.
             for (u32 i = 0; i < 0x10000; ++i)
                 m.getMeshes()[0].indices.pushBack(0);
         }},
        {"too many bones in a group",
         [](ModelResource& m)
         {
             for (u32 i = 0; i < 0x10000; ++i)
                 m.getBoneGroups()[0].transforms.pushBack(0);
         }},
    };
    for (const auto& [what, damage] : cases)
    {
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        damage(model);
        MemoryStream out;
        EXPECT_FALSE(model.write(&out)) << what;
    }

    ModelResource model;
    makeTwoBoneModel(model, nullptr);
    const std::vector<u8> whole = bytesOf(model);
    // The limits are nothing at all, one byte short of the 12-byte header, the header only, half,
    // and one byte short. Each is a short write that must make write fail, while exactly the full
    // size succeeds.
    for (u32 limit : {0u, 11u, 12u, u32(whole.size() / 2), u32(whole.size() - 1)})
    {
        ShortStream out(limit);
        EXPECT_FALSE(model.write(&out)) << limit;
    }
    ShortStream enough(u32(whole.size()));
    EXPECT_TRUE(model.write(&enough));
}

TEST_F(ModelFileTest, SaveWritesTheFileAndFailsWhereItCannotCreateOne)
{
    ModelResource model;
    makeTwoBoneModel(model, nullptr);
    // The placeholder file gives the models location an existing directory for the save.
    writeFile("models/keep", "");
    ASSERT_TRUE(model.save(Uri("models:two.mdl")));
    FileSystem* fs = FileSystemLocator::getDefault();
    MemoryStream file;
    ASSERT_TRUE(file.load(fs, "models/two.mdl"));
    // The saved file holds exactly the bytes of the stream form.
    EXPECT_EQ(std::vector<u8>(file.data(), file.data() + file.size()), bytesOf(model));

    // A directory stands where the file would go.
    writeFile("blocked/two.mdl/keep", "x");
    EXPECT_FALSE(model.save(Uri("blocked:two.mdl")));
    // A model the format cannot hold leaves no file behind.
    model.getMeshes()[0].normals.pushBack(Vector3());
    EXPECT_FALSE(model.save(Uri("models:bad.mdl")));
    MemoryStream none;
    EXPECT_FALSE(none.load(fs, "models/bad.mdl"));
}

// Each damage is written by the writer (which checks lengths, not references) and must then be
// refused by the reader, leaving the model empty.
TEST_F(ModelFileTest, DamagedModelsFailToReadAndLeaveTheModelEmpty)
{
    // Each case passes the writer's length checks but breaks a reference rule that the reader must
    // enforce.
    const std::vector<std::pair<const char*, std::function<void(ModelResource&)>>> cases = {
        {"index past the vertices", [](ModelResource& m) { m.getMeshes()[0].indices[2] = 4; }},
        {"primitive past the indices",
         [](ModelResource& m) { m.getMeshes()[0].primitives[0].indexCount = 7; }},
        {"primitive range wrapping",
         [](ModelResource& m) { m.getMeshes()[0].primitives[0].firstIndex = 0xFFFFFFFFu; }},
        {"material index past the materials",
         [](ModelResource& m) { m.getMeshes()[0].primitives[0].materialIndex = 1; }},
        {"unknown primitive type", [](ModelResource& m) { m.getMeshes()[0].primitives[0].type = 7; }},
        {"transform reference past the transforms",
         [](ModelResource& m) { m.getMeshes()[0].transformRefs[0] = 2; }},
        {"parent past the transforms", [](ModelResource& m) { m.getParents()[1] = 2; }},
        {"transform its own parent", [](ModelResource& m) { m.getParents()[0] = 0; }},
        {"parents fewer than transforms", [](ModelResource& m) { m.getParents().popBack(); }},
        {"bone group naming a missing transform",
         [](ModelResource& m) { m.getBoneGroups()[0].transforms[1] = 9; }},
        {"bone group beyond the palette",
         [](ModelResource& m)
         {
             // Fifty extra entries push the group beyond the blend palette the reader allows.
             for (u32 i = 0; i < 50; ++i)
                 m.getBoneGroups()[0].transforms.pushBack(0);
         }},
        {"mesh naming a missing bone group", [](ModelResource& m) { m.getMeshes()[0].boneGroup = 1; }},
        {"bind matrices not one per bone", [](ModelResource& m) { m.getMeshes()[0].bindMatrices.popBack(); }},
        {"blend index past the bone group",
         [](ModelResource& m) { m.getMeshes()[0].blendIndices[2].x = 2.0f; }},
        {"negative blend index", [](ModelResource& m) { m.getMeshes()[0].blendIndices[0].w = -1.0f; }},
    };
    for (const auto& [what, damage] : cases)
    {
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        damage(model);
        bool written = false;
        const std::vector<u8> bytes = bytesOf(model, &written);
        ASSERT_TRUE(written) << what;
        ModelResource read;
        EXPECT_FALSE(readBytes(read, bytes)) << what;
        // A refused read leaves no partial transforms, meshes or materials behind.
        EXPECT_EQ(read.getTransformCount(), 0u) << what;
        EXPECT_TRUE(read.getMeshes().isEmpty()) << what;
        EXPECT_TRUE(read.getMaterials().isEmpty()) << what;
    }
}

TEST_F(ModelFileTest, CutFilesAndCountsLargerThanTheDataFail)
{
    ModelResource model;
    makeTwoBoneModel(model, "fx:material.fx");
    addOtherMeshes(model);
    const std::vector<u8> bytes = bytesOf(model);
    // Every prefix up to one byte short of the whole file must fail.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        ModelResource read;
        EXPECT_FALSE(readBytes(read, std::vector<u8>(bytes.begin(), bytes.begin() + long(length)))) << length;
    }

    // A vertex count of 2^32 - 1 in front of four vertices: refused once the data runs out,
    // without making room for the declared count first (ASan would report the attempt).
    ModelResource small;
    ModelResource::Mesh mesh;
    mesh.positions = arrayOf<Vector3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    small.getMeshes().pushBack(mesh);
    std::vector<u8> huge = bytesOf(small);
    // header 12, five u16 counts before the mesh (materials, transforms, M, P, meshes), then
    // render group i32 and R u16: V sits at 12 + 10 + 6.
    const size_t vertexCount = 12 + 10 + 6;
    ASSERT_EQ(u32At(huge, vertexCount), 4u);
    // The patched count claims far more vertices than the four that follow.
    const u32 declared = 0xFFFFFFFFu;
    std::memcpy(huge.data() + vertexCount, &declared, 4);
    ModelResource read;
    EXPECT_FALSE(readBytes(read, huge));
}
} // namespace
} // namespace ZORBEL::test
