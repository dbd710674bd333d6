// A scene of 1,000, 10,000 or 100,000 transforms (five children a node, filled level by level),
// updated and culled per frame: once still, once with the root moving so that every world
// transform is recomputed. The reference does the same arithmetic over flat arrays (compose
// with the parent, transform the bounds, grow the parent's bounds) with no tree, no virtual calls
// and no type checks: what the scene's bookkeeping costs is the difference. Goal: the update pass
// with the root moving under 100 ns a node.

#include "core/Locator.h"
#include "engine/render/RenderView.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SceneGraph.h"
#include "math/AABBox.h"
#include "math/Transform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace ZORBEL;

namespace
{
constexpr u32 BRANCHING = 5;
// Deep enough for the largest size; smaller sizes stop filling earlier.
constexpr u32 DEPTH = 10;

// Parent index of each node below the root (-1 for the root's children), level by level.
std::vector<int> treeShape(u32 count)
{
    std::vector<int> parents;
    std::vector<int> level{-1};
    for (u32 depth = 0; depth < DEPTH && parents.size() < count; ++depth)
    {
        std::vector<int> next;
        for (int parent : level)
        {
            for (u32 c = 0; c < BRANCHING && parents.size() < count; ++c)
            {
                next.push_back(int(parents.size()));
                parents.push_back(parent);
            }
        }
        level = std::move(next);
    }
    return parents;
}

Transform childPlacement(u32 i)
{
    return Transform(Vector3(1, 1, 1), Quaternion(Vector3(0, 1, 0), Radian(0.01f * f32(i % 7))),
                     Vector3(f32(i % 5) - 2.0f, 0.5f, -f32(i % 3)));
}

struct SceneFixture
{
    explicit SceneFixture(u32 count)
    {
        Locator::initialize();
        scene = std::make_unique<SceneGraph>(nullptr);
        camera = scene->createNode<SGCamera>(String("camera"), nullptr);
        camera->getCamera().setPerspective(Radian(1.0f), 0.1f, 100.0f);
        camera->setLocalPosition(Vector3(0, 2, 30));
        view.setCamera(&camera->getCamera());
        view.setFlags(1);
        const std::vector<int> parents = treeShape(count);
        std::vector<SGTransform*> nodes;
        nodes.reserve(parents.size());
        for (u32 i = 0; i < parents.size(); ++i)
        {
            SGGroup* parent = parents[i] < 0 ? nullptr : nodes[u32(parents[i])];
            SGTransform* node = scene->createNode<SGTransform>(String("n"), parent);
            node->setLocalTransform(childPlacement(i));
            nodes.push_back(node);
        }
        scene->update(0);
    }
    ~SceneFixture()
    {
        scene.reset();
        Locator::terminate();
    }

    std::unique_ptr<SceneGraph> scene;
    SGCamera* camera = nullptr;
    RenderView view{nullptr, String("bench")};
};

void perNode(benchmark::State& state, u32 count)
{
    state.counters["per_node"] = benchmark::Counter(
        f64(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SceneUpdate(benchmark::State& state)
{
    const u32 count = u32(state.range(1));
    SceneFixture fixture(count);
    const bool moving = state.range(0) != 0;
    SGTransform* root = static_cast<SGTransform*>(fixture.scene->getRoot());
    f32 x = 0.0f;
    for (auto _ : state)
    {
        if (moving)
            root->setLocalPosition(Vector3(x += 0.001f, 0, 0));
        fixture.scene->update(0);
    }
    perNode(state, count);
}
BENCHMARK(BM_SceneUpdate)
    ->ArgNames({"rootMoving", "nodes"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMicrosecond);

void BM_SceneUpdateAndCull(benchmark::State& state)
{
    const u32 count = u32(state.range(1));
    SceneFixture fixture(count);
    const bool moving = state.range(0) != 0;
    SGTransform* root = static_cast<SGTransform*>(fixture.scene->getRoot());
    f32 x = 0.0f;
    for (auto _ : state)
    {
        if (moving)
            root->setLocalPosition(Vector3(x += 0.001f, 0, 0));
        fixture.scene->update(0);
        fixture.scene->render(&fixture.view, 0);
    }
    perNode(state, count);
}
BENCHMARK(BM_SceneUpdateAndCull)
    ->ArgNames({"rootMoving", "nodes"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMicrosecond);

// The reference: the update's arithmetic over flat arrays, parents before children.
void BM_ReferenceFlatUpdate(benchmark::State& state)
{
    const std::vector<int> parents = treeShape(u32(state.range(0)));
    const u32 count = u32(parents.size());
    std::vector<Transform> local(count);
    std::vector<Transform> world(count);
    std::vector<AABBox> bounds(count);
    for (u32 i = 0; i < count; ++i)
        local[i] = childPlacement(i);
    const AABBox localBounds(Vector3(-2, -2, -2), Vector3(2, 2, 2));
    Transform root;
    AABBox rootBounds;
    f32 x = 0.0f;
    for (auto _ : state)
    {
        root.position = Vector3(x += 0.001f, 0, 0);
        rootBounds = localBounds.transformed(root.getMatrix());
        for (u32 i = 0; i < count; ++i)
        {
            const int p = parents[i];
            world[i] = local[i] * (p < 0 ? root : world[u32(p)]);
            bounds[i] = localBounds.transformed(world[i].getMatrix());
        }
        // Children come after their parents: growing from the last up reaches every ancestor.
        for (u32 i = count; i-- > 0;)
        {
            const int p = parents[i];
            (p < 0 ? rootBounds : bounds[u32(p)]).grow(bounds[i]);
        }
        benchmark::DoNotOptimize(rootBounds);
        benchmark::ClobberMemory();
    }
    perNode(state, count);
}
BENCHMARK(BM_ReferenceFlatUpdate)
    ->ArgName("nodes")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
} // namespace
