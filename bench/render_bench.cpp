// The render dispatcher, each figure beside its reference in the same run:
// - sorting the batches of a frame (100 to 100,000, keys as materials and depths give them): the
//   dispatcher's sort against std::sort and std::stable_sort of the same batches, their
//   comparisons inlined; 4,000 and 6,000 keys lie each side of where the dispatcher's sort turns
//   from a comparison sort to radix passes;
// - recording a model mesh's run (material, transforms, vertex data, shader, draw) and submitting
//   it, per batch, against copying the same bytes into a reserved vector;
// - a frame of 10,000 such batches recorded, sorted and executed without a device or effects
//   (what the dispatcher itself costs);
// - 4,000 draws of real materials on a headless OpenGL ES context, with the GL entry points the
//   draw path uses replaced by counters while measuring (llvmpipe's own draw time would hide the
//   engine's): the engine's CPU time per draw for record, sort and execute, and GL calls per draw.
#include "core/Uri.h"
#include "engine/render/RadixSort64.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/resources/ResourceManager.h"
#include "engine/resources/Material.h"
#include "graphics/RenderDevice.h"
#include "graphics/VertexData.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "math/Vector4.h"
#include "support/TempDir.h"

#include "GLCallCounter.h"
#include "HeadlessResources.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
constexpr u32 SORT_BATCHES = 10000;
constexpr u32 FRAME_DRAWS = 4000;
constexpr u32 MATERIALS = 8;

// Keys as a frame gives them: four render groups, a quarter blended, 64 materials, any depth.
std::vector<RenderDispatcher::Batch> frameBatches(u32 n)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<f32> depth(0.0f, 1.0f);
    std::vector<RenderDispatcher::Batch> batches(n);
    for (u32 i = 0; i < n; ++i)
    {
        const bool blend = random() % 4 == 0;
        batches[i].key =
            RenderDispatcher::makeSortKey(random() % 4, blend, false, depth(random), random() % 64 * 977);
        batches[i].offset = i * 64;
        batches[i].count = 5;
    }
    return batches;
}

// A lambda, so that the references' comparisons are inlined as a caller's own would be.
constexpr auto byKey = [](const RenderDispatcher::Batch& a, const RenderDispatcher::Batch& b)
{ return a.key < b.key; };

// Small sorts are measured in runs: one iteration sorts as many separate copies of the unsorted
// batches as make up SORT_RUN_ELEMENTS, so that pausing the timer to restore them (outside the
// measurement, the same for all three) does not swamp a sort of 100 keys.
constexpr u32 SORT_RUN_ELEMENTS = 100000;

template <typename Sort> void sortBatches(benchmark::State& state, Sort&& sort)
{
    const u32 n = u32(state.range(0));
    const u32 copies = std::max<u32>(1, SORT_RUN_ELEMENTS / n);
    const std::vector<RenderDispatcher::Batch> unsorted = frameBatches(n);
    std::vector<std::vector<RenderDispatcher::Batch>> src(copies, unsorted);
    std::vector<RenderDispatcher::Batch> dst(n);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (std::vector<RenderDispatcher::Batch>& copy : src)
            std::copy(unsorted.begin(), unsorted.end(), copy.begin());
        state.ResumeTiming();
        for (std::vector<RenderDispatcher::Batch>& copy : src)
        {
            sort(copy, dst);
            benchmark::DoNotOptimize(dst.data());
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * n * copies);
}

// The sizes the sort and its reference are compared at: 4,000 and 6,000 stand either side of the
// switch from the comparison sort to the radix passes.
void sortSizes(benchmark::internal::Benchmark* benchmark)
{
    for (const int n : {100, 1000, 4000, 6000, 10000, 100000})
        benchmark->Arg(n);
}

void BM_SortRadix(benchmark::State& state)
{
    auto sorter = std::make_unique<RadixSort64>();
    sortBatches(
        state,
        [&sorter](std::vector<RenderDispatcher::Batch>& src, std::vector<RenderDispatcher::Batch>& dst)
        {
            sorter->sort(dst.data(), src.data(), u32(src.size()),
                         [](const RenderDispatcher::Batch& batch) { return batch.key; });
        });
}
BENCHMARK(BM_SortRadix)->Apply(sortSizes)->Unit(benchmark::kMicrosecond);

void BM_SortStdSort(benchmark::State& state)
{
    sortBatches(state, [](std::vector<RenderDispatcher::Batch>& src, std::vector<RenderDispatcher::Batch>&)
                { std::sort(src.begin(), src.end(), byKey); });
}
BENCHMARK(BM_SortStdSort)->Apply(sortSizes)->Unit(benchmark::kMicrosecond);

void BM_SortStdStableSort(benchmark::State& state)
{
    sortBatches(state, [](std::vector<RenderDispatcher::Batch>& src, std::vector<RenderDispatcher::Batch>&)
                { std::stable_sort(src.begin(), src.end(), byKey); });
}
BENCHMARK(BM_SortStdStableSort)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A model mesh's run for one material: material, transforms, vertex data, shader, draw.
void recordMesh(RenderDispatcher::CommandBuffer& commands, Material* material, const VertexData* data,
                const Matrix4& worldViewProjection)
{
    commands.add<SetMaterialState>()->material = material;
    SetTransformsState* transforms = commands.add<SetTransformsState>();
    transforms->material = material;
    transforms->worldViewProjection = worldViewProjection;
    SetVertexDataState* vertices = commands.add<SetVertexDataState>();
    vertices->material = material;
    vertices->vertexData = data;
    SetShaderState* shader = commands.add<SetShaderState>();
    shader->material = material;
    DrawPrimitiveState* draw = commands.add<DrawPrimitiveState>();
    draw->indices = data ? data->getIndexBuffer() : nullptr;
    draw->count = 6;
}

// Recording alone: the dispatcher is emptied outside the measurement (its draw executes nothing
// of note without a device and materials).
void BM_RecordBatch(benchmark::State& state)
{
    RenderDispatcher dispatcher(nullptr);
    const Matrix4 matrix;
    for (auto _ : state)
    {
        for (u32 i = 0; i < SORT_BATCHES; ++i)
        {
            RenderDispatcher::CommandBuffer commands = dispatcher.beginCommands();
            recordMesh(commands, nullptr, nullptr, matrix);
            dispatcher.submit(u64(i), commands);
        }
        state.PauseTiming();
        dispatcher.draw();
        state.ResumeTiming();
    }
    state.counters["ns_per_batch"] = benchmark::Counter(
        double(SORT_BATCHES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordBatch)->Unit(benchmark::kMicrosecond);

// The reference: the same 5 records' bytes (headers and payloads) appended to a
// reserved vector, the least any recorder of these commands can cost.
void BM_RecordBatchReferenceCopy(benchmark::State& state)
{
    constexpr size_t RUN_BYTES = 5 * 8 + sizeof(SetMaterialState) + sizeof(SetTransformsState) +
                                 sizeof(SetVertexDataState) + sizeof(SetShaderState) +
                                 sizeof(DrawPrimitiveState);
    std::vector<u8> run(RUN_BYTES, 1);
    std::vector<u8> buffer;
    buffer.reserve(RUN_BYTES * SORT_BATCHES);
    std::vector<RenderDispatcher::Batch> batches;
    batches.reserve(SORT_BATCHES);
    for (auto _ : state)
    {
        buffer.clear();
        batches.clear();
        for (u32 i = 0; i < SORT_BATCHES; ++i)
        {
            const size_t at = buffer.size();
            buffer.insert(buffer.end(), run.begin(), run.end());
            batches.push_back(RenderDispatcher::Batch{u64(i), u32(at), 5});
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(batches.data());
    }
    state.counters["ns_per_batch"] = benchmark::Counter(
        double(SORT_BATCHES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordBatchReferenceCopy)->Unit(benchmark::kMicrosecond);

// Record, sort and execute 10,000 batches with no device and no materials behind the commands.
void BM_FrameRecordSortExecute(benchmark::State& state)
{
    RenderDispatcher dispatcher(nullptr);
    const std::vector<RenderDispatcher::Batch> keys = frameBatches(SORT_BATCHES);
    const Matrix4 matrix;
    for (auto _ : state)
    {
        for (u32 i = 0; i < SORT_BATCHES; ++i)
        {
            RenderDispatcher::CommandBuffer commands = dispatcher.beginCommands();
            recordMesh(commands, nullptr, nullptr, matrix);
            dispatcher.submit(keys[i].key, commands);
        }
        dispatcher.draw();
    }
    state.counters["ns_per_batch"] = benchmark::Counter(
        double(SORT_BATCHES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameRecordSortExecute)->Unit(benchmark::kMicrosecond);

// An effect of an opaque and a blended technique, in fx/bench.fx.
void writeBenchEffect(const std::string& root)
{
    std::filesystem::create_directories(root + "/fx");
    const std::string vertex = "vertexShader{uniform mat4 u_worldViewProjMatrix;attribute vec3 a_position;"
                               "attribute vec4 a_color;varying vec4 v_color;void main(){v_color = a_color;"
                               "gl_Position = vec4(a_position, 1.0) * u_worldViewProjMatrix;}}";
    const std::string fragment =
        "fragmentShader{varying vec4 v_color;uniform vec4 u_tint;uniform float u_time;"
        "uniform vec2 u_screenSize;void main(){gl_FragColor = v_color * u_tint + "
        "vec4(u_time, u_screenSize, 0.0) * 0.0001;}}";
    const std::string text =
        "technique opaque{" + vertex + fragment +
        "renderState{blendEnable = false;depthEnable = true;depthWrite = true;depthFunc = less;}}"
        "technique blended{" +
        vertex + fragment +
        "renderState{blendEnable = true;blendSrc = src_alpha;blendDst = inv_src_alpha;depthEnable = true;"
        "depthWrite = false;}}";
    test::TempDir::write(root + "/fx/bench.fx", text);
}

bench::HeadlessResources& engine()
{
    static bench::HeadlessResources s_engine(&writeBenchEffect);
    return s_engine;
}

void BM_DispatcherFrame4000Draws(benchmark::State& state)
{
    RenderDeviceGL* device = engine().device;
    if (!device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    // Eight materials (six opaque, two blended) and two meshes.
    Material materials[MATERIALS];
    for (u32 m = 0; m < MATERIALS; ++m)
    {
        materials[m].setShader(Uri("fx:bench.fx"), m < 6 ? "opaque" : "blended");
        const Vector4 tint(f32(m) / MATERIALS, 1.0f, 1.0f, 0.5f);
        const int index = materials[m].getIndexOfParameter("u_tint");
        if (!materials[m].getShaderFx() || index < 0)
        {
            state.SkipWithError("the effect did not load");
            return;
        }
        materials[m].getParameters().write(index, &tint, sizeof(tint));
    }
    VertexData meshes[2];
    const Vector3 positions[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const Vector4 colours[4] = {Vector4(1, 1, 1, 1), Vector4(1, 1, 1, 1), Vector4(1, 1, 1, 1),
                                Vector4(1, 1, 1, 1)};
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    for (VertexData& mesh : meshes)
    {
        mesh.createVertexBuffer(device, VAF_POSITION | VAF_COLOR, 4);
        mesh.updateVertexBuffer(device, VA_POSITION, positions, 4, 0);
        mesh.updateVertexBuffer(device, VA_COLOR, colours, 4, 0);
        mesh.createIndexBuffer(device, 2, 6);
        mesh.updateIndexBuffer(device, indices, 6, 0);
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<f32> depth(0.0f, 1.0f);
    std::vector<f32> depths(FRAME_DRAWS);
    for (f32& d : depths)
        d = depth(random);
    RenderDispatcher dispatcher(device);
    Matrix4 matrix;
    u64 calls = 0;
    u64 draws = 0;
    const auto frame = [&]
    {
        for (u32 i = 0; i < FRAME_DRAWS; ++i)
        {
            Material* material = &materials[(i * 5) % MATERIALS];
            matrix.setTranslation(Vector3(0, 0, -depths[i]));
            RenderDispatcher::CommandBuffer commands = dispatcher.beginCommands();
            recordMesh(commands, material, &meshes[i & 1], matrix);
            dispatcher.submit(RenderDispatcher::makeSortKey(material, depths[i]), commands);
        }
        dispatcher.draw();
    };
    u64 redundant = 0;
    {
        Counting counting;
        for (auto _ : state)
        {
            s_calls = 0;
            frame();
            calls += s_calls;
            draws += FRAME_DRAWS;
        }
        // Outside the timed loop: the calls of a frame that leave the state they set unchanged,
        // counted on the second of two frames (the first teaches the recorder the state).
        Tracking tracking;
        frame();
        s_redundant = 0;
        frame();
        redundant = s_redundant;
    }
    state.counters["gl_calls_per_draw"] = draws ? double(calls) / double(draws) : 0.0;
    state.counters["redundant_gl_calls_per_draw"] = double(redundant) / double(FRAME_DRAWS);
    state.counters["ns_per_draw"] = benchmark::Counter(
        double(FRAME_DRAWS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    device->setRenderState(RenderState::DEFAULT, true);
    for (VertexData& mesh : meshes)
        mesh.destroy(device);
}
BENCHMARK(BM_DispatcherFrame4000Draws)->Unit(benchmark::kMicrosecond);
} // namespace
