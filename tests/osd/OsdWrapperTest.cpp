// The subdivision wrapper on the processor: materials from the partition table, the checks of the
// mesh it is set up from, skinning, and the service that owns the shared compute controller.
#include "OsdTestSupport.h"

#include "assetgen/SubdivisionBlob.h"
#include "graphics/OSDManager.h"
#include "graphics/osd/OSDWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace ZORBEL;
using namespace ZORBEL::test;

// The grid of 2 x 2 quads at level 1 with its mesh arrays: every vertex on bone 0.
struct GridMesh
{
    subdivblob::ControlMesh control = subdivblob::makeGrid(2, 2.0f);
    std::vector<uint8_t> blob = subdivblob::makeCatmarkBlob(control, 1);
    std::vector<float> weights, indices, normals;
    Matrix4 bind[2];
    u16 boneMap[2] = {0, 1};

    GridMesh()
    {
        const size_t n = control.positions.size() / 3;
        weights.assign(n * 4, 0.0f);
        indices.assign(n * 4, 0.0f);
        normals.assign(n * 3, 0.0f);
        for (size_t v = 0; v < n; ++v)
        {
            weights[v * 4] = 1.0f;
            normals[v * 3 + 2] = 1.0f;
        }
    }
    OsdMeshSource source()
    {
        OsdMeshSource s;
        s.weights = weights.data();
        s.indices = indices.data();
        s.positions = control.positions.data();
        s.normals = normals.data();
        s.inverseBind = bind[0].m;
        s.inverseBindCount = 2;
        s.boneMap = boneMap;
        s.boneMapCount = 2;
        s.vertexCount = int(control.positions.size() / 3);
        s.transformCount = 2;
        return s;
    }
};

TEST(OsdWrapper, PartitionsForMaterialsThreeThenOneMakeFourMaterials)
{
    GridMesh grid;
    OsdBlob blob;
    ASSERT_TRUE(readOsdBlob(grid.blob.data(), grid.blob.size(), blob, nullptr));
    // Two partitions of the grid: the left half becomes material 3, the right half material 1.
    blob.partitions[0] = (3 << 16) | 0;
    blob.partitions[3] = (1 << 16) | 1;
    const std::vector<uint8_t> bytes = writeBlob(blob);
    OSDWrapper wrapper(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(wrapper.hasMesh()) << wrapper.getError();
    const TArray<MaterialAttribute>& materials = wrapper.getMesh()->getMaterials();
    ASSERT_EQ(materials.count(), 4u);
    EXPECT_EQ(materials[0].materialIndex, -1);
    EXPECT_EQ(materials[2].materialIndex, -1);
    EXPECT_EQ(materials[3].materialIndex, 3);
    EXPECT_EQ(materials[1].materialIndex, 1);
    EXPECT_EQ(materials[1].partitions[0].frameIndex, 1);
    ASSERT_TRUE(wrapper.setupFromMesh(grid.source()));
    const bool visible[2] = {true, true};
    wrapper.setVisibility(visible);
    EXPECT_FALSE(wrapper.isMaterialVisible(0));
    EXPECT_TRUE(wrapper.isMaterialVisible(1));
    EXPECT_FALSE(wrapper.isMaterialVisible(2));
    EXPECT_TRUE(wrapper.isMaterialVisible(3));
    EXPECT_FALSE(wrapper.isMaterialVisible(-1));
}

TEST(OsdWrapper, TheMeshItIsSetUpFromIsChecked)
{
    struct Case
    {
        const char* name;
        void (*change)(GridMesh&, OsdMeshSource&);
        bool accepted;
    };
    const Case cases[] = {
        {"as made", [](GridMesh&, OsdMeshSource&) {}, true},
        // An unweighted bone is left out of the blend, so its index is never used.
        {"unweighted bone past the map", [](GridMesh& g, OsdMeshSource&) { g.indices[1] = 7.0f; }, true},
        {"weighted bone past the map",
         [](GridMesh& g, OsdMeshSource&)
         {
             g.indices[1] = 7.0f;
             g.weights[1] = 0.5f;
         },
         false},
        {"first bone negative", [](GridMesh& g, OsdMeshSource&) { g.indices[0] = -1.0f; }, false},
        {"NaN weight",
         [](GridMesh& g, OsdMeshSource&) { g.weights[2] = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"bone map naming a missing transform", [](GridMesh& g, OsdMeshSource&) { g.boneMap[1] = 2; }, false},
        {"bind matrices not one per bone", [](GridMesh&, OsdMeshSource& s) { s.inverseBindCount = 1; },
         false},
        {"bone map too long",
         [](GridMesh&, OsdMeshSource& s)
         {
             s.boneMapCount = int(OSDW_MAX_TRANSFORMS) + 1;
             s.inverseBindCount = s.boneMapCount;
         },
         false},
        {"more vertices than the control level", [](GridMesh&, OsdMeshSource& s) { s.vertexCount += 1; },
         false},
        {"frame index past the transforms", [](GridMesh&, OsdMeshSource& s) { s.transformCount = 1; }, false},
    };
    for (const Case& c : cases)
    {
        GridMesh grid;
        OSDWrapper wrapper(grid.blob.data(), int(grid.blob.size()));
        ASSERT_TRUE(wrapper.hasMesh());
        OsdMeshSource source = grid.source();
        c.change(grid, source);
        EXPECT_EQ(wrapper.setupFromMesh(source), c.accepted) << c.name;
        // A refused mesh is neither visible nor refined.
        const bool visible[2] = {true, true};
        wrapper.setVisibility(visible);
        EXPECT_EQ(wrapper.isVisible(), c.accepted) << c.name;
    }
}

TEST(OsdWrapper, SkinningBlendsWeightedBonesAndRotatesNormalsByTheModel)
{
    GridMesh grid;
    // Vertex 0 half on bone 1, which is moved up by 2 (bind matrix identity).
    grid.indices[1] = 1.0f;
    grid.weights[0] = 0.5f;
    grid.weights[1] = 0.5f;
    OSDWrapper wrapper(grid.blob.data(), int(grid.blob.size()));
    ASSERT_TRUE(wrapper.setupFromMesh(grid.source()));
    Matrix4 bones[2];
    bones[1].setTranslation(Vector3(0.0f, 2.0f, 0.0f));
    // The model matrix turns normals a quarter turn about X: +Z becomes +Y.
    const Matrix4 model(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    wrapper.setUpdateData(bones[0].m, model.m);
    wrapper.update();
    const Uniform* mesh = static_cast<const Uniform*>(wrapper.getMesh());
    const float* v = mesh->vertices();
    EXPECT_FLOAT_EQ(v[0], grid.control.positions[0]);
    EXPECT_FLOAT_EQ(v[1], grid.control.positions[1] + 1.0f);
    EXPECT_FLOAT_EQ(v[8 + 1], grid.control.positions[4]); // vertex 1 only on bone 0
    EXPECT_NEAR(v[3 + 1], 1.0f, 1e-6f);
    EXPECT_NEAR(v[3 + 2], 0.0f, 1e-6f);
    // Positions stay in model space: the model matrix reaches the shader, not the vertices.
    EXPECT_FLOAT_EQ(v[2], grid.control.positions[2]);
}

TEST(OsdWrapper, TheServiceOwnsTheOsdQueueAndFreesTheSharedController)
{
    GridMesh grid;
    {
        OSDWrapper wrapper(grid.blob.data(), int(grid.blob.size()));
        EXPECT_TRUE(OSDWrapper::isInitialized());
    }
    OSDManager manager;
    EXPECT_TRUE(manager.onStartup());
    EXPECT_STREQ(manager.getQueue().getName().c_str(), "osd");
    EXPECT_TRUE(manager.getQueue().defersResults());
    manager.onUpdate();
    EXPECT_FALSE(manager.getQueue().isStarted()) << "nothing queues work on it";
    EXPECT_TRUE(manager.onShutdown());
    EXPECT_FALSE(OSDWrapper::isInitialized());
    // The job the queue would run updates the wrapper it is given.
    OSDWrapper wrapper(grid.blob.data(), int(grid.blob.size()));
    ASSERT_TRUE(wrapper.setupFromMesh(grid.source()));
    Matrix4 bones[2];
    bones[0].setTranslation(Vector3(0.0f, 0.0f, 3.0f));
    wrapper.setUpdateData(bones[0].m, Matrix4().m);
    EXPECT_EQ(manager.getUpdateJob().onExecute(&wrapper), 0);
    EXPECT_FLOAT_EQ(static_cast<const Uniform*>(wrapper.getMesh())->vertices()[2],
                    grid.control.positions[2] + 3.0f);
    OSDWrapper::shutdown();
}
} // namespace
