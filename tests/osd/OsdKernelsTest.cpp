#include "OsdTestSupport.h"

#include "assetgen/SubdivisionBlob.h"
#include "graphics/osd/OsdKernels.h"
#include "graphics/osd/OsdTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace ZORBEL;
using namespace ZORBEL::test;

template <typename T> void fill(TArray<T>& out, std::initializer_list<T> values)
{
    out.clear();
    for (const T& v : values)
        out.pushBack(v);
}

// One level's table: level 0 empty, level 1 the given entries.
template <typename T> void level1(FarTable<T>& table, std::initializer_list<T> values)
{
    fill(table.data, values);
    fill(table.markers, {0, 0});
}

// A one-level mesh over control vertices 0..control-1 writing from `control` on.
FarMesh oneLevel(i32 control, i32 total, VertexKernelBatch batch)
{
    FarMesh mesh;
    mesh.levels = 1;
    mesh.vertexCount = total;
    fill(mesh.tables.vertsOffsets, {0, control});
    mesh.tables.batches.pushBack(batch);
    mesh.tables.regularBatches.pushBack(IntPair{0, batch.bSecond - batch.bFirst});
    return mesh;
}

// Vertices of 8 floats: vertex i at (i, 10 i, 100 i), normal (1, 0, 0), texture (0.5, i).
std::vector<float> numbered(i32 count)
{
    std::vector<float> v(size_t(count) * 8, -1.0f);
    for (i32 i = 0; i < count; ++i)
    {
        const float p[8] = {float(i), 10.0f * float(i), 100.0f * float(i), 1, 0, 0, 0.5f, float(i)};
        std::copy(p, p + 8, v.begin() + i * 8);
    }
    return v;
}

void refine(const FarMesh& mesh, std::vector<float>& vertices)
{
    OsdCpuComputeContext context(&mesh);
    context.Bind(vertices.data(), 8, nullptr, 0);
    OsdCpuKernelDispatcher::GetInstance().Refine(&mesh, -1, &context);
    context.Unbind();
}

float x(const std::vector<float>& v, i32 i)
{
    return v[size_t(i) * 8];
}

TEST(OsdKernels, FaceOfThreeCornersAndBoundaryEdges)
{
    // Face (1, 2, 3, 3) is a triangle; edge (0, 1) lies on a boundary, edge (0, 2) between faces
    // 4 and 4.
    FarMesh mesh = oneLevel(4, 7, VertexKernelBatch{1, 2, 0, 0, 0, 0, 0, 0});
    level1(mesh.tables.F_ITa, {0, 4});
    level1(mesh.tables.F_IT, {1u, 2u, 3u, 3u});
    level1(mesh.tables.E_IT, {0, 1, -1, -1, 0, 2, 4, 4});
    std::vector<float> v = numbered(7);
    refine(mesh, v);
    EXPECT_FLOAT_EQ(x(v, 4), 2.0f);                                // (1 + 2 + 3) / 3
    EXPECT_FLOAT_EQ(x(v, 5), 0.5f);                                // midpoint of 0 and 1
    EXPECT_FLOAT_EQ(x(v, 6), 0.25f * (0.0f + 2.0f + 2.0f + 2.0f)); // a, b and face point twice
    EXPECT_FLOAT_EQ(v[size_t(5) * 8 + 2], 50.0f);
    // Position and normal are refined, texture coordinates stay in their slots.
    for (i32 i = 4; i < 7; ++i)
    {
        EXPECT_FLOAT_EQ(v[size_t(i) * 8 + 3], 1.0f);
        EXPECT_FLOAT_EQ(v[size_t(i) * 8 + 6], 0.5f);
        EXPECT_FLOAT_EQ(v[size_t(i) * 8 + 7], float(i));
    }
}

TEST(OsdKernels, MultiplicityRepeatsRecordsOnTheOnlyLevel)
{
    // Three edge records under the table (2, 3, 3): records 0 and 1 once, record 2 twice. With one
    // level the first level is the last, so the table applies to it.
    FarMesh mesh = oneLevel(4, 8, VertexKernelBatch{0, 3, 0, 0, 0, 0, 0, 0});
    level1(mesh.tables.E_IT, {0, 1, -1, -1, 1, 2, -1, -1, 2, 3, -1, -1});
    fill(mesh.tables.edgeMultiplicity, {2, 3, 3});
    EXPECT_EQ(osdEdgeOutputCount(mesh.tables, 1), 4);
    std::vector<float> v = numbered(8);
    refine(mesh, v);
    EXPECT_FLOAT_EQ(x(v, 4), 0.5f);
    EXPECT_FLOAT_EQ(x(v, 5), 1.5f);
    EXPECT_FLOAT_EQ(x(v, 6), 2.5f);
    EXPECT_FLOAT_EQ(x(v, 7), 2.5f);
    EXPECT_FLOAT_EQ(v[size_t(7) * 8 + 7], 7.0f); // the copy keeps its slot's texture coordinate
}

TEST(OsdKernels, VertexRulesSmoothCreaseAndCorner)
{
    // Kernel B: vertex 0 of valence 4 with neighbours 1..4 and face points 5..8, weight 1.
    // Kernel A: vertex 1 on a boundary between 2 and 3, and vertex 4 as a corner.
    FarMesh mesh = oneLevel(9, 12, VertexKernelBatch{0, 0, 0, 1, 1, 3, 0, 0});
    level1(mesh.tables.V_ITa, {0, 4, 0, 0, 4, 1, 2, 3, -1, 4, -1, -1});
    level1(mesh.tables.V_IT, {1u, 5u, 2u, 6u, 3u, 7u, 4u, 8u});
    level1(mesh.tables.V_W, {1.0f, 0.0f, 0.0f});
    std::vector<float> v = numbered(12);
    refine(mesh, v);
    EXPECT_FLOAT_EQ(x(v, 9), 0.5f * 0.0f + (1 + 5 + 2 + 6 + 3 + 7 + 4 + 8) / 16.0f);
    EXPECT_FLOAT_EQ(x(v, 10), 0.75f * 1.0f + 0.125f * 2.0f + 0.125f * 3.0f);
    EXPECT_FLOAT_EQ(x(v, 11), 4.0f);
}

TEST(OsdKernels, UnknownTableIdReportsTypeOne)
{
    static EOsdErrorType s_reported;
    s_reported = EOsdErrorType(0);
    OsdSetErrorCallback([](EOsdErrorType type) { s_reported = type; });
    FarMesh mesh = oneLevel(1, 1, VertexKernelBatch{});
    OsdCpuComputeContext context(&mesh);
    EXPECT_EQ(context.GetTable(7, 1), nullptr);
    EXPECT_EQ(s_reported, OSD_ERROR_TABLE_ID);
    OsdSetErrorCallback(nullptr);
    EXPECT_EQ(FarCatmarkSubdivisionTables::GetNumTables(), 7u);
}

TEST(OsdKernels, BilinearLoopAndVertexEdits)
{
    FarMesh mesh = oneLevel(4, 8, VertexKernelBatch{});
    level1(mesh.tables.E_IT, {0, 2});
    level1(mesh.tables.V_ITa, {2, 3, 3, 0, 0});
    level1(mesh.tables.V_IT, {7u, 7u, 0u, 1u, 2u});
    level1(mesh.tables.V_W, {1.0f});
    std::vector<float> v = numbered(8);
    OsdCpuComputeContext context(&mesh);
    context.Bind(v.data(), 8, nullptr, 0);
    OsdCpuKernelDispatcher& d = OsdCpuKernelDispatcher::GetInstance();
    d.ApplyBilinearEdgeVerticesKernel(&mesh, 4, 1, 0, 1, &context);
    EXPECT_FLOAT_EQ(x(v, 4), 1.0f);
    d.ApplyBilinearVertexVerticesKernel(&mesh, 5, 1, 0, 1, &context);
    EXPECT_FLOAT_EQ(x(v, 5), 2.0f); // copy of vertex V_ITa[0]
    // Loop vertex B: parent 3 of valence 3 over neighbours 0, 1, 2.
    d.ApplyLoopVertexVerticesKernelB(&mesh, 6, 1, 0, 1, &context);
    const double c = 0.375 + 0.25 * std::cos(2.0 * 3.141592653589793 / 3.0);
    const double beta = (0.625 - c * c) / 3.0;
    EXPECT_NEAR(x(v, 6), 3.0 * (1.0 - 3.0 * beta) + (0.0 + 1.0 + 2.0) * beta, 1e-5);

    FarVertexEditTable set;
    set.level = 1;
    set.operation = 0;
    set.offset = 1;
    set.width = 2;
    fill(set.vertices, {7u});
    fill(set.values, {-3.0f, -4.0f});
    FarVertexEditTable add = set;
    add.operation = 1;
    fill(add.values, {1.0f, 1.0f});
    mesh.vertexEdits.pushBack(set);
    mesh.vertexEdits.pushBack(add);
    d.ApplyVertexEdits(&mesh, 0, 1, &context);
    EXPECT_FLOAT_EQ(v[7 * 8 + 0], 7.0f);
    EXPECT_FLOAT_EQ(v[7 * 8 + 1], -2.0f);
    EXPECT_FLOAT_EQ(v[7 * 8 + 2], -3.0f);
    context.Unbind();
}

// The generator's tables refine a mesh exactly as Catmull-Clark computed from its faces does,
// and the texture coordinates it wrote survive.
TEST(OsdKernels, GeneratorTablesMatchDirectCatmullClark)
{
    struct Case
    {
        const char* name;
        subdivblob::ControlMesh mesh;
        int levels;
    };
    subdivblob::ControlMesh withTriangle = subdivblob::makeGrid(3, 2.0f);
    withTriangle.faces[4] = {{withTriangle.faces[4][0], withTriangle.faces[4][1], withTriangle.faces[4][2],
                              withTriangle.faces[4][2]}};
    const Case cases[] = {
        {"cube 1", subdivblob::makeCube(1.0f), 1},    {"cube 2", subdivblob::makeCube(1.0f), 2},
        {"grid 1", subdivblob::makeGrid(4, 2.0f), 1}, {"grid 2", subdivblob::makeGrid(4, 2.0f), 2},
        {"grid with a triangle 2", withTriangle, 2},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> bytes = subdivblob::makeCatmarkBlob(c.mesh, c.levels);
        OsdBlob blob;
        const char* error = nullptr;
        ASSERT_TRUE(readOsdBlob(bytes.data(), bytes.size(), blob, &error)) << c.name << ": " << error;
        const u32 total = blob.vertexCount();
        std::vector<float> v(size_t(total) * 8, 0.0f);
        const u32 texPairs = blob.split.texcoords.count() / 2;
        for (u32 k = 0; k < texPairs; ++k)
        {
            v[size_t(total - texPairs + k) * 8 + 6] = blob.split.texcoords[2 * k];
            v[size_t(total - texPairs + k) * 8 + 7] = blob.split.texcoords[2 * k + 1];
        }
        for (size_t i = 0; i < c.mesh.positions.size(); ++i)
            v[(i / 3) * 8 + i % 3] = c.mesh.positions[i];
        refine(*blob.mesh, v);

        DirectMesh direct = DirectMesh::from(c.mesh);
        for (int l = 0; l < c.levels; ++l)
            direct = direct.refined();
        const u32 finest = blob.finestOffset();
        const u32 finestCount = total - u32(blob.split.splitCount) - finest;
        std::vector<Point> refined;
        for (u32 i = finest; i < finest + finestCount; ++i)
            refined.push_back({v[size_t(i) * 8], v[size_t(i) * 8 + 1], v[size_t(i) * 8 + 2]});
        EXPECT_TRUE(samePointSets(refined, direct.points, 1e-5)) << c.name;
        for (u32 k = 0; k < texPairs; ++k)
        {
            ASSERT_EQ(v[size_t(total - texPairs + k) * 8 + 6], blob.split.texcoords[2 * k]) << c.name;
            ASSERT_EQ(v[size_t(total - texPairs + k) * 8 + 7], blob.split.texcoords[2 * k + 1]) << c.name;
        }
    }
}

// The engine's 8-float layout is summed in vector registers; every other layout goes through the
// descriptor float by float. Both must give the same bits for position and normal, with the
// multiplicity copies of the last level, and the 8-float one must leave texture coordinates alone.
TEST(OsdKernels, EngineLayoutSumsBitForBitAsAnyOtherLayout)
{
    subdivblob::ControlMesh withTriangle = subdivblob::makeGrid(3, 2.0f);
    withTriangle.faces[4] = {{withTriangle.faces[4][0], withTriangle.faces[4][1], withTriangle.faces[4][2],
                              withTriangle.faces[4][2]}};
    const subdivblob::ControlMesh meshes[] = {subdivblob::makeCube(1.0f), withTriangle};
    for (const subdivblob::ControlMesh& mesh : meshes)
    {
        const std::vector<uint8_t> bytes = subdivblob::makeCatmarkBlob(mesh, 2);
        OsdBlob blob;
        const char* error = nullptr;
        ASSERT_TRUE(readOsdBlob(bytes.data(), bytes.size(), blob, &error)) << error;
        const u32 total = blob.vertexCount();
        constexpr i32 OTHER = 7;
        std::vector<float> engine(size_t(total) * 8, 0.25f);
        std::vector<float> other(size_t(total) * OTHER, 0.25f);
        for (size_t i = 0; i < mesh.positions.size(); ++i)
        {
            const size_t v = i / 3;
            const size_t k = i % 3;
            const float p = mesh.positions[i];
            // Normals unlike the positions, with bits below the leading ones, so that the upper
            // register's sums are checked too.
            const float n = 0.3f * p + 0.1f * float(k + 1) + 0.01f * float(v);
            engine[v * 8 + k] = other[v * OTHER + k] = p;
            engine[v * 8 + 3 + k] = other[v * OTHER + 3 + k] = n;
        }
        std::vector<float> texcoords(engine.size());
        for (size_t i = 0; i < engine.size(); ++i)
            texcoords[i] = engine[i] = i % 8 >= 6 ? float(i) : engine[i];

        refine(*blob.mesh, engine);
        OsdCpuComputeContext context(blob.mesh.get());
        context.Bind(other.data(), OTHER, nullptr, 0);
        OsdCpuKernelDispatcher::GetInstance().Refine(blob.mesh.get(), -1, &context);
        context.Unbind();

        const u32 refinedEnd = total - u32(blob.split.splitCount);
        for (u32 v = 0; v < refinedEnd; ++v)
        {
            for (u32 e = 0; e < 6; ++e)
                ASSERT_EQ(engine[size_t(v) * 8 + e], other[size_t(v) * OTHER + e])
                    << "vertex " << v << ", " << e;
            ASSERT_EQ(engine[size_t(v) * 8 + 6], texcoords[size_t(v) * 8 + 6]) << "vertex " << v;
            ASSERT_EQ(engine[size_t(v) * 8 + 7], texcoords[size_t(v) * 8 + 7]) << "vertex " << v;
        }
    }
}
} // namespace
