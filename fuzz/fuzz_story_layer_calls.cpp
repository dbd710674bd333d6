// Runs the input as a story script that calls the story layer's camera rig, tracking targets, soft
// trackers, look-at detectors, actor movers, the actors layer and scene components (scene driver, particles
// controllers, glow modules, intro dome, actor vignette, flipbook driver) with whatever values it
// likes, under the Lua
// sandbox's limits (an instruction budget and a memory cap), over a scene with a camera node and
// two boned actors. Then it drives the records natively a few frames, as the rig's layers do, with
// whatever the script left: destroyed records, nodes and scenes, odd tables and globals. The last
// three bytes of the input also arm a hostile table among those the drive passes: its fields move
// behind an __index that, at one of its reads, destroys a record, a node or the scene (the script
// may arm more with trap and trapAll). Nothing may crash or read freed memory.
#include "FuzzLuaLimits.h"
#include "FuzzSupport.h"

#include "core/FileSystemLocator.h"
#include "core/GlobalTime.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/MemoryStream.h"
#include "core/TObjectManager.h"
#include "core/Time.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/resources/ModelResource.h"
#include "engine/resources/ResourceFactoryService.h"
#include "engine/resources/ResourceManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneManager.h"
#include "sablo/actormover.h"
#include "sablo/camerarig.h"
#include "sablo/sablo_register.h"
#include "sablo/trackingtarget.h"

#include <cstdlib>
#include <string>

namespace
{
using namespace ZORBEL;

// Each input gets this many native frames after its script. The frame index passed to the mover is
// frame + 1, so it sees 1, 2 and 3.
constexpr u32 FRAMES = 3;

// The services and a model of two bones ("root", and "root/tip" one unit up), made once.
struct World
{
    // Everything here runs once per process. The model file is written under the scratch directory
    // before the process moves into it, so the actors the prelude creates from 'models:bone.mdl'
    // are looked up from that directory.
    World()
    {
        const std::string& base = ZORBEL::fuzz::scratchDir();
        std::filesystem::create_directories(base + "/models");
        ModelResource model;
        // The transforms, names, second names and parents arrays are pushed in step, so index 0
        // describes "root" and index 1 describes "root/tip".
        model.getTransforms().pushBack(Matrix4());
        Matrix4 up;
        // The tip sits one unit up the Y axis from the root, so the two bones the prelude names
        // resolve to distinct positions.
        up.setTranslation(Vector3(0.0f, 1.0f, 0.0f));
        model.getTransforms().pushBack(up);
        model.getTransformNames().pushBack(String("root"));
        model.getTransformNames().pushBack(String("root/tip"));
        model.getSecondNames().pushBack(String("r"));
        model.getSecondNames().pushBack(String("t"));
        // A parent of -1 marks the root; a parent of 0 hangs the tip under the transform at index
        // 0.
        model.getParents().pushBack(i16(-1));
        model.getParents().pushBack(i16(0));
        MemoryStream bytes;
        // The model is serialized into memory first, and the stream's bytes are then written out
        // as the file.
        model.write(&bytes);
        ZORBEL::fuzz::writeFile(base + "/models/bone.mdl", bytes.data(), bytes.size());
        // A failed change of directory stops the process at once, before any services start.
        if (::chdir(base.c_str()) != 0)
            std::abort();
        // The local file system is registered before the locator starts its services.
        FileSystemLocator::addFileSystem(new LocalFileSystem());
        Locator::initialize();
        // Time index 0 is given a fixed step, the same value on every run, before any frame is
        // driven.
        Locator::m_cachedGlobalTime->getTime(0)->setFixedStep(16666);
        // The URI and resource managers are cached on the engine locator, because the resource
        // manager's startup below calls through the cached pointer.
        EngineLocator::m_cachedUriMgr = Locator::getGeneric<UriManager>();
        EngineLocator::m_cachedResourceMgr = Locator::getGeneric<ResourceManager>();
        // These three services are requested here, before any input runs, and the result is
        // dropped.
        Locator::getGeneric<ResourceFactoryService>();
        Locator::getGeneric<TObjectManager<void>>();
        Locator::getGeneric<SceneManager>();
        EngineLocator::m_cachedResourceMgr->onStartup();
    }
};

World& world()
{
    // A function-local static builds the world on the first call only. Every later input shares
    // it, and the language makes that first construction happen once.
    static World s_world;
    return s_world;
}

// A story's setting: its math classes, globals the components read, the scene, and one of each
// component with tables the native drive below finds.
const char* const PRELUDE = R"(
for _, name in ipairs({'Vector', 'Quaternion', 'SRT'}) do local c = {}; c.__index = c; _G[name] = c end
scene = Scene.create()
sablo.setScene(scene)
camera = Scene.createTransform(scene, 'camera001')
boy = Scene.createActor(scene, 'boy', 'models:bone.mdl')
girl = Scene.createActor(scene, 'girl', 'models:bone.mdl')
Transform.setPosition(boy, {x = 0, y = -1, z = -5})
Transform.setPosition(girl, {x = 3, y = 0, z = -4})
Scene.update(scene)
MainCamera = {controller = {takeCruiseControl = function() return true end,
  setCruiseOffset = function() end, releaseCruiseControl = function() end}}
SegmentManager = {pause = function() end}
Events = {send = function() end}
ActorManager = {proxyActors = {t1 = 'boy', t2 = 'girl', d1 = 'girl'},
  scene = {actors = {boy = {tipPath = 'root/tip'}, girl = {rootPath = 'root'}}}}
Scene.createTransform(scene, 'rightEdge')
Scene.createTransform(scene, 'topEdge')
frustum = {}
function actorEntry(name, bone)
  return {actor = {name = name}, color = {a = 1}, getGroupActor = function() end,
    getGlowCenter = function() return {bonePath = bone} end, show = function() end, hide = function() end,
    update = function() end}
end
actorsLayer = {name = 'actorsLayer', actors = {actorEntry('boy', 'root/tip'), actorEntry('girl', 'root'),
  actorEntry('dog', 'root'), actorEntry('boy', 'nope'), actorEntry('girl', 'root/tip')}}
actorslayer.onStartNative({projectionDist = 2, fov = 60, updateFov = true, targetFovFudge = 1.3,
  offscreenTimeThreshold = 0.02})
rig = {initialized = true, layers = {actorsLayer, {localT = {position = {x = 0, y = 1, z = 0}}},
  {name = 'gyro', quatY = {x = 0, y = 0.2, z = 0, w = 0.98}}, {name = 'LookAtLayer', localT = {rotation = {y = 0.1}}},
  {name = 'boomLayer', cameraCrane = {x = 0, y = 1, z = 0}, boomLength = 2, cameraOrbitSquashY = 1},
  {name = 'proxylayer', boyTracker = {name = 't1'}, girlTracker = {name = 't2'}},
  {name = 'StarBlenderLayer'}, {name = 'ActorMoverLayer'},
  {name = 'trackingLayer', driverName = 'boy', strengthWeight = 1, targetOffset = {y = 0.3, w = 0.95}},
  {name = 'actorClamp', clampToActor = boy, targetBoneName = 'root/tip', pitchThreshold = 0.5, duration = 0.1},
  {name = 'boundsLayer', enabled = true, debug = true, boundRoot = {}, drawDebug = function() end,
   boundingActors = {left = {name = 'boy'}, right = {name = 'girl'}}}}}
Scene.createTransform(scene, 'boundRoot')
layer = {
  t1 = {softTracker = {onStart = function(s) softtrack.onStart(s) end,
                       trackingLayer = {saveAdditiveOffset = function() end}},
        lookAtDetector = {colliderRadius = 2, onStart = function(s) lookatdetector.onStartNative(s) end}},
  t2 = {softTracker = {onStart = function(s) softtrack.onStart(s) end},
        lookAtDetector = {colliderRadius = 1, onStart = function(s) lookatdetector.onStartNative(s) end}}}
trackingtarget.onStartNative({name = 't1', bone = 'tip', proxyActorName = 'boyCompanions', pauseOnStopTracking = true})
trackingtarget.onStartNative({name = 't2', bone = 'root', proxyActorName = 'girlCompanions'})
detector = {name = 'd1', colliderRadius = 1, object = {}}
lookatdetector.onStartNative(detector)
mover = {object = {name = 'boy', targetBone = {bonePath = 'root/tip'}}, initDone = true, lockToTrackingBone = true,
  blendTimeArray = {0.01, 0.02}, lockArray = {10, 180}, samples = {3, 5}, lerpSpeeds = {1, 2}}
actormover.onStart(mover)
ActorManager.proxyActors.boy = 'boy'
ActorManager.scene.actors.boy.targetBone = {bonePath = 'root/tip'}
Global = {dof = 1, focalDistance = 4, fov = 70, nearFar = {n = 0.1, f = 100}}
Util = {toClipSpace = function(v, fov)
  return util.toClipSpace(v, {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = -1}, {x = 1, y = 0, z = 0},
                          {x = 0, y = 1, z = 0}, fov, 1, 0.1, 100)
end}
ActorManager.scene.actors.boy.components = {ActorMover = mover}
ActorManager.scene.actors.Moving_Star = {components = {StarBlender = {updateActor = function(self, t) end}}}
ActorManager.actorGroup = {boy = 'boy', girl = 'girl', dog = 'dog'}
ActorManager.scene.actors.boy.depthYPath = 'root/tip'
glowPlane = Scene.createActor(scene, 'GlowPlane', 'models:bone.mdl')
sceneTable = {name = 'boy', components = {
  {active = true, base_name = 'ParticlesController', object = {emitter = true, name = 'sparks'}, rotSpeed = 30,
   applyDepthY = true, applyFocus = true, focusDriver = true,
   focusDriverActor = {name = 'boy', ParticleFocusPath = 'root/tip'}},
  {active = true, onStart = function() end, onUpdate = function() end}},
  scene = {attachments = {boy = {{path = 'root/tip', child = {name = 'camera001'}}}}}}
flip = {luaDriven = true, frameEnd = 10, frameRate = 24, wrapMode = 3, loopCountGoal = 2}
pcall(function() flip.nativeSampler = FlipbookSampler.create() end)
introenvcontrol.setMaterial('boy', 'skin', 0, 0)
glowfader.Start(1, 2)
-- trap(t, key, action): t's field key moves behind an __index that runs action at each read of it.
-- trapAll(t, n, action): every field moves behind one that runs action at the n-th read of any.
function trap(t, key, action)
  if type(t) ~= 'table' then return t end
  local value = rawget(t, key)
  rawset(t, key, nil)
  return setmetatable(t, {__index = function(_, k) if k == key then pcall(action); return value end end})
end
function trapAll(t, n, action)
  if type(t) ~= 'table' then return t end
  local fields = {}
  for k, v in pairs(t) do fields[k] = v end
  for k in pairs(fields) do rawset(t, k, nil) end
  local reads = 0
  return setmetatable(t, {__index = function(_, k)
    reads = reads + 1
    if reads == n then pcall(action) end
    return fields[k]
  end})
end
killers = {
  function() Scene.destroy(scene) end,
  function() Scene.destroy(scene); scene = Scene.create(); sablo.setScene(scene)
    boy = Scene.createActor(scene, 'boy', 'models:bone.mdl'); Scene.update(scene) end,
  function() Transform.destroy(boy); Scene.update(scene) end,
  function() Transform.destroy(girl); Scene.update(scene) end,
  function() Transform.destroy(camera); Scene.update(scene) end,
  function() Transform.destroy(glowPlane); Scene.update(scene) end,
  function() actormover.onDestroy({object = {name = 'boy'}}) end,
  function() actormover.onDestroy({object = {name = 'boy'}}); actormover.onStart({object = {name = 'q'}}) end,
  function() softtrack.onDestroy({name = 'boyCompanions'}); softtrack.onStart({name = 'q'}) end,
  function() softtrack.onGlobalShutdown() end,
  function() lookatdetector.onDestroyNative({name = 'd1'}); lookatdetector.onStartNative({name = 'q'}) end,
  function() lookatdetector.onDestroyNative({name = 'boyCompanions'}) end,
  function() trackingtarget.onDestroyNative({name = 't1'}); trackingtarget.onStartNative({name = 'q'}) end,
  function() trackingtarget.onDestroyNative({name = 't2'}) end,
  function() trackingtarget.onGlobalShutdown(); lookatdetector.onGlobalShutdown() end,
}
local armed = {
  function() return rig end, function() return actorsLayer end, function() return rig.layers[2] end,
  function() return rig.layers[3] end, function() return rig.layers[4] end, function() return rig.layers[5] end,
  function() return rig.layers[6] end, function() return rig.layers[9] end, function() return rig.layers[10] end,
  function() return rig.layers[11] end, function() return rig.layers[11].boundingActors end,
  function() return rig.layers[11].boundingActors.right end, function() return layer end,
  function() return layer.t1 end, function() return layer.t1.softTracker end,
  function() return layer.t1.lookAtDetector end, function() return layer.t1.softTracker.trackingLayer end,
  function() return detector end, function() return mover end, function() return mover.object end,
  function() return mover.object.targetBone end, function() return ActorManager end,
  function() return ActorManager.proxyActors end, function() return ActorManager.scene end,
  function() return ActorManager.scene.actors end, function() return ActorManager.scene.actors.boy end,
  function() return ActorManager.scene.actors.girl end, function() return ActorManager.actorGroup end,
  function() return MainCamera end, function() return MainCamera.controller end, function() return Global end,
  function() return Global.nearFar end, function() return Util end, function() return sceneTable end,
  function() return sceneTable.components[1] end, function() return sceneTable.components[1].object end,
  function() return sceneTable.components[1].focusDriverActor end,
  function() return sceneTable.scene.attachments.boy[1] end, function() return sceneTable.scene.attachments.boy[1].child end,
  function() return flip end, function() return actorsLayer.actors[1] end, function() return actorsLayer.actors[1].actor end,
  function() return SegmentManager end, function() return Events end,
}
-- The harness's choice: which table, at which read, destroying what.
function armFromInput(which, at, kill)
  local ok, t = pcall(armed[which % #armed + 1])
  if ok then trapAll(t, at % 24 + 1, killers[kill % #killers + 1]) end
end
function storyFrame()
  sabloScene.__onUpdateNative(sceneTable)
  actorglow.show(boy, 0, 1, 0, 0, 0)
  actorglow.hide(1, 0, 0, 0, 0)
  for s = 0, 2 do actorglow.update(s == 1 and girl or boy, s, 0.5, 'root', 'root/tip', 'root', 'root/tip', 'root') end
  actorglow.setGlowSettings(true, 1)
  glowfader.Update(0.1)
  introenvcontrol.updateMaterial(0.1, {x = 0, y = 0, z = 1})
  flipbookdriver.onUpdateNative(flip)
end
)";

// One frame as the story's layers drive the records: the rig, the targets with the layer's
// table on top, the detector and the mover with theirs.
void driveFrame(lua_State* L, u32 frame)
{
    // The clock advances first, so the scene update and every record below run on this frame's
    // time.
    Locator::m_cachedGlobalTime->onUpdate();
    lua_getglobal(L, "Scene");
    lua_getfield(L, -1, "update");
    lua_getglobal(L, "scene");
    // A failed call leaves its error message on the stack and that is popped. The settop after it
    // also drops the table the function was read from.
    lua_pcall(L, 1, 0, 0) == 0 ? void() : lua_pop(L, 1);
    lua_settop(L, 0);
    lua_getglobal(L, "camerarig");
    lua_getfield(L, -1, "updateLayersNative");
    // The rig table is whatever the global holds now: the prelude's table, a trapped one or
    // anything the script put there.
    lua_getglobal(L, "rig");
    lua_pcall(L, 1, 0, 0) == 0 ? void() : lua_pop(L, 1);
    lua_settop(L, 0);

    // The layer table stays at stack index 1 for both targets. Resetting the top to 1 after each
    // one discards whatever its update pushed while keeping that table underneath.
    lua_getglobal(L, "layer");
    for (const char* name : {"t1", "t2"})
    {
        // A target the script or a killer destroyed, or never started, yields null and is skipped
        // for this frame.
        if (sablo::TrackingTargetData* t = sablo::LApiTrackingTarget::getData(L, String(name)))
        {
            // The key is set again every frame before the update, so it names the target even if
            // the record was recreated since.
            t->trackerKey = name;
            // Both targets update against the camera rig's world transform, as it stands after
            // updateLayersNative above.
            t->update(L, sablo::LApiCameraRig::getWorldT());
        }
        lua_settop(L, 1);
    }
    lua_settop(L, 0);
    lua_getglobal(L, "lookatdetector");
    lua_getfield(L, -1, "onUpdateNative");
    lua_getglobal(L, "detector");
    // The detector runs after the targets so it sees their positions for this frame. Errors are
    // dropped like the others.
    lua_pcall(L, 1, 0, 0) == 0 ? void() : lua_pop(L, 1);
    lua_settop(L, 0);
    lua_getglobal(L, "storyFrame");
    // storyFrame drives the scene components, glow, intro material and flipbook calls. A script
    // that replaced or removed it just produces an error that is popped.
    lua_pcall(L, 0, 0, 0) == 0 ? void() : lua_pop(L, 1);
    lua_settop(L, 0);
    // The mover table sits on the stack while updateActor runs for the actor "boy", with a step of
    // 0.016 seconds.
    lua_getglobal(L, "mover");
    sablo::LApiActorMover::updateActor(L, String("boy"), sablo::LApiCameraRig::getWorldT(), 0.016f,
                                       frame + 1);
    lua_settop(L, 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // This builds the shared services on the first input, before a Lua environment exists.
    world();
    // The script is run through c_str(), so an input holding a NUL byte runs only up to it. For
    // example, "x=1\0y" runs as "x=1".
    const std::string script(reinterpret_cast<const char*>(data), size);
    {
        // The environment lives only in this block. It is gone before the scene teardown below, so
        // no Lua state still refers to the scenes being destroyed.
        LEnvZorbel env("Fuzz", new LAllocator(), nullptr);
        lua_State* L = env.getState();
        if (!L)
            return 0;
        // The sablo API is registered before the prelude, because the prelude calls its modules
        // (actorslayer, trackingtarget, actormover and others).
        sablo::registerLuaApi(&env);
        // This removes jit.on before any input code runs. Failures of this line are ignored.
        luaL_dostring(L, "jit.on = nil");
        // The prelude runs before the limits are installed, so the setup is not counted against
        // the instruction budget or memory cap.
        env.runString(PRELUDE);
        // The limits hold from here to the end of the block, which covers the script, the arming
        // call and every driven frame.
        fuzz::LuaLimits limits(L);
        // Errors from the script are ignored. Whatever globals and records it left, valid or not,
        // are what the drive then uses.
        env.runString(script.c_str());
        // The last three bytes pick the trap, and they are also part of the script text. For
        // example, bytes 16, 30, 45 give armed[45 % 44 + 1] = actorsLayer, firing at its read 30 %
        // 24 + 1 = 7, running killers[16 % 15 + 1], which recreates the scene.
        if (size >= 3)
        {
            lua_getglobal(L, "armFromInput");
            lua_pushinteger(L, data[size - 1]);
            lua_pushinteger(L, data[size - 2]);
            lua_pushinteger(L, data[size - 3]);
            // If the script replaced armFromInput, the protected call fails and its message is
            // popped, so no trap is armed.
            lua_pcall(L, 3, 0, 0) == 0 ? void() : lua_pop(L, 1);
            lua_settop(L, 0);
        }
        // The callbacks the records run stay under the same budget.
        for (u32 frame = 0; frame < FRAMES; ++frame)
            driveFrame(L, frame);
    }
    // After each input, every scene still registered is destroyed, including scenes the script or
    // a killer created. Index 0 is taken each time until the count reaches zero, so no scene
    // carries over into the next input.
    if (SceneManager* scenes = Locator::find<SceneManager>())
    {
        while (scenes->getSceneCount() > 0)
            scenes->destroyScene(scenes->getScene(0));
    }
    return 0;
}
