// The story layer's scene components beside references doing the same in the same run.
//
// BM_VignetteBuildThreeActors: the actor vignette's build for three actors with its thirteen
// parameter writes (the block's apply held back by an observer, so not timed), beside
// BM_ReferenceThirteenWrites: a plain loop writing the same thirteen values into the same block.
// BM_ProfilerHook: 10^6 Lua calls at call depth 5 with the Lua profiler recording them, beside
// BM_ReferenceBareHook: a hook that only walks the same stack (lua_getstack and lua_getinfo "nS"
// up to the bottom frame), and BM_LuaCallsNoHook: the calls alone. "event" is the time per call
// or return event; "allocs/event" counts the heap blocks made while the calls ran.
// BM_ComponentFrame: one 60 Hz frame's share of the components: the scene driver with two
// particles controllers on real emitters and Lua components, the glow fader, three actor glows
// and the vignette build with its apply (budget 0.2 ms); BM_ComponentFrameProfiled: the same frame
// with the profiler recording (goal: under 10 % more than the frame's Lua time without it), beside
// BM_ReferenceComponentFrameBareHook: the same frame with the bare stack-walking hook, the least
// any hook that keys events by their call path adds.
#include "HeadlessResources.h"

#include "core/GlobalTime.h"
#include "core/TObjectManager.h"
#include "core/Time.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGParticleEmitter.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "graphics/ShaderBlockInstance.h"
#include "sablo/actorvignette.h"
#include "sablo/lapi_sablo.h"
#include "sablo/luaprofiler.h"
#include "sablo/sablo_global.h"
#include "sablo/sablo_register.h"
#include "scene/ModelTestSupport.h"
#include "scene/ParticleTestSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

// Every heap block the program makes is counted, to show what the hook allocates per event.
namespace
{
std::atomic<unsigned long long> s_heapBlocks{0};

__attribute__((noinline)) void* counted(std::size_t size)
{
    s_heapBlocks.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

// Both out of line, so that the compiler does not pair malloc and free with new and delete.
__attribute__((noinline)) void release(void* p)
{
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    void* p = counted(size);
    if (!p)
        std::abort(); // a benchmark out of memory has nothing to measure
    return p;
}
void* operator new[](std::size_t size)
{
    void* p = counted(size);
    if (!p)
        std::abort();
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

namespace
{
using namespace ZORBEL;

constexpr int CALLS = 1000000;
constexpr int DEPTH = 5;

// The vignette's thirteen parameters with their sizes in floats, in the build's order.
const struct
{
    const char* name;
    u32 floats;
} GLOW_PARAMS[] = {
    {"u_worldGlowOffset0", 4},
    {"u_worldGlowOffset1", 4},
    {"u_worldGlowOffset2", 4},
    {"u_opacity", 1},
    {"u_zRotMatrix", 4},
    {"u_contributions0", 4},
    {"u_contributions1", 4},
    {"u_contributions2", 4},
    {"u_flicker", 4},
    {"u_offset", 4},
    {"u_scale", 2},
    {"u_minDist", 1},
    {"u_dist", 4},
};

// The glow effect: every parameter the components write, kept alive in the fragment stage.
std::string glowEffect()
{
    std::string uniforms = "uniform float u_opacity;uniform mat2 u_zRotMatrix;uniform float u_minDist;"
                           "uniform vec2 u_scale;uniform vec2 u_focalData;";
    std::string sum = "u_opacity + u_zRotMatrix[0].x + u_minDist + u_scale.x + u_focalData.y";
    for (const char* name :
         {"u_contributions0", "u_contributions1", "u_contributions2", "u_flicker", "u_offset", "u_dist",
          "u_worldGlowOffset0", "u_worldGlowOffset1", "u_worldGlowOffset2"})
    {
        uniforms += std::string("uniform vec4 ") + name + ";";
        sum += std::string(" + ") + name + ".x";
    }
    std::string text =
        "semantic a_position : POSITION;semantic u_worldViewProjMatrix : WORLD_VIEW_PROJECTION_MATRIX;";
    for (const char* name : {"default", "default_alphaTest", "default_alphaBlend"})
        text +=
            std::string("technique ") + name +
            " { shaderCombinations { SCF_SKINNING } vertexShader{uniform mat4 u_worldViewProjMatrix;"
            "attribute vec3 a_position;void main(){gl_Position = u_worldViewProjMatrix * vec4(a_position, "
            "1.0);}} fragmentShader{precision highp float;" +
            uniforms + "void main(){gl_FragColor = vec4(" + sum +
            ", 0.0, 0.0, 1.0);}} renderState{depthEnable = false;}}";
    return text;
}

// A boned actor model whose one material is named material: bones named as a story's exporter
// names them, each a translation from the root.
void writeModel(const std::string& path, const char* material)
{
    ModelResource model;
    test::makeTwoBoneModel(model, nullptr);
    model.getMaterials()[0].setName(material);
    model.getMaterials()[0].setShader(Uri("fx:glow.fx"), "default");
    const struct
    {
        const char* name;
        f32 x, y, z;
    } bones[] = {{"Boycentre", 0.0f, 1.0f, 0.0f},   {"Boyheight", 0.0f, 0.5f, 0.0f},
                 {"Boyup", 0.2f, 2.0f, 0.0f},       {"BoyglowTL", -0.5f, 2.0f, 0.0f},
                 {"BoyglowBR", 0.25f, -0.5f, 0.0f}, {"depth", 0.0f, 0.25f, 0.0f}};
    TArray<Matrix4> transforms;
    TArray<String> names;
    TArray<String> second;
    TArray<i16> parents;
    transforms.pushBack(Matrix4());
    names.pushBack(String("root"));
    second.pushBack(String("r"));
    parents.pushBack(-1);
    for (const auto& bone : bones)
    {
        transforms.pushBack(test::translation(bone.x, bone.y, bone.z));
        names.pushBack(String(bone.name));
        second.pushBack(String(bone.name));
        parents.pushBack(0);
    }
    model.getTransforms() = transforms;
    model.getTransformNames() = names;
    model.getSecondNames() = second;
    model.getParents() = parents;
    MemoryStream bytes;
    model.write(&bytes);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const char* const STORY = R"(
for _, name in ipairs({'Vector', 'Quaternion', 'SRT'}) do local c = {}; c.__index = c; _G[name] = c end
scene = Scene.create()
sablo.setScene(scene)
GlowPlane = Scene.createActor(scene, 'GlowPlane', 'models:glow.mdl')
a0 = Scene.createActor(scene, 'a0', 'models:actor.mdl')
a1 = Scene.createActor(scene, 'a1', 'models:actor.mdl')
a2 = Scene.createActor(scene, 'a2', 'models:actor.mdl')
Transform.setPosition(a1, {x = 2, y = 0, z = -4})
Transform.setPosition(a2, {x = -2, y = 0, z = -4})
Scene.update(scene)
sablo.setCamera(0, 0, 0, 1, 0, 1, 10)
function up(a, slot) actorglow.update(a, slot, 1, 'Boyheight', 'Boyup', 'Boycentre', 'BoyglowTL', 'BoyglowBR') end
for s = 0, 2 do actorglow.show(_G['a' .. s], s, 1, 0, 0.1, 0) end
up(a0, 0) up(a1, 1) up(a2, 2)
glowfader.Start(0, 1000)

ActorManager = {actorGroup = {a0 = 'boy', a1 = 'girl'},
                scene = {actors = {a0 = {depthYPath = 'depth'}, a1 = {depthYPath = 'depth'}}}}
Global = {dof = 0.5, focalDistance = 7}
-- The story's own components: a little Lua work each, as a scene's scripts do.
local function lua_component(i)
  return {active = true, value = 0, onUpdate = function(self)
    local v = self.value
    for k = 1, 8 do v = v + math.sin(k * i) * 0.5 end
    self.value = v * 0.5
  end}
end
sceneTable = {name = 'none', components = {
  {active = true, base_name = 'ParticlesController', object = {emitter = true, name = 'sparks'},
   rotSpeed = 90, rotAxis = {x = 0, y = 1, z = 0}, applyDepthY = true, applyFocus = true},
  {active = true, base_name = 'ParticlesController', object = {emitter = true, name = 'dust'},
   rotSpeed = 30, rotAxis = {x = 0, y = 0, z = 1}, applyFocus = true, focalDistance = 3},
}}
for i = 1, 8 do sceneTable.components[#sceneTable.components + 1] = lua_component(i) end
function frame()
  sabloScene.__onUpdateNative(sceneTable)
  glowfader.Update(0.016)
  up(a0, 0) up(a1, 1) up(a2, 2)
end

function f5() end
function f4() f5() end
function f3() f4() end
function f2() f3() end
function f1() f2() end
function calls(n) for i = 1, n do f1() end end
)";

class World
{
public:
    World()
        : m_resources(
              [](const std::string& root)
              {
                  std::filesystem::create_directories(root + "/models");
                  std::filesystem::create_directories(root + "/fx");
                  std::ofstream(root + "/fx/glow.fx") << glowEffect();
              })
    {
        if (!m_resources.device)
            return;
        // A material names its effect only once the resource services run.
        writeModel(m_resources.directory.path() + "/models/glow.mdl", "Mat_Quad");
        writeModel(m_resources.directory.path() + "/models/actor.mdl", "skin");
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(16666);
        Locator::getGeneric<SceneManager>();
        m_env = std::make_unique<LEnvZorbel>("Application", new LAllocator());
        L = m_env->getState();
        sablo::registerLuaApi(m_env.get());
        // Named as a story's file, as the profiler sees a story's chunks.
        if (luaL_loadbuffer(L, STORY, std::strlen(STORY), "@scripts/app.lua") != 0 ||
            lua_pcall(L, 0, 0, 0) != 0)
        {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            return;
        }
        SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
        for (const char* name : {"sparks", "dust"})
        {
            SGParticleEmitter* emitter = scene->createNode<SGParticleEmitter>(String(name), nullptr);
            ParticleSystemResource* system = nullptr;
            emitter->setParticleSystem(test::makeLoadedSystem(system));
            system->material.setShader(Uri("fx:glow.fx"), "default");
        }
        SGModelInstance* plane = scene->findByName<SGModelInstance>("GlowPlane");
        Material* material = plane ? plane->getMaterial(0) : nullptr;
        m_block = material ? &material->getParameters() : nullptr;
        m_ready = m_block && m_block->getIndexByName("u_opacity") >= 0 && call("frame");
    }
    ~World()
    {
        if (L)
            luaL_dostring(L, "Scene.destroy(scene)");
        m_env.reset();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool call(const char* function, int argument = -1)
    {
        lua_getglobal(L, function);
        if (argument >= 0)
            lua_pushnumber(L, argument);
        if (lua_pcall(L, argument >= 0 ? 1 : 0, 0, 0) == 0)
            return true;
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }

    bench::HeadlessResources m_resources;
    TObjectManager<void>* m_handles = Locator::getGeneric<TObjectManager<void>>();
    std::unique_ptr<LEnvZorbel> m_env;
    lua_State* L = nullptr;
    ShaderBlockInstance* m_block = nullptr; // the glow plane's material's
    bool m_ready = false;
};

World& world()
{
    static World s_world;
    return s_world;
}

// Holds every apply back and sees nothing else.
class NoApply : public sablo::LApiActorVignette::IBuildObserver
{
public:
    void onWrite(const char*, const void*, u32) override {}
    bool onApply() override { return false; }
};

void BM_VignetteBuildThreeActors(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    NoApply observer;
    sablo::LApiActorVignette::setBuildObserver(&observer);
    for (auto _ : state)
        sablo::LApiActorVignette::buildGlowParameters();
    sablo::LApiActorVignette::setBuildObserver(nullptr);
    benchmark::DoNotOptimize(w.m_block->getValues());
}
BENCHMARK(BM_VignetteBuildThreeActors);

void BM_ReferenceThirteenWrites(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    int indices[13];
    for (int i = 0; i < 13; ++i)
        indices[i] = w.m_block->getIndexByName(GLOW_PARAMS[i].name);
    f32 values[13][4];
    for (int i = 0; i < 13; ++i)
        for (int k = 0; k < 4; ++k)
            values[i][k] = 0.25f * f32(i + k);
    for (auto _ : state)
    {
        for (int i = 0; i < 13; ++i)
            w.m_block->write(indices[i], values[i], GLOW_PARAMS[i].floats * sizeof(f32));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceThirteenWrites);

// The stack walk the profiler's hook makes, and nothing else.
void bareHook(lua_State* L, lua_Debug* ar)
{
    lua_getinfo(L, "n", ar);
    for (int level = 0;; ++level)
    {
        lua_Debug frame;
        if (!lua_getstack(L, level, &frame))
            break;
        lua_getinfo(L, "nS", &frame);
        benchmark::DoNotOptimize(frame.name);
    }
}

void luaCalls(benchmark::State& state, World& w)
{
    const unsigned long long before = s_heapBlocks.load();
    u32 frame = 1;
    for (auto _ : state)
    {
        sablo::luaProfiler::setFrame(++frame, 0.0f);
        if (!w.call("calls", CALLS / DEPTH))
        {
            state.SkipWithError("the calls failed");
            return;
        }
    }
    const double events = 2.0 * CALLS;
    state.counters["event"] = benchmark::Counter(events, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["allocs/event"] =
        double(s_heapBlocks.load() - before) / (events * double(state.iterations()));
}

void BM_LuaCallsNoHook(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    luaCalls(state, w);
}
BENCHMARK(BM_LuaCallsNoHook)->Unit(benchmark::kMillisecond);

void BM_ReferenceBareHook(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    lua_sethook(w.L, &bareHook, LUA_MASKCALL | LUA_MASKRET, 0);
    luaCalls(state, w);
    lua_sethook(w.L, nullptr, 0, 0);
}
BENCHMARK(BM_ReferenceBareHook)->Unit(benchmark::kMillisecond);

void BM_ProfilerHook(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    // The records of the five call paths exist before the timed calls: steady state.
    sablo::luaProfiler::start(w.L);
    sablo::luaProfiler::setFrame(1, 0.0f);
    w.call("calls", 1);
    luaCalls(state, w);
    sablo::luaProfiler::reset();
}
BENCHMARK(BM_ProfilerHook)->Unit(benchmark::kMillisecond);

void componentFrames(benchmark::State& state, World& w)
{
    constexpr double FRAME_SECONDS = 1.0 / 60.0;
    u32 frame = 1;
    for (auto _ : state)
    {
        Locator::m_cachedGlobalTime->onUpdate();
        sablo::luaProfiler::setFrame(++frame, 0.0f);
        if (!w.call("frame"))
        {
            state.SkipWithError("the frame failed");
            return;
        }
    }
    // The frame's share of a 60 Hz frame, in per cent.
    state.counters["%60Hz"] = benchmark::Counter(
        FRAME_SECONDS / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ComponentFrame(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    componentFrames(state, w);
}
BENCHMARK(BM_ComponentFrame)->Unit(benchmark::kMicrosecond);

void BM_ComponentFrameProfiled(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    sablo::luaProfiler::start(w.L);
    sablo::luaProfiler::setFrame(1, 0.0f);
    w.call("frame");
    componentFrames(state, w);
    sablo::luaProfiler::reset();
}
BENCHMARK(BM_ComponentFrameProfiled)->Unit(benchmark::kMicrosecond);

void BM_ReferenceComponentFrameBareHook(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("no headless GL display or the story did not build");
        return;
    }
    lua_sethook(w.L, &bareHook, LUA_MASKCALL | LUA_MASKRET, 0);
    componentFrames(state, w);
    lua_sethook(w.L, nullptr, 0, 0);
}
BENCHMARK(BM_ReferenceComponentFrameBareHook)->Unit(benchmark::kMicrosecond);
} // namespace
