// A frame of a script that moves 1,000 transforms through the Transform bindings (each call reads
// the carrier, resolves the handle, reads the "Vector" table and sets the node's local position)
// beside the same 1,000 moves made natively on the same nodes, in the same run.
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"
#include "math/Vector3.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ZORBEL;

constexpr int TRANSFORM_COUNT = 1000;

const char* const SCRIPT = R"(
scene = Scene.create()
nodes = {}
for i = 1, 1000 do
    nodes[i] = Scene.createTransform(scene, 'node' .. i)
end
function frame(t)
    for i = 1, 1000 do
        Transform.setPosition(nodes[i], {x = i, y = t, z = -i})
    end
end
local p = {}
function frameReusingTable(t)
    for i = 1, 1000 do
        p.x, p.y, p.z = i, t, -i
        Transform.setPosition(nodes[i], p)
    end
end
)";

// One scene of 1,000 transforms built by the script, and the same nodes as pointers.
class World
{
public:
    World()
    {
        Locator::initialize();
        m_scenes = Locator::getGeneric<SceneManager>();
        m_env = std::make_unique<LEnvZorbel>("Application", new LAllocator());
        L = m_env->getState();
        if (luaL_dostring(L, SCRIPT) != 0 || !m_scenes || m_scenes->getSceneCount() != 1)
            return;
        SceneGraph* graph = m_scenes->getScene(0);
        for (int i = 1; i <= TRANSFORM_COUNT; ++i)
        {
            const std::string name = "node" + std::to_string(i);
            if (SGTransform* node = graph->findByName<SGTransform>(name.c_str()))
                m_nodes.push_back(node);
        }
    }
    ~World()
    {
        m_env.reset();
        Locator::terminate();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool ready() const { return m_nodes.size() == size_t(TRANSFORM_COUNT); }

    TObjectManager<void> m_handles;
    SceneManager* m_scenes = nullptr;
    std::unique_ptr<LEnvZorbel> m_env;
    lua_State* L = nullptr;
    std::vector<SGTransform*> m_nodes;
};

World& world()
{
    static World s_world;
    return s_world;
}

// A frame function of the script; each call of it moves every node.
void runFrames(benchmark::State& state, const char* frame)
{
    World& w = world();
    if (!w.ready())
    {
        state.SkipWithError("the script did not build its scene");
        return;
    }
    lua_State* L = w.L;
    double t = 0.0;
    for (auto _ : state)
    {
        lua_getglobal(L, frame);
        lua_pushnumber(L, t);
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            state.SkipWithError("the frame function failed");
            return;
        }
        t += 1.0;
    }
    // The last move made through the bindings reached the node.
    const Vector3& last = w.m_nodes.back()->getLocalTransform().position;
    if (last.x != f32(TRANSFORM_COUNT) || last.y != f32(t - 1.0))
        state.SkipWithError("the moves did not reach the nodes");
    state.SetItemsProcessed(state.iterations() * TRANSFORM_COUNT);
}

// A new position table per call, as most scripts write it: the script's own allocation runs a
// collector step each time.
void BM_LuaMovesThousandTransforms(benchmark::State& state)
{
    runFrames(state, "frame");
}
BENCHMARK(BM_LuaMovesThousandTransforms);

// One position table filled again for every call: the binding's own cost.
void BM_LuaMovesThousandTransformsReusingTable(benchmark::State& state)
{
    runFrames(state, "frameReusingTable");
}
BENCHMARK(BM_LuaMovesThousandTransformsReusingTable);

// The reference: the same moves straight on the nodes.
void BM_NativeMovesThousandTransforms(benchmark::State& state)
{
    World& w = world();
    if (!w.ready())
    {
        state.SkipWithError("the script did not build its scene");
        return;
    }
    f32 t = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < TRANSFORM_COUNT; ++i)
            w.m_nodes[size_t(i)]->setLocalPosition(Vector3(f32(i + 1), t, -f32(i + 1)));
        benchmark::ClobberMemory();
        t += 1.0f;
    }
    state.SetItemsProcessed(state.iterations() * TRANSFORM_COUNT);
}
BENCHMARK(BM_NativeMovesThousandTransforms);
} // namespace
