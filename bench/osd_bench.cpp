// One frame of a skinned subdivision mesh on the processor: skinning of the control vertices,
// refinement through the tables and the seam copy, timed apart, on closed meshes of about 1,000
// and 10,000 control vertices at levels 1 and 2. Refinement is set beside OpenSubdiv's CPU
// evaluator applying its stencils to the same 6 floats per vertex at an 8-float stride; before
// timing, both refined point sets must agree (as sets: the two number vertices differently).
#include "assetgen/SubdivisionBlob.h"
#include "graphics/osd/OSDWrapper.h"

#include <benchmark/benchmark.h>

#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/osd/bufferDescriptor.h>
#include <opensubdiv/osd/cpuEvaluator.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace ZORBEL;
namespace osd = OpenSubdiv;

namespace
{
// Bone count: each vertex's four bone indices wrap modulo it, and bind, bones and boneMap each
// hold this many entries.
constexpr int BONES = 8;

// A closed box of n x n quads per side, pushed towards a sphere, each side its own square of the
// texture (so the box's edges are seams).
subdivblob::ControlMesh makeBoxSphere(int n)
{
    subdivblob::ControlMesh mesh;
    // Maps each lattice point to its vertex id, so a corner or edge point shared by adjacent quads
    // or sides becomes one vertex. This makes the box closed with 6 n^2 + 2 vertices instead of 6
    // (n+1)^2.
    std::map<std::tuple<int, int, int>, int> index;
    auto vertex = [&](int x, int y, int z)
    {
        const auto key = std::make_tuple(x, y, z);
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        // Maps lattice 0..n to -1..1, then scales to unit length. For example, n = 2 and (2, 2, 1)
        // give (1, 1, 0), which becomes (0.707, 0.707, 0). The length is never zero because the
        // fixed axis is always at -1 or 1.
        const float p[3] = {2.0f * float(x) / float(n) - 1.0f, 2.0f * float(y) / float(n) - 1.0f,
                            2.0f * float(z) / float(n) - 1.0f};
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (float c : p)
            mesh.positions.push_back(c / len);
        // The id of the vertex just appended, since positions hold three floats per vertex.
        const int id = int(mesh.positions.size() / 3) - 1;
        index[key] = id;
        return id;
    };
    // Each side: a fixed axis at 0 or n, two running axes in an order that faces outwards.
    struct Side
    {
        int axis;
        int value;
        int u;
        int v;
    };
    const Side sides[6] = {{0, n, 1, 2}, {0, 0, 2, 1}, {1, n, 2, 0},
                           {1, 0, 0, 2}, {2, n, 0, 1}, {2, 0, 1, 0}};
    for (int s = 0; s < 6; ++s)
    {
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
            {
                int corner[4];
                // The corners in (u, v) order (0,0), (1,0), (1,1), (0,1), so each face winds the
                // same way as its side's axis order.
                const int du[4] = {0, 1, 1, 0};
                const int dv[4] = {0, 0, 1, 1};
                for (int k = 0; k < 4; ++k)
                {
                    int c[3];
                    c[sides[s].axis] = sides[s].value;
                    c[sides[s].u] = i + du[k];
                    c[sides[s].v] = j + dv[k];
                    corner[k] = vertex(c[0], c[1], c[2]);
                }
                mesh.faces.push_back({{corner[0], corner[1], corner[2], corner[3]}});
                // The six sides tile a 3-by-2 atlas, with column s % 3 and row s / 3. For s = 4, i
                // = j = 0 and n = 13, u0 = 1/3 and v0 = 0.5, and the quad spans (1/13)/3 by
                // (1/13)/2.
                const float u0 = (float(s % 3) + float(i) / float(n)) / 3.0f;
                const float v0 = (float(s / 3) + float(j) / float(n)) / 2.0f;
                const float d = 1.0f / float(n);
                mesh.faceUVs.push_back({u0, v0, u0 + d / 3, v0, u0 + d / 3, v0 + d / 2, u0, v0 + d / 2});
                // Sides at value n (even s) get 0 and sides at 0 (odd s) get 1, for both material
                // and partition.
                mesh.faceMaterial.push_back(s % 2);
                mesh.facePartition.push_back(s % 2);
            }
        }
    }
    mesh.frameIndices = {0, 0};
    return mesh;
}

// Built once per (n, level). If setup fails, mesh stays null. agree is true only if the OpenSubdiv
// points match ours. ready() checks both before any timing.
struct Fixture
{
    subdivblob::ControlMesh control;
    std::vector<uint8_t> blob;
    // Four weights and four indices per vertex, with the indices stored as floats, plus three
    // normal floats per vertex.
    std::vector<float> weights, indices, normals;
    // bind stays default-constructed. bones are default matrices, each with a y translation of
    // 0.01 times its index.
    std::vector<Matrix4> bind, bones;
    std::vector<u16> boneMap;
    std::unique_ptr<OSDWrapper> wrapper;
    Uniform* mesh = nullptr;
    // The reference.
    std::unique_ptr<const osd::Far::StencilTable> stencils;
    std::vector<float> osdSource, osdRefined;
    bool agree = false;

    Fixture(int n, int level)
    {
        control = makeBoxSphere(n);
        blob = subdivblob::makeCatmarkBlob(control, level);
        const size_t count = control.positions.size() / 3;
        for (size_t v = 0; v < count; ++v)
        {
            // Four bones per vertex with weights 0.4, 0.3, 0.2, 0.1.
            for (int k = 0; k < 4; ++k)
            {
                // For example, vertex 6 gets bones 6, 7, 0, 1 with weights 0.4, 0.3, 0.2, 0.1,
                // which sum to 1.
                indices.push_back(float((v + size_t(k)) % BONES));
                weights.push_back(0.4f - 0.1f * float(k));
            }
            // On the unit sphere a vertex's position is its outward normal, so the position is
            // copied as the normal.
            for (int k = 0; k < 3; ++k)
                normals.push_back(control.positions[v * 3 + size_t(k)]);
        }
        bind.resize(BONES);
        bones.resize(BONES);
        for (int b = 0; b < BONES; ++b)
        {
            boneMap.push_back(u16(b));
            bones[size_t(b)].setTranslation(Vector3(0.0f, 0.01f * float(b), 0.0f));
        }
        // The wrapper reads the blob from this vector. wrapper is declared after blob, so it is
        // destroyed first.
        wrapper = std::make_unique<OSDWrapper>(blob.data(), int(blob.size()));
        OsdMeshSource source;
        source.weights = weights.data();
        source.indices = indices.data();
        source.positions = control.positions.data();
        source.normals = normals.data();
        // Passes the first matrix's floats with a count of BONES, which relies on the vector
        // holding the matrices back to back.
        source.inverseBind = bind[0].m;
        source.inverseBindCount = BONES;
        source.boneMap = boneMap.data();
        source.boneMapCount = BONES;
        source.vertexCount = int(count);
        source.transformCount = BONES;
        // Returning here leaves mesh null, so every benchmark for this size skips with an error.
        if (!wrapper->setupFromMesh(source))
            return;
        mesh = static_cast<Uniform*>(wrapper->getMesh());
        // update() runs skinning, refinement and the seam copy once, so mesh->vertices() holds
        // skinned control vertices before they are copied into osdSource.
        wrapper->setUpdateData(bones[0].m, Matrix4().m);
        wrapper->update();

        // OpenSubdiv's stencils for the same topology, boundaries as ours (none: the mesh is closed).
        std::vector<int> perFace(control.faces.size(), 4);
        std::vector<int> faceIndices;
        for (const auto& f : control.faces)
            faceIndices.insert(faceIndices.end(), f.begin(), f.end());
        osd::Far::TopologyDescriptor desc;
        desc.numVertices = int(count);
        desc.numFaces = int(control.faces.size());
        desc.numVertsPerFace = perFace.data();
        desc.vertIndicesPerFace = faceIndices.data();
        osd::Sdc::Options options;
        // Boundary interpolation only affects boundary edges, and this mesh has none.
        options.SetVtxBoundaryInterpolation(osd::Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
        using Factory = osd::Far::TopologyRefinerFactory<osd::Far::TopologyDescriptor>;
        std::unique_ptr<osd::Far::TopologyRefiner> refiner(
            Factory::Create(desc, Factory::Options(osd::Sdc::SCHEME_CATMARK, options)));
        // Only the finest level gets stencils (no intermediate levels), so GetNumStencils() equals
        // the finest vertex count that samePoints compares. Offsets are generated because
        // EvalStencils takes them.
        refiner->RefineUniform(osd::Far::TopologyRefiner::UniformOptions(level));
        osd::Far::StencilTableFactory::Options stencilOptions;
        stencilOptions.generateIntermediateLevels = false;
        stencilOptions.generateOffsets = true;
        stencils.reset(osd::Far::StencilTableFactory::Create(*refiner, stencilOptions));
        // The skinned control vertices, as ours refine them.
        osdSource.assign(mesh->vertices(), mesh->vertices() + count * 8);
        // One zeroed 8-float slot per stencil.
        osdRefined.assign(size_t(stencils->GetNumStencils()) * 8, 0.0f);
        refineReference();
        agree = samePoints();
    }

    void refineReference()
    {
        // Offset 0, length 6, stride 8: only the first 6 floats of each vertex are blended, and
        // the last two of each output slot stay 0.
        const osd::Osd::BufferDescriptor desc(0, 6, 8);
        osd::Osd::CpuEvaluator::EvalStencils(osdSource.data(), desc, osdRefined.data(), desc,
                                             &stencils->GetSizes()[0], &stencils->GetOffsets()[0],
                                             &stencils->GetControlIndices()[0], &stencils->GetWeights()[0], 0,
                                             stencils->GetNumStencils());
    }

    // Every finest vertex of ours matches one of the reference's within 1e-4, one to one.
    bool samePoints() const
    {
        const OsdBlob& b = mesh->blob();
        const u32 first = b.finestOffset();
        // Our finest vertices run from finestOffset to the end, less the split seam vertices.
        // Those copies are left out so each remaining point has exactly one reference partner.
        const u32 count = u32(b.split.totalVertices - b.split.splitCount) - first;
        // A count mismatch fails before any matching.
        if (count != u32(stencils->GetNumStencils()))
            return false;
        // Cells of 1e-3 are ten times the 1e-4 tolerance, so a match lies in the same cell or a
        // neighbouring one.
        constexpr float CELL = 1e-3f;
        auto key = [](const float* p, int dx, int dy, int dz)
        {
            const int64_t x = int64_t(std::floor(p[0] / CELL)) + dx;
            const int64_t y = int64_t(std::floor(p[1] / CELL)) + dy;
            const int64_t z = int64_t(std::floor(p[2] / CELL)) + dz;
            // Cell coordinates are mixed by multiply and XOR. Different cells can collide, which
            // only adds candidates, since the exact test below decides.
            return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791);
        };
        std::unordered_multimap<int64_t, u32> grid;
        for (u32 i = 0; i < count; ++i)
            grid.emplace(key(&osdRefined[size_t(i) * 8], 0, 0, 0), i);
        // Each reference point can be claimed once, so two of our points at one spot need two
        // reference points. Matching is greedy first-fit.
        std::vector<bool> used(count, false);
        for (u32 i = 0; i < count; ++i)
        {
            const float* p = mesh->vertices() + size_t(first + i) * 8;
            bool found = false;
            // d runs over 27 neighbour cells as dx = d%3-1, dy = d/3%3-1, dz = d/9-1. For example,
            // d = 0 is (-1,-1,-1) and d = 13 is (0,0,0).
            for (int d = 0; d < 27 && !found; ++d)
            {
                auto range = grid.equal_range(key(p, d % 3 - 1, d / 3 % 3 - 1, d / 9 - 1));
                for (auto it = range.first; it != range.second && !found; ++it)
                {
                    const float* q = &osdRefined[size_t(it->second) * 8];
                    if (!used[it->second] && std::fabs(p[0] - q[0]) < 1e-4f &&
                        std::fabs(p[1] - q[1]) < 1e-4f && std::fabs(p[2] - q[2]) < 1e-4f)
                    {
                        used[it->second] = true;
                        found = true;
                    }
                }
            }
            // A single unmatched point fails the whole comparison.
            if (!found)
                return false;
        }
        return true;
    }
};

Fixture& fixture(int n, int level)
{
    // Fixtures are built lazily per (n, level), before any timing loop, and shared by all five
    // benchmarks until exit.
    static std::map<std::pair<int, int>, std::unique_ptr<Fixture>> s_fixtures;
    std::unique_ptr<Fixture>& f = s_fixtures[{n, level}];
    if (!f)
        f = std::make_unique<Fixture>(n, level);
    return *f;
}

// About 1,000 and 10,000 control vertices: 6 n^2 + 2.
void sizes(benchmark::internal::Benchmark* b)
{
    // n = 13 gives 6*169 + 2 = 1,016 control vertices, and n = 41 gives 6*1,681 + 2 = 10,088.
    for (int n : {13, 41})
        for (int level : {1, 2})
            b->Args({n, level});
}

bool ready(benchmark::State& state, Fixture& f)
{
    if (!f.mesh)
    {
        state.SkipWithError("the mesh did not set up");
        return false;
    }
    if (!f.agree)
    {
        state.SkipWithError("the refined points differ from OpenSubdiv's");
        return false;
    }
    state.counters["control"] = double(f.control.positions.size() / 3);
    return true;
}

void BM_Skin(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)), int(state.range(1)));
    if (!ready(state, f))
        return;
    const Matrix4 model;
    for (auto _ : state)
        f.mesh->skin(reinterpret_cast<const float(*)[16]>(f.bones[0].m),
                     reinterpret_cast<const float(*)[16]>(model.m));
    benchmark::DoNotOptimize(f.mesh->vertices()[0]);
}
BENCHMARK(BM_Skin)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_Refine(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)), int(state.range(1)));
    if (!ready(state, f))
        return;
    for (auto _ : state)
        f.mesh->refine();
    benchmark::DoNotOptimize(f.mesh->vertices()[0]);
}
BENCHMARK(BM_Refine)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_RefineOpenSubdiv(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)), int(state.range(1)));
    if (!ready(state, f))
        return;
    for (auto _ : state)
        f.refineReference();
    benchmark::DoNotOptimize(f.osdRefined[0]);
}
BENCHMARK(BM_RefineOpenSubdiv)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_SeamCopy(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)), int(state.range(1)));
    if (!ready(state, f))
        return;
    // Reports how many split seam vertices each copy handles.
    state.counters["seams"] = double(f.mesh->blob().split.splitCount);
    for (auto _ : state)
        f.mesh->copySeams();
    benchmark::DoNotOptimize(f.mesh->vertices()[0]);
}
BENCHMARK(BM_SeamCopy)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// Skinning, refinement and the seam copy together: the frame's whole processor share.
void BM_Frame(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)), int(state.range(1)));
    if (!ready(state, f))
        return;
    for (auto _ : state)
        f.wrapper->update();
    benchmark::DoNotOptimize(f.mesh->vertices()[0]);
}
BENCHMARK(BM_Frame)->Apply(sizes)->Unit(benchmark::kMicrosecond);
} // namespace
