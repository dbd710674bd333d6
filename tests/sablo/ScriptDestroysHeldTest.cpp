// Native functions of the story layer that hold a record, a node or the scene while they read a
// script's table: the table's metamethods destroy what is held. A destroyed record is freed only
// once the function is done with it, and a destroyed node or scene is never read (under
// AddressSanitizer a read of freed memory fails the test; without it the effects below show it).
#include "resources/ResourceTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/actormover.h"
#include "sablo/camerarig.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lookatdetector.h"
#include "sablo/softtrack.h"
#include "sablo/trackingtarget.h"
#include "scene/ModelTestSupport.h"

#include "engine/scene/SceneGraph.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ZORBEL::test
{
namespace
{
// trap(t, key, action): t without its raw field key, which a read still gives, after action ran.
const char* const STORY = R"(
scene = Scene.create()
sablo.setScene(scene)
boy = Scene.createActor(scene, 'boy', 'models:two.mdl')
girl = Scene.createActor(scene, 'girl', 'models:two.mdl')
camera = Scene.createTransform(scene, 'camera001')
Transform.setPosition(boy, {x = 1, y = 0, z = -5})
Transform.setPosition(girl, {x = -1, y = 0, z = -5})
Scene.update(scene)
function trap(t, key, action)
  local value = rawget(t, key)
  rawset(t, key, nil)
  return setmetatable(t, {__index = function(_, k) if k == key then action(); return value end end})
end
function killScene() Scene.destroy(scene) end
function killBoy() Transform.destroy(boy); Scene.update(scene) end
)";

class ScriptDestroysHeld : public StoryLayerFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<ResourceFixture>::SetUp();
        start();
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        bool written = false;
        writeBytes("models/two.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        ASSERT_EQ(run(STORY), "");
        ASSERT_NE(sablo::LApiSablo::getSceneGraph(), nullptr);
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<ResourceFixture>::TearDown();
    }
    // The named global on top of the stack; the call below leaves the stack as it found it.
    void pushGlobal(const char* name)
    {
        lua_settop(L, 0);
        lua_getglobal(L, name);
        ASSERT_TRUE(lua_istable(L, 1)) << name;
    }
};

// Each start function, its table's first read of key destroying record "r" and starting record
// "q" with 22 in field: the start must not write its own field value (11, read after key) into
// what it no longer holds, which is by then q's memory. segmentPlayingNative works on a started r.
TEST_F(ScriptDestroysHeld, StartFunctionsKeepTheRecordTheyReadIntoUntilTheyAreDone)
{
    const struct
    {
        const char* start;
        const char* destroy;
        const char* key;
        const char* field;
        const char* value; // the table's raw field value, read after key
        const char* other; // q's value of the field
        std::function<bool(lua_State*)> qKeptItsValue;
    } cases[] = {
        {"actormover.onStart", "actormover.onDestroy", "paused", "lockAngle", "11", "22",
         [](lua_State* S) { return sablo::LApiActorMover::getData(S, String("q"))->lockAngle == 22.0f; }},
        {"softtrack.onStart", "softtrack.onDestroy", "colliderRadius", "clampAngle", "11", "22",
         [](lua_State* S) { return sablo::LApiSoftTrack::getData(S, String("q"))->clampAngle == 22.0f; }},
        {"lookatdetector.onStartNative", "lookatdetector.onDestroyNative", "lookAtThreshold",
         "colliderRadius", "11", "22",
         [](lua_State* S)
         { return sablo::LApiLookAtDetector::getData(S, String("q"))->colliderRadius == 22.0f; }},
        {"trackingtarget.onStartNative", "trackingtarget.onDestroyNative", "segment", "clampAngle", "11",
         "22",
         [](lua_State* S)
         { return sablo::LApiTrackingTarget::getData(S, String("q"))->clampAngle == 22.0f; }},
        {"trackingtarget.segmentPlayingNative", "trackingtarget.onDestroyNative", "segment",
         "boundingEnabled", "true", "false",
         [](lua_State* S) { return !sablo::LApiTrackingTarget::getData(S, String("q"))->boundingEnabled; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        const std::string start = std::string(c.start).find("segmentPlaying") != std::string::npos
                                      ? "trackingtarget.onStartNative"
                                      : c.start;
        const std::string script = start + "({name = 'r', object = {name = 'r'}})\n" +
                                   "victim = trap({name = 'r', object = {name = 'r'}, " + c.field + " = " +
                                   c.value + "}, '" + c.key + "', function()\n  " + c.destroy +
                                   "({name = 'r', object = {name = 'r'}})\n  " + start +
                                   "({name = 'q', object = {name = 'q'}, " + c.field + " = " + c.other +
                                   "})\nend)\n" + c.start + "(victim)\n";
        ASSERT_EQ(run(script), "");
        ASSERT_TRUE(c.qKeptItsValue(L));
        // r went once the start was done with it; a later destroy of it finds nothing.
        ASSERT_EQ(run(std::string(c.destroy) + "({name = 'r', object = {name = 'r'}})\n" + c.destroy +
                      "({name = 'q', object = {name = 'q'}})"),
                  "");
    }
    EXPECT_EQ(sablo::LApiActorMover::getData(L, String("r")), nullptr);
    EXPECT_EQ(sablo::LApiTrackingTarget::getData(L, String("r")), nullptr);
}

// The actor clamp layer resolves the actor it clamps to, then reads its bone's name: a read that
// destroys the actor (or the whole scene) leaves the layer without an actor, as a missing one.
TEST_F(ScriptDestroysHeld, ActorClampDropsAnActorItsBoneReadDestroyed)
{
    for (const char* kill : {"killBoy", "killScene"})
    {
        SCOPED_TRACE(kill);
        ASSERT_EQ(run(std::string("layer = trap({name = 'actorClamp', clampToActor = boy, targetBoneName = "
                                  "'root/tip', pitchThreshold = 0.5, duration = 1}, 'targetBoneName', ") +
                      kill + ")\nactorclamplayer.onUpdateNative(layer)"),
                  "");
        EXPECT_EQ(number("layer.clampToActor == 0 and 1 or 0"), 1.0);
        ASSERT_EQ(run("Scene.destroy(scene)\n" + std::string(STORY)), "");
    }
}

// The mover reads its table ("paused", the bone path) before it finds its actor: a read that
// destroys the actor or the scene leaves nothing to turn, and a read that destroys the mover
// itself leaves the actor where it is.
TEST_F(ScriptDestroysHeld, ActorMoverTurnsNothingThatItsReadsDestroyed)
{
    const struct
    {
        const char* table;
        const char* key;
        const char* action;
    } cases[] = {
        {"mover", "paused", "killScene"},
        {"mover", "paused", "killBoy"},
        {"mover", "paused", "function() actormover.onDestroy({object = {name = 'boy'}}) end"},
        {"mover.object.targetBone", "bonePath", "killScene"},
        {"mover.object.targetBone", "bonePath", "killBoy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + c.action);
        ASSERT_EQ(
            run(std::string("mover = {object = {name = 'boy', targetBone = {bonePath = 'root/tip'}}, "
                            "initDone = true, lockToTrackingBone = true, blendTimeArray = {0.01, 0.02}, "
                            "lockArray = {10, 180}, samples = {3, 5}, lerpSpeeds = {1, 2}}\n"
                            "actormover.onStart(mover)\ntrap(") +
                c.table + ", '" + c.key + "', " + c.action + ")\n"),
            "");
        pushGlobal("mover");
        const int top = lua_gettop(L);
        EXPECT_FALSE(sablo::LApiActorMover::updateActor(L, String("boy"), sablo::SRT(), 0.05f, 1));
        EXPECT_EQ(lua_gettop(L), top);
        lua_settop(L, 0);
        ASSERT_EQ(run("actormover.onDestroy({object = {name = 'boy'}})\nScene.destroy(scene)\n" +
                      std::string(STORY)),
                  "");
    }
}

// The tracking target reads ActorManager's tables (the proxy's name, the bone's path) before it
// finds the proxy's model: a read that destroys the model or the scene leaves it without one.
TEST_F(ScriptDestroysHeld, TrackingTargetFindsItsModelAfterItsReads)
{
    const struct
    {
        const char* table;
        const char* key;
        const char* action;
    } cases[] = {
        {"ActorManager.proxyActors", "t1", "killScene"},
        {"ActorManager.proxyActors", "t1", "killBoy"},
        {"ActorManager.scene.actors.boy", "tipPath", "killScene"},
        {"ActorManager.scene.actors.boy", "tipPath", "killBoy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.table) + " " + c.action);
        ASSERT_EQ(
            run(std::string("ActorManager = {proxyActors = {t1 = 'boy'}, scene = {actors = {boy = {tipPath = "
                            "'root/tip'}}}}\n"
                            "trackingtarget.onStartNative({name = 't1', bone = 'tip'})\n"
                            "trap(") +
                c.table + ", '" + c.key + "', " + c.action + ")\nlayer = {}"),
            "");
        sablo::TrackingTargetData* t = sablo::LApiTrackingTarget::getData(L, String("t1"));
        ASSERT_NE(t, nullptr);
        pushGlobal("layer");
        t->trackerKey = "t1";
        EXPECT_TRUE(t->update(L, sablo::SRT()));
        EXPECT_EQ(t->model, nullptr);
        lua_settop(L, 0);
        ASSERT_EQ(
            run("trackingtarget.onDestroyNative({name = 't1'})\nScene.destroy(scene)\n" + std::string(STORY)),
            "");
    }
}

// The other layers and components of the same kind: each reads a table field whose metamethod
// destroys the scene or the actor after it found a node, and must not use that node after.
TEST_F(ScriptDestroysHeld, LayersAndComponentsFindTheirNodesAfterTheirReads)
{
    const struct
    {
        const char* setup;
        const char* call;
        const char* check; // true after the call
    } cases[] = {
        // The tracking layer's driver's bone, read after the model was found.
        {"ActorManager = {proxyActors = {boy = 'boy'}, scene = {actors = {boy = {targetBone = "
         "{bonePath = 'root/tip'}}}}}\n"
         "Global = trap({fov = 60}, 'fov', killScene)\n"
         "projected = nil\nUtil = {toClipSpace = function(p) projected = p; return {x = 0.5, y = 0} end}\n"
         "layer = {name = 'trackingLayer', driverName = 'boy', strengthWeight = 1}",
         "trackingLayer.onUpdateNative(layer)", "projected ~= nil and projected.y == 0"},
        // The bounds layer's markers and root, found before the proxies' names were read.
        {"Scene.createTransform(scene, 'boundRoot')\n"
         "ActorManager = {proxyActors = trap({boy = 'boy', girl = 'girl'}, 'boy', killScene)}\n"
         "layer = {name = 'boundsLayer', enabled = true, boundRoot = {}, boundingActors = {left = {name = "
         "'boy'}, "
         "right = {name = 'girl'}}}",
         "boundsLayer.onUpdateNative(layer)", "true"},
        {"Scene.createTransform(scene, 'boundRoot')\n"
         "layer = {name = 'boundsLayer', enabled = true, boundRoot = {}, boundingActors = {left = {name = "
         "'boy'}, "
         "right = trap({name = 'girl'}, 'name', killBoy)}}",
         "boundsLayer.onUpdateNative(layer)", "true"},
        // The scene driver's attachments: the scene's model, found before the entry's reads.
        {"Scene.createTransform(scene, 'hat')\n"
         "driver = {name = 'boy', scene = {attachments = {boy = {trap({path = 'root/tip', child = {name = "
         "'hat'}}, "
         "'path', killBoy)}}}}",
         "sabloScene.__onUpdateNative(driver)", "true"},
        // The look-at detector's proxy lookup, after the scene was found.
        {"ActorManager = {proxyActors = trap({det = 'boy'}, 'det', killScene)}\n"
         "lookatdetector.onStartNative({name = 'det', colliderRadius = 1})\ndetector = {name = 'det'}",
         "lookatdetector.onUpdateNative(detector)", "true"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(run(c.setup), "");
        ASSERT_EQ(run(c.call), "");
        EXPECT_EQ(number(std::string("(") + c.check + ") and 1 or 0"), 1.0);
        ASSERT_EQ(run("lookatdetector.onDestroyNative({name = 'det'})\nScene.destroy(scene)\n" +
                      std::string(STORY)),
                  "");
    }
}
} // namespace
} // namespace ZORBEL::test
