// The story layer's per-frame work beside references doing the same in the same run: the camera
// rig over ten Lua layers beside a bare C function that calls and composes the same layers; the
// look-at detectors over a 500-node scene beside a C function per target that makes the same two
// lookups and arithmetic; the actors layer over four actors beside the same method calls from a
// Lua loop (and from C, and the rig without the layer); the gyro, look-at and boom layers
// natively beside the same three in Lua; the rig with all ten native layers in a 200-node story
// scene, each layer's share and the scene's update; an actor mover's update beside a plain
// average of the same samples, with and without the by-name search each update makes; and the
// rig, 16 detectors and 4 movers together as one frame's share.
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "core/Time.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGTransform.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "sablo/actormover.h"
#include "sablo/camerarig.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
#include "sablo/sablo_register.h"
#include "sablo/table_read.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace
{
using namespace ZORBEL;

constexpr int MAX_DETECTORS = 256;
constexpr int MOVERS = 4;

const char* const SCRIPT = R"(
for _, name in ipairs({'Vector', 'Quaternion', 'SRT'}) do local c = {}; c.__index = c; _G[name] = c end
scene = Scene.create()
sablo.setScene(scene)
camera = Scene.createTransform(scene, 'camera001')
for i = 1, 500 - 1 - 4 do
  local node = Scene.createTransform(scene, 'node' .. i)
  local a = i * 0.37
  Transform.setPosition(node, {x = math.sin(a) * 8, y = (i % 7) - 3, z = -math.cos(a) * 8})
end
for i = 1, 4 do Scene.createActor(scene, 'mover' .. i, 'models:none.mdl') end
Scene.update(scene)
rig = {initialized = true, layers = {}}
for i = 1, 10 do
  local a = math.rad(i) / 2
  rig.layers[i] = {localT = {position = {x = i * 0.1, y = 0, z = 0}, rotation = {x = 0, y = math.sin(a), z = 0, w = math.cos(a)},
                             scale = {x = 1, y = 1, z = 1}},
                   onUpdate = function(self, dt) end}
end
detectors = {}
for i = 1, 256 do
  detectors[i] = {name = 'node' .. (i * 1.9 - (i * 1.9) % 1), colliderRadius = 1, object = {}}
  lookatdetector.onStartNative(detectors[i])
end
Events = {send = function() end}
function rigFrame() camerarig.updateLayersNative(rig) end
function referenceRigFrame() referenceRig(rig) end
function detect(n) for i = 1, n do lookatdetector.onUpdateNative(detectors[i]) end end
function referenceDetect(n) for i = 1, n do referenceDetector(detectors[i]) end end
Global = {fov = 60, nearFar = {n = 0.1, f = 100}}
glow = {bonePath = 'root'}
actorEntries = {}
for i = 1, 4 do
  actorEntries[i] = {actor = {name = 'mover' .. i}, color = {a = 1}, getGroupActor = function(self) end,
    getGlowCenter = function(self) return glow end, show = function(self) end, hide = function(self) end,
    update = function(self) end}
end
actorsRig = {initialized = true, layers = {{name = 'actorsLayer', actors = actorEntries}}}
function actorsFrame() camerarig.updateLayersNative(actorsRig) end
-- The actors' glow centres stand at the origin (their models have no bones): the view six units
-- away looks at them (on screen), or away from them with the off-screen state set, where the
-- layer also writes each actor's frustum; 2 puts the view back for the other benchmarks.
function placeActors(where)
  Transform.setPosition(camera, {x = 0, y = 0, z = where == 2 and 0 or 6})
  Transform.setRotation(camera, where == 1 and {x = 0, y = 1, z = 0, w = 0} or {x = 0, y = 0, z = 0, w = 1})
  Scene.update(scene)
  actorslayer.onStartNative({allActorsOffscreen = where == 1, projectionDist = 2, fov = 60, aspect = 1,
                             width = 1, height = 1})
end
emptyActorsRig = {initialized = true, layers = {}}
function emptyActorsFrame() camerarig.updateLayersNative(emptyActorsRig) end
function referenceActorsFromCFrame() referenceActorsFromC(actorEntries) end
function referenceActorsFrame()
  for i = 1, 4 do
    local e = actorEntries[i]
    e:getGroupActor(); e:getGlowCenter(); e:getGlowCenter(); e:show(); e:update()
  end
end
movers = {}
for i = 1, 4 do
  movers[i] = {object = {name = 'mover' .. i}, initDone = true, samples = {8}, lerpSpeeds = {2}}
  actormover.onStart(movers[i])
end

-- The gyro, look-at and boom layers as a story's Lua layers, with the scripts' Quaternion and
-- Vector classes, beside the same three natively.
function Quaternion.mul(a, b)
  return setmetatable({
    x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
    y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
    z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
    w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z}, Quaternion)
end
function Quaternion.conjugate(q) return setmetatable({x = -q.x, y = -q.y, z = -q.z, w = q.w}, Quaternion) end
function Vector.rotate(v, q)
  local r = Quaternion.mul(Quaternion.mul(q, {x = v.x, y = v.y, z = v.z, w = 0}), Quaternion.conjugate(q))
  return setmetatable({x = r.x, y = r.y, z = r.z, w = 0}, Vector)
end
local identity = setmetatable({x = 0, y = 0, z = 0, w = 1}, Quaternion)
sensor = setmetatable({x = 0.05, y = 0.3, z = 0, w = 0.95}, Quaternion)
local function fullT()
  return {scale = setmetatable({x = 1, y = 1, z = 1, w = 1}, Vector), rotation = identity,
          position = setmetatable({x = 0, y = 0, z = 0, w = 1}, Vector)}
end
local pose = identity
local luaGyro = {name = 'luaGyro', quatY = setmetatable({x = 0, y = 0.1, z = 0, w = 0.995}, Quaternion), localT = fullT()}
function luaGyro.onUpdate(self, dt)
  pose = Quaternion.mul(self.quatY or identity, sensor)
  self.localT.rotation = pose
end
local luaLook = {name = 'luaLook', leftMult = true, target = setmetatable({x = 0, y = -0.05, z = 0, w = 0.999}, Quaternion),
                 localT = fullT()}
function luaLook.onUpdate(self, dt)
  local t = self.target
  self.localT.rotation = setmetatable({x = t.x, y = t.y, z = t.z, w = t.w}, Quaternion)
  pose = Quaternion.mul(self.localT.rotation, pose)
end
local luaBoom = {name = 'luaBoom', cameraCrane = setmetatable({x = 0, y = 0.25, z = 0, w = 1}, Vector), boomLength = 0.8,
                 cameraOrbitSquashY = 1, localT = fullT()}
function luaBoom.onUpdate(self, dt)
  local f = Vector.rotate({x = 0, y = 0, z = -1}, pose)
  local e = self.cameraOrbitSquashY * math.sqrt(math.max(1 - f.x * f.x - f.z * f.z, 0))
  if f.y < 0 then e = -e end
  local c, l = self.cameraCrane, self.boomLength
  self.localT.position = setmetatable({x = c.x + f.x * l, y = c.y + e * l, z = c.z + f.z * l, w = c.w + l}, Vector)
end
luaThree = {initialized = true, layers = {luaGyro, luaLook, luaBoom}}
nativeThree = {initialized = true, layers = {
  {name = 'gyro', quatY = {x = 0, y = 0.1, z = 0, w = 0.995}},
  {name = 'LookAtLayer', localT = {rotation = {x = 0, y = -0.05, z = 0, w = 0.999}}},
  {name = 'boomLayer', cameraCrane = {x = 0, y = 0.25, z = 0}, boomLength = 0.8, cameraOrbitSquashY = 1}}}
inputlayer.setSensorRotation(sensor)
function luaThreeFrame() camerarig.updateLayersNative(luaThree) end
function nativeThreeFrame() camerarig.updateLayersNative(nativeThree) end

-- A story's 200-node scene with the four principal actors, and the rig with all ten native layers.
scene200 = Scene.create()
local principals = {'boy', 'girl', 'dog', 'title'}
for _, name in ipairs({'camera001', 'boundRoot', 'rightEdge', 'topEdge'}) do Scene.createTransform(scene200, name) end
local bounds = {}
for i, name in ipairs({'markerL', 'markerR'}) do
  bounds[i] = Scene.createActor(scene200, name, 'models:none.mdl')
  Transform.setPosition(bounds[i], {x = (i * 2 - 3) * 7.9, y = 0, z = 1.4})
end
principalActors = {}
for i, name in ipairs(principals) do
  principalActors[i] = Scene.createActor(scene200, name, 'models:none.mdl')
  Transform.setPosition(principalActors[i], {x = (i - 2.5) * 2, y = 0, z = -6})
end
for i = 1, 200 - 1 - 4 - 2 - 4 do
  local node = Scene.createTransform(scene200, 'prop' .. i)
  local a = i * 0.53
  Transform.setPosition(node, {x = math.sin(a) * 9, y = (i % 5) - 2, z = -math.cos(a) * 9})
end
Scene.update(scene200)
Util = {toClipSpace = function(v, fov)
  return util.toClipSpace(v, {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = -1}, {x = 1, y = 0, z = 0},
                          {x = 0, y = 1, z = 0}, fov, 1, 0.1, 100)
end}
MainCamera = {controller = {takeCruiseControl = function() return true end, setCruiseOffset = function() end,
                            releaseCruiseControl = function() end}}
local sceneActors = {}
principalMovers = {}
for i, name in ipairs(principals) do
  principalMovers[i] = {object = {name = name}, initDone = true, samples = {8}, lerpSpeeds = {2}}
  sceneActors[name] = {targetBone = {bonePath = 'root'}, components = {ActorMover = principalMovers[i]}}
end
sceneActors.star = {components = {StarBlender = {updateActor = function(self, t) end}}}
storyActorManager = {proxyActors = {boy = 'boy', girl = 'girl', dog = 'dog', title = 'title', boyTarget = 'boy',
                                    Moving_Star = 'star'},
                     scene = {actors = sceneActors}}
trackingtarget.onStartNative({name = 'boyTarget', proxyActorName = 'boy', bone = 'target', colliding = true})
local principalEntries = {}
for i, name in ipairs(principals) do
  principalEntries[i] = {actor = {name = name}, color = {a = 1}, getGroupActor = function(self) end,
    getGlowCenter = function(self) return glow end, show = function(self) end, hide = function(self) end,
    update = function(self) end}
end
nativeLayers = {
  {name = 'gyro', quatY = {x = 0, y = 0.1, z = 0, w = 0.995}},
  {name = 'LookAtLayer', localT = {rotation = {x = 0, y = -0.05, z = 0, w = 0.999}}},
  {name = 'boomLayer', cameraCrane = {x = 0, y = 0.25, z = 0}, boomLength = 0.8, cameraOrbitSquashY = 1},
  {name = 'actorClamp', clampToActor = principalActors[1]},
  {name = 'proxylayer', boyTracker = {name = 'boyTarget'}, girlTracker = {}},
  {name = 'StarBlenderLayer'},
  {name = 'ActorMoverLayer'},
  {name = 'trackingLayer', driverName = 'boy', strengthWeight = 1, targetOffset = {x = 0, y = 0.2, z = 0, w = 0.98}},
  {name = 'actorsLayer', actors = principalEntries},
  {name = 'boundsLayer', enabled = true, boundRoot = {}, boundingActors = {left = {name = 'markerL'}, right = {name = 'markerR'}}},
}
wholeRig = {initialized = true, layers = nativeLayers}
oneLayerRig = {initialized = true, layers = {}}
function wholeRigFrame() camerarig.updateLayersNative(wholeRig) end
function oneLayerFrame() camerarig.updateLayersNative(oneLayerRig) end
function sceneUpdate200() Scene.update(scene200) end
-- The ten-layer story plays in its own scene with its own ActorManager; the other benchmarks in
-- theirs.
function playStory(on)
  sablo.setScene(on and scene200 or scene)
  ActorManager = on and storyActorManager or nil
end
)";

// Counts the state's allocations (a block made or grown), to show what a frame allocates.
struct AllocationCount
{
    lua_Alloc real = nullptr;
    void* realData = nullptr;
    u64 count = 0;
};
AllocationCount s_allocations;

void* countingAlloc(void* user, void* ptr, size_t oldSize, size_t newSize)
{
    AllocationCount* c = static_cast<AllocationCount*>(user);
    if (newSize > (ptr ? oldSize : 0))
        ++c->count;
    return c->real(c->realData, ptr, oldSize, newSize);
}

// The rig's work without the rig: the same onUpdate calls in protected mode, the same localT
// reads, the SRT product, and the four output tables.
int referenceRig(lua_State* L)
{
    const int rig = 1;
    lua_getfield(L, rig, "layers");
    const int layers = lua_gettop(L);
    sablo::SRT world;
    sablo::SRT local;
    const int n = static_cast<int>(lua_objlen(L, layers));
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, layers, i);
        const int layer = lua_gettop(L);
        lua_getfield(L, layer, "onUpdate");
        lua_pushvalue(L, layer);
        lua_pushnumber(L, 0.016);
        if (lua_pcall(L, 2, 0, 0) != 0)
            lua_pop(L, 1);
        sablo::readSRT(L, layer, "localT", local);
        world = world * local;
        lua_settop(L, layers);
    }
    lua_settop(L, rig);
    const sablo::Vector forward = sablo::Vector(0.0f, 0.0f, -1.0f).rotateBy(world.rotation);
    sablo::pushSRT(L, world);
    lua_setfield(L, rig, "worldT");
    sablo::pushVector(L, forward);
    lua_setfield(L, rig, "camForward");
    sablo::pushVector(L, sablo::Vector(1.0f, 0.0f, 0.0f).rotateBy(world.rotation));
    lua_setfield(L, rig, "camRight");
    sablo::pushVector(L, sablo::Vector(0.0f, 1.0f, 0.0f).rotateBy(world.rotation));
    lua_setfield(L, rig, "camUp");
    return 0;
}

// One detector's work without the detector: the target node and the camera node by name, and the
// cone test's arithmetic.
int referenceDetector(lua_State* L)
{
    ZORBEL::String name;
    sablo::readString(L, 1, "name", name);
    SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
    SGTransform* node = scene ? scene->findByName<SGTransform>(name.c_str()) : nullptr;
    SGTransform* camera = scene ? scene->findByName<SGTransform>("camera001") : nullptr;
    if (!node || !camera)
        return 0;
    const sablo::SRT cam = sablo::LApiCameraRig::getWorldT();
    const sablo::Vector p = sablo::lua_getActorWorld(node).position;
    const sablo::Vector d = p - cam.position;
    const float length = d.length();
    const float threshold = std::cos(std::atan2(1.0f, length));
    const Matrix4 m = camera->getWorldTransform().getMatrix();
    const float dot = (-m(0, 2) * d.x - m(1, 2) * d.y - m(2, 2) * d.z) / length;
    lua_pushboolean(L, dot >= threshold);
    lua_setfield(L, 1, "referenceLooked");
    return 0;
}

// The reference's method calls made the way the layer must make them, from C: each method read
// by name from the entry and called in protected mode with the entry as its argument.
int referenceActorsFromC(lua_State* L)
{
    const char* const methods[] = {"getGroupActor", "getGlowCenter", "getGlowCenter", "show", "update"};
    for (int i = 1; i <= 4; ++i)
    {
        lua_rawgeti(L, 1, i);
        const int entry = lua_gettop(L);
        for (const char* method : methods)
        {
            lua_getfield(L, entry, method);
            lua_pushvalue(L, entry);
            if (lua_pcall(L, 1, 0, 0) != 0)
                lua_pop(L, 1);
        }
        lua_settop(L, 1);
    }
    return 0;
}

class World
{
public:
    World()
    {
        Locator::initialize();
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(16666);
        Locator::getGeneric<SceneManager>();
        m_env = std::make_unique<LEnvZorbel>("Application", new LAllocator());
        L = m_env->getState();
        sablo::registerLuaApi(m_env.get());
        lua_register(L, "referenceRig", &referenceRig);
        lua_register(L, "referenceDetector", &referenceDetector);
        lua_register(L, "referenceActorsFromC", &referenceActorsFromC);
        m_ready = luaL_dostring(L, SCRIPT) == 0;
        if (!m_ready)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        s_allocations.real = lua_getallocf(L, &s_allocations.realData);
        lua_setallocf(L, &countingAlloc, &s_allocations);
    }
    ~World()
    {
        lua_setallocf(L, s_allocations.real, s_allocations.realData);
        m_env.reset();
        Locator::terminate();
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
        lua_pop(L, 1);
        return false;
    }

    TObjectManager<void> m_handles;
    std::unique_ptr<LEnvZorbel> m_env;
    lua_State* L = nullptr;
    bool m_ready = false;
};

World& world()
{
    static World s_world;
    return s_world;
}

void rigFrames(benchmark::State& state, const char* function)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("the script did not build its story");
        return;
    }
    const u64 before = s_allocations.count;
    for (auto _ : state)
    {
        Locator::m_cachedGlobalTime->onUpdate();
        if (!w.call(function))
        {
            state.SkipWithError("the frame failed");
            return;
        }
    }
    state.counters["allocs/frame"] =
        static_cast<double>(s_allocations.count - before) / static_cast<double>(state.iterations());
}

void BM_RigTenLuaLayers(benchmark::State& state)
{
    rigFrames(state, "rigFrame");
}
BENCHMARK(BM_RigTenLuaLayers);

void BM_ReferenceRigTenLuaLayers(benchmark::State& state)
{
    rigFrames(state, "referenceRigFrame");
}
BENCHMARK(BM_ReferenceRigTenLuaLayers);

// The actors layer over four actors, alone in a rig, beside the same method calls on the four
// actor tables from a plain Lua loop.
void BM_ActorsLayerFourActors(benchmark::State& state)
{
    World& w = world();
    if (w.m_ready && !w.call("placeActors", static_cast<int>(state.range(0))))
        state.SkipWithError("the actors were not placed");
    state.SetLabel(state.range(0) == 0 ? "on screen" : "off screen");
    rigFrames(state, "actorsFrame");
    w.call("placeActors", 2);
}
BENCHMARK(BM_ActorsLayerFourActors)->Arg(0)->Arg(1);

void BM_ReferenceActorsLayerMethodCalls(benchmark::State& state)
{
    rigFrames(state, "referenceActorsFrame");
}
BENCHMARK(BM_ReferenceActorsLayerMethodCalls);

// Beside them, to read the layer's own share: the same rig without the layer (its clock and the
// tables it writes every frame), and the reference's calls made from C as the layer makes them.
void BM_ActorsRigWithoutLayers(benchmark::State& state)
{
    rigFrames(state, "emptyActorsFrame");
}
BENCHMARK(BM_ActorsRigWithoutLayers);

void BM_ReferenceActorsLayerMethodCallsFromC(benchmark::State& state)
{
    rigFrames(state, "referenceActorsFromCFrame");
}
BENCHMARK(BM_ReferenceActorsLayerMethodCallsFromC);

// The gyro, look-at and boom layers natively, beside the same three written as Lua layers with
// the scripts' Quaternion and Vector classes, in the same rig (goal: native at most half).
void BM_RigNativeGyroLookAtBoom(benchmark::State& state)
{
    rigFrames(state, "nativeThreeFrame");
}
BENCHMARK(BM_RigNativeGyroLookAtBoom);

void BM_RigLuaGyroLookAtBoom(benchmark::State& state)
{
    rigFrames(state, "luaThreeFrame");
}
BENCHMARK(BM_RigLuaGyroLookAtBoom);

// The rig with its ten native layers and four actors in a story's 200-node scene: the whole rig,
// each layer's share of it (the layer alone in a rig), and the scene graph's update of the same
// scene beside them. Goal: the whole rig below 1 % of a 60 Hz frame (167 us).
constexpr double FRAME_BUDGET_NS = 167000.0;
const char* const NATIVE_LAYERS[] = {"gyro",        "LookAtLayer",      "boomLayer",       "actorClamp",
                                     "proxylayer",  "StarBlenderLayer", "ActorMoverLayer", "trackingLayer",
                                     "actorsLayer", "boundsLayer"};
double s_wholeRigNs = 0.0;
double s_emptyRigNs = 0.0;

// Mean nanoseconds a frame of the function in the 200-node story; negative when it failed.
double storyFrames(benchmark::State& state, const char* function)
{
    World& w = world();
    if (!w.m_ready || !w.call("playStory", 1))
    {
        state.SkipWithError("the script did not build its story");
        return -1.0;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        Locator::m_cachedGlobalTime->onUpdate();
        if (!w.call(function))
        {
            state.SkipWithError("the frame failed");
            break;
        }
    }
    const double elapsed =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    w.call("playStory");
    return state.iterations() > 0 ? elapsed / static_cast<double>(state.iterations()) : -1.0;
}

void BM_WholeRigTenNativeLayers(benchmark::State& state)
{
    s_wholeRigNs = storyFrames(state, "wholeRigFrame");
    state.counters["budget%"] = 100.0 * s_wholeRigNs / FRAME_BUDGET_NS;
}
BENCHMARK(BM_WholeRigTenNativeLayers);

// The rig's own share: the same rig without layers (its clock and the four tables it writes).
void BM_WholeRigWithoutLayers(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready || luaL_dostring(w.L, "oneLayerRig.layers = {}") != 0)
    {
        state.SkipWithError("the script did not build its story");
        return;
    }
    s_emptyRigNs = storyFrames(state, "oneLayerFrame");
    if (s_wholeRigNs > 0.0)
        state.counters["share%"] = 100.0 * s_emptyRigNs / s_wholeRigNs;
}
BENCHMARK(BM_WholeRigWithoutLayers);

void BM_WholeRigLayerShare(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    World& w = world();
    if (!w.m_ready ||
        luaL_dostring(
            w.L, ("oneLayerRig.layers = {nativeLayers[" + std::to_string(index + 1) + "]}").c_str()) != 0)
    {
        state.SkipWithError("the script did not build its story");
        return;
    }
    const double ns = storyFrames(state, "oneLayerFrame");
    state.SetLabel(NATIVE_LAYERS[index]);
    // The layer's share: the rig with the layer alone, less the rig without it.
    if (s_wholeRigNs > 0.0)
        state.counters["share%"] = 100.0 * (ns - s_emptyRigNs) / s_wholeRigNs;
}
BENCHMARK(BM_WholeRigLayerShare)->DenseRange(0, 9);

void BM_SceneGraphUpdate200Nodes(benchmark::State& state)
{
    const double ns = storyFrames(state, "sceneUpdate200");
    if (s_wholeRigNs > 0.0)
        state.counters["rig/update"] = s_wholeRigNs / ns;
}
BENCHMARK(BM_SceneGraphUpdate200Nodes);

void detectFrames(benchmark::State& state, const char* function)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("the script did not build its story");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        if (!w.call(function, n))
        {
            state.SkipWithError("the frame failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_LookAtDetectors(benchmark::State& state)
{
    detectFrames(state, "detect");
}
BENCHMARK(BM_LookAtDetectors)->Arg(1)->Arg(16)->Arg(64)->Arg(MAX_DETECTORS);

void BM_ReferenceLookAtDetectors(benchmark::State& state)
{
    detectFrames(state, "referenceDetect");
}
BENCHMARK(BM_ReferenceLookAtDetectors)->Arg(1)->Arg(16)->Arg(64)->Arg(MAX_DETECTORS);

// One mover whose window holds range(0) samples: the camera turns every update, so each brings
// a new sample and the oldest goes.
void BM_ActorMoverUpdate(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("the script did not build its story");
        return;
    }
    lua_State* L = w.L;
    const int window = static_cast<int>(state.range(0));
    if (luaL_dostring(L,
                      ("movers[1].samples = {" + std::to_string(window) + "}\nactormover.onStart(movers[1])")
                          .c_str()) != 0)
    {
        state.SkipWithError("the mover did not start");
        return;
    }
    sablo::SRT camera;
    // Frame numbers go on from run to run: a mover updates once per frame.
    static u32 s_frame = 1000;
    u32& frame = s_frame;
    const String name("mover1");
    for (auto _ : state)
    {
        camera.rotation = sablo::Quaternion::axisAngle(sablo::Vector::up, static_cast<float>(frame % 360));
        lua_getglobal(L, "movers");
        lua_rawgeti(L, -1, 1);
        if (!sablo::LApiActorMover::updateActor(L, name, camera, 0.016f, ++frame))
        {
            state.SkipWithError("the mover did not update");
            return;
        }
        lua_settop(L, 0);
    }
    state.SetItemsProcessed(state.iterations() * window);
}
BENCHMARK(BM_ActorMoverUpdate)->Arg(8)->Arg(64)->Arg(256);

// The reference: the same average over the same number of samples in a plain loop.
void BM_ReferenceAverageOfSamples(benchmark::State& state)
{
    const int window = static_cast<int>(state.range(0));
    TArray<sablo::Quaternion> samples;
    for (int i = 0; i < window; ++i)
        samples.pushBack(sablo::Quaternion::axisAngle(sablo::Vector::up, static_cast<float>(i)));
    const sablo::Quaternion step(0.016f, 0.0f, 0.0f, 1.0f);
    for (auto _ : state)
    {
        sablo::Quaternion sum = samples[0];
        for (u32 i = 1; i < samples.count(); ++i)
        {
            const sablo::Quaternion& s = samples[i];
            const sablo::Quaternion& p = samples[i - 1];
            sum = sum + sablo::Quaternion(s.x - p.x, s.y - p.y, s.z - p.z, s.w - p.w) * step;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * window);
}
BENCHMARK(BM_ReferenceAverageOfSamples)->Arg(8)->Arg(64)->Arg(256);

// The reference with the by-name search every update makes (the mover's model and node are
// whatever node carries the name at that update, so the search is part of the work): the scene's
// search for the actor, then the same plain average.
void BM_ReferenceSearchAndAverageOfSamples(benchmark::State& state)
{
    World& w = world();
    SceneGraph* scene = w.m_ready ? sablo::LApiSablo::getSceneGraph() : nullptr;
    if (!scene)
    {
        state.SkipWithError("the script did not build its story");
        return;
    }
    const int window = static_cast<int>(state.range(0));
    TArray<sablo::Quaternion> samples;
    for (int i = 0; i < window; ++i)
        samples.pushBack(sablo::Quaternion::axisAngle(sablo::Vector::up, static_cast<float>(i)));
    const sablo::Quaternion step(0.016f, 0.0f, 0.0f, 1.0f);
    const String name("mover1");
    for (auto _ : state)
    {
        SGTransform* node = scene->findByName<SGTransform>(name.c_str());
        SGModelInstance* model = node ? node->castTo<SGModelInstance>() : nullptr;
        if (!model)
        {
            state.SkipWithError("no actor to search for");
            return;
        }
        sablo::Quaternion sum = samples[0];
        for (u32 i = 1; i < samples.count(); ++i)
        {
            const sablo::Quaternion& s = samples[i];
            const sablo::Quaternion& p = samples[i - 1];
            sum = sum + sablo::Quaternion(s.x - p.x, s.y - p.y, s.z - p.z, s.w - p.w) * step;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(model);
    }
    state.SetItemsProcessed(state.iterations() * window);
}
BENCHMARK(BM_ReferenceSearchAndAverageOfSamples)->Arg(8)->Arg(64)->Arg(256);

// One 60 Hz frame's share: the rig with ten Lua layers, 16 detectors and 4 movers (budget 0.3 ms).
void BM_StoryLayerFrame(benchmark::State& state)
{
    World& w = world();
    if (!w.m_ready)
    {
        state.SkipWithError("the script did not build its story");
        return;
    }
    lua_State* L = w.L;
    luaL_dostring(L, "for i = 1, 4 do movers[i].samples = {8}; actormover.onStart(movers[i]) end");
    static u32 s_frame = 1000000;
    u32& frame = s_frame;
    const String names[MOVERS] = {String("mover1"), String("mover2"), String("mover3"), String("mover4")};
    for (auto _ : state)
    {
        Locator::m_cachedGlobalTime->onUpdate();
        ++frame;
        if (!w.call("rigFrame") || !w.call("detect", 16))
        {
            state.SkipWithError("the frame failed");
            return;
        }
        const sablo::SRT camera = sablo::LApiCameraRig::getWorldT();
        lua_getglobal(L, "movers");
        for (int i = 0; i < MOVERS; ++i)
        {
            lua_rawgeti(L, 1, i + 1);
            sablo::LApiActorMover::updateActor(L, names[i], camera, 0.016f, frame);
            lua_settop(L, 1);
        }
        lua_settop(L, 0);
    }
}
BENCHMARK(BM_StoryLayerFrame);
} // namespace
