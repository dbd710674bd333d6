// Tracking targets with their soft trackers and look-at detectors, driven each frame as the proxy
// layer drives them, on model instances with known bones, a recording camera controller and a
// camera node the script turns.
#include "resources/ResourceTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/camerarig.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lookatdetector.h"
#include "sablo/softtrack.h"
#include "sablo/trackingtarget.h"
#include "scene/ModelTestSupport.h"

#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr f64 DEG = 3.14159265358979323846 / 180.0;
constexpr f64 TIP_DISTANCE = 10.0;

// The scripts of a story that tracks one actor: the owning layer's table with the component's
// table under "boyTracker", a camera controller, a segment manager and events that record what
// reaches them, and hooks a case sets to run inside each callback.
const char* const STORY = R"(
calls, pauses, events, starts, saves = {}, 0, {}, 0, 0
hooks = {}
local function hook(name) if hooks[name] then hooks[name]() end end
MainCamera = {controller = {grant = true}}
function MainCamera.controller.takeCruiseControl(self, name)
  calls[#calls + 1] = 'take:' .. name
  hook('take')
  return self.grant
end
function MainCamera.controller.setCruiseOffset(self, name, q)
  calls[#calls + 1] = 'offset:' .. name
  lastOffset = q
end
function MainCamera.controller.releaseCruiseControl(self, name)
  calls[#calls + 1] = 'release:' .. name
end
SegmentManager = {pause = function(self) pauses = pauses + 1; hook('pause') end}
Events = {send = function(object, name, label) events[#events + 1] = name; hook('send') end}
ActorManager = {proxyActors = {boyTarget = 'boyProxy'},
                scene = {actors = {boyProxy = {tipPath = 'root/tip'}, otherProxy = {tipPath = 'root'}}}}
target = {name = 'boyTarget', bone = 'tip', proxyActorName = 'boy', pauseOnStopTracking = true}
layer = {boyTracker = {
  object = {},
  softTracker = {trackingLayer = {saveAdditiveOffset = function(t) saves = saves + 1; hook('save') end},
                 onStart = function(self) starts = starts + 1; softtrack.onStart(self); hook('softStart') end},
  lookAtDetector = {colliderRadius = 1, object = {},
                    onStart = function(self) lookatdetector.onStartNative(self); hook('detectorStart') end}}}
trackingtarget.onStartNative(target)
rig = {initialized = true, layers = {}}
scene = Scene.create()
sablo.setScene(scene)
camera = Scene.createTransform(scene, 'camera001')
function turn(degrees)
  local h = math.rad(degrees) / 2
  Transform.setRotation(camera, {x = 0, y = math.sin(h), z = 0, w = math.cos(h)})
end
function count(prefix)
  local n = 0
  for _, c in ipairs(calls) do if c:sub(1, #prefix) == prefix then n = n + 1 end end
  return n
end
function destroyer(which)
  if which == 'target' then return function() trackingtarget.onDestroyNative(target) end end
  if which == 'soft' then return function() softtrack.onDestroy(layer.boyTracker.softTracker) end end
  return function() lookatdetector.onDestroyNative(layer.boyTracker.lookAtDetector) end
end
)";

class TrackingFamily : public StoryLayerFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<ResourceFixture>::SetUp();
        start();
        // The tip sits (1, 1, 5) from the instance's origin.
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        model.getTransforms() =
            arrayOf<Matrix4>({translation(0.0f, 0.0f, 5.0f), translation(1.0f, 1.0f, 0.0f)});
        bool written = false;
        writeBytes("models/two.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        ASSERT_EQ(run(STORY), "");
        m_scene = sablo::LApiSablo::getSceneGraph();
        ASSERT_NE(m_scene, nullptr);
        m_boy = actor("boyProxy");
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<ResourceFixture>::TearDown();
    }

    SGModelInstance* actor(const char* name)
    {
        SGModelInstance* node = m_scene->createNode<SGModelInstance>(String(name), nullptr);
        EXPECT_TRUE(node->setModel(Uri("models:two.mdl")));
        return node;
    }
    // Puts the actor's tip at the bearing (degrees left of -Z), on the camera's level.
    void placeTip(SGModelInstance* node, f64 bearing)
    {
        const f32 x = static_cast<f32>(-std::sin(bearing * DEG) * TIP_DISTANCE);
        const f32 z = static_cast<f32>(-std::cos(bearing * DEG) * TIP_DISTANCE);
        node->setLocalPosition(Vector3(x - 1.0f, -1.0f, z - 5.0f));
    }
    // One frame: the clock, the scene, the rig, then the proxy layer's call of the target with its
    // table on top.
    void frame(f64 cameraHeading)
    {
        tick();
        ASSERT_EQ(run("turn(" + std::to_string(cameraHeading) +
                      ")\nScene.update(scene)\n"
                      "camerarig.updateLayersNative(rig)"),
                  "");
        lua_getglobal(L, "layer");
        const int top = lua_gettop(L);
        if (sablo::TrackingTargetData* t = sablo::LApiTrackingTarget::getData(L, String("boyTarget")))
        {
            t->trackerKey = "boyTracker";
            EXPECT_TRUE(t->update(L, sablo::LApiCameraRig::getWorldT()));
        }
        EXPECT_EQ(lua_gettop(L), top);
        lua_settop(L, top - 1);
    }
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        const int n = static_cast<int>(number("#calls"));
        for (int i = 1; i <= n; ++i)
        {
            evalLua(L, "calls[" + std::to_string(i) + "]");
            out.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    void clearCalls() { ASSERT_EQ(run("calls = {}"), ""); }

    SceneGraph* m_scene = nullptr;
    SGModelInstance* m_boy = nullptr;
};

TEST_F(TrackingFamily, LookingTakesCruiseControlAndTheOffsetFollowsTheActor)
{
    placeTip(m_boy, 0.0);
    frame(0.0);
    // The companions started once, were linked, and the look took cruise control at once.
    EXPECT_EQ(number("starts"), 1.0);
    EXPECT_TRUE(check("layer.boyTracker.init == false and layer.boyTracker.softTracker.name == 'boy' and "
                      "layer.boyTracker.lookAtDetector.name == 'boy'"));
    sablo::SoftTrackData* soft = sablo::LApiSoftTrack::getData(L, String("boy"));
    sablo::LookAtDetectorData* detector = sablo::LApiLookAtDetector::getData(L, String("boy"));
    sablo::TrackingTargetData* target = sablo::LApiTrackingTarget::getData(L, String("boyTarget"));
    ASSERT_TRUE(soft && detector && target);
    EXPECT_EQ(soft->trackingTarget, target);
    EXPECT_EQ(detector->trackingTarget, target);
    EXPECT_TRUE(soft->doTrack);
    EXPECT_EQ(calls(), (std::vector<std::string>{"take:boy", "offset:boy"}));
    EXPECT_TRUE(check("MainCamera.controller.targetActorName == 'boyProxy'"));
    // The detector reports to its target: no event, and lookedAt goes into the layer's table.
    EXPECT_TRUE(check("#events == 0 and layer.lookedAt == true"));
    // The bone's world pose: the tip straight ahead.
    EXPECT_NEAR(target->getWorld().position.z, -TIP_DISTANCE, 1e-4);

    // The first tracked step measures from where tracking began: the identity.
    clearCalls();
    frame(0.0);
    EXPECT_EQ(number("saves"), 1.0);
    EXPECT_TRUE(check("math.abs(lastOffset.y) < 1e-6 and math.abs(lastOffset.w - 1) < 1e-6"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"take:boy", "offset:boy"}));

    // The actor walks to the left around the camera, which follows: each step is the yaw between
    // the two directions, turned by the sign of their cross product with up.
    for (int step = 1; step <= 4; ++step)
    {
        const f64 previous = 3.0 * (step - 1);
        const f64 bearing = 3.0 * step;
        placeTip(m_boy, bearing);
        frame(bearing);
        const f64 px = -std::sin(previous * DEG), pz = -std::cos(previous * DEG);
        const f64 cx = -std::sin(bearing * DEG), cz = -std::cos(bearing * DEG);
        const f64 sign = px * cz - pz * cx < 0.0 ? -1.0 : 1.0;
        const f64 angle = std::acos(px * cx + pz * cz) * -sign; // radians about +Y
        EXPECT_NEAR(number("lastOffset.y"), std::sin(angle / 2), 1e-5) << step;
        EXPECT_NEAR(number("lastOffset.w"), std::cos(angle / 2), 1e-5) << step;
        EXPECT_EQ(number("saves"), 1.0 + step);
    }
    EXPECT_EQ(number("starts"), 1.0);
}

TEST_F(TrackingFamily, LookingAwayReleasesAndPausesAtEveryLookAway)
{
    placeTip(m_boy, 0.0);
    frame(0.0);
    for (int round = 1; round <= 2; ++round)
    {
        clearCalls();
        frame(90.0);
        EXPECT_EQ(calls(), (std::vector<std::string>{"release:boy"})) << round;
        EXPECT_EQ(number("pauses"), static_cast<f64>(round));
        EXPECT_TRUE(check("layer.lookedAt == false"));
        const sablo::SoftTrackData* soft = sablo::LApiSoftTrack::getData(L, String("boy"));
        ASSERT_NE(soft, nullptr);
        EXPECT_FALSE(soft->doTrack);
        EXPECT_EQ(soft->offset.w, 1.0f);
        frame(90.0);
        EXPECT_EQ(number("count('release')"), 1.0);
        frame(0.0);
        EXPECT_EQ(number("count('take')"), 1.0);
    }
}

TEST_F(TrackingFamily, ARefusedCruiseControlLeavesTrackingOff)
{
    placeTip(m_boy, 0.0);
    for (const char* refusal : {"MainCamera.controller.grant = false", "MainCamera.controller.grant = nil",
                                "MainCamera.controller.takeCruiseControl = nil", "MainCamera = nil"})
    {
        ASSERT_EQ(run(refusal), "");
        frame(0.0);
        frame(0.0);
        EXPECT_EQ(number("count('offset')"), 0.0) << refusal;
        const sablo::SoftTrackData* soft = sablo::LApiSoftTrack::getData(L, String("boy"));
        ASSERT_NE(soft, nullptr);
        EXPECT_FALSE(soft->doTrack) << refusal;
        EXPECT_EQ(number("saves"), 0.0) << refusal;
    }
}

TEST_F(TrackingFamily, AProxyActorGoneReleasesOnceAndANewOneRereadsTheBone)
{
    placeTip(m_boy, 0.0);
    frame(0.0);
    ASSERT_EQ(run("ActorManager.proxyActors.boyTarget = nil"), "");
    clearCalls();
    frame(0.0);
    frame(0.0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"release:boy"}));

    // Another proxy actor: its bone path is read, the companions are not started again.
    SGModelInstance* other = actor("otherProxy");
    other->setLocalPosition(Vector3(0.0f, 0.0f, -20.0f));
    ASSERT_EQ(run("ActorManager.proxyActors.boyTarget = 'otherProxy'"), "");
    frame(0.0);
    const sablo::TrackingTargetData* target = sablo::LApiTrackingTarget::getData(L, String("boyTarget"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->bonePath, "root");
    EXPECT_EQ(target->lastProxyActor, "otherProxy");
    EXPECT_NEAR(target->getWorld().position.z, -15.0, 1e-4);
    EXPECT_EQ(number("starts"), 1.0);
}

TEST_F(TrackingFamily, WithoutTheActorManagerTheModelIsKeptOnlyWhileItsNodeLives)
{
    placeTip(m_boy, 0.0);
    frame(0.0);
    ASSERT_EQ(run("ActorManager = nil"), "");
    clearCalls();
    frame(0.0);
    EXPECT_EQ(number("count('release')"), 0.0);
    // The node goes: the record must not read it, and takes the "no model" path.
    m_scene->destroyNode(m_boy);
    m_boy = nullptr;
    ASSERT_EQ(run("Scene.update(scene)"), "");
    frame(0.0);
    frame(0.0);
    EXPECT_EQ(number("count('release')"), 1.0);
}

// Each record destroyed, in each order, between frames and from inside each script callback the
// family runs: nothing dangles (ASan), and the others go on on their "not linked" paths.
TEST_F(TrackingFamily, RecordsDestroyedAnywhereLeaveNoDanglingLinks)
{
    const char* const whens[] = {"between", "take", "softStart", "detectorStart", "save", "pause"};
    const char* const whiches[] = {"target", "soft", "detector"};
    for (const char* when : whens)
    {
        for (const char* which : whiches)
        {
            SCOPED_TRACE(std::string(when) + " / " + which);
            ASSERT_EQ(run(STORY), "");
            m_scene = sablo::LApiSablo::getSceneGraph();
            ASSERT_NE(m_scene, nullptr);
            m_boy = actor("boyProxy");
            placeTip(m_boy, 0.0);
            const bool between = std::string(when) == "between";
            if (!between)
            {
                ASSERT_EQ(run(std::string("hooks['") + when + "'] = destroyer('" + which + "')"), "");
            }
            frame(0.0);
            frame(0.0);
            if (between)
            {
                ASSERT_EQ(run(std::string("destroyer('") + which + "')()"), "");
            }
            // A look away (pause) and back, with an actor moving.
            placeTip(m_boy, 3.0);
            frame(90.0);
            frame(3.0);
            frame(3.0);
            ASSERT_EQ(run("hooks = {}"), "");
            // The remaining records hold no link to a destroyed one.
            sablo::TrackingTargetData* target = sablo::LApiTrackingTarget::getData(L, String("boyTarget"));
            sablo::SoftTrackData* soft = sablo::LApiSoftTrack::getData(L, String("boy"));
            sablo::LookAtDetectorData* detector = sablo::LApiLookAtDetector::getData(L, String("boy"));
            if (soft && soft->trackingTarget)
            {
                EXPECT_EQ(soft->trackingTarget, target);
            }
            if (detector && detector->trackingTarget)
            {
                EXPECT_EQ(detector->trackingTarget, target);
            }
            if (target)
            {
                EXPECT_TRUE(target->softTracker == nullptr || target->softTracker == soft);
                EXPECT_TRUE(target->lookAtDetector == nullptr || target->lookAtDetector == detector);
            }
            // Every hook above runs in this sequence, so a destroyed target is gone for good.
            if (std::string(which) == "target")
            {
                EXPECT_EQ(target, nullptr);
            }
            // The rest of the family ends in any order.
            ASSERT_EQ(run("lookatdetector.onGlobalShutdown()\ntrackingtarget.onGlobalShutdown()\n"
                          "softtrack.onGlobalShutdown()\nScene.destroy(scene)"),
                      "");
        }
    }
}

TEST_F(TrackingFamily, NamesAndKeysAreReadAsTheComponentGivesThem)
{
    ASSERT_EQ(run("trackingtarget.onStartNative({name = 'boyTarget', useTracking = false, doPause = true})\n"
                  "trackingtarget.onStartNative({bone = 'x'})\ntrackingtarget.onStartNative()\n"
                  "trackingtarget.segmentPlayingNative({name = 'boyTarget', segment = 'two', boundingEnabled "
                  "= true})\n"
                  "softtrack.onStart({object = {name = 'fromObject'}, sampleCount = 4})\n"
                  "softtrack.onDestroy({object = {name = 'fromObject'}})"),
              "");
    const sablo::TrackingTargetData* target = sablo::LApiTrackingTarget::getData(L, String("boyTarget"));
    ASSERT_NE(target, nullptr);
    // A second start keeps the record, resets actorName to the name and re-reads the keys given.
    EXPECT_EQ(target->actorName, "boyTarget");
    EXPECT_EQ(target->bone, "tip");
    EXPECT_FALSE(target->useTracking);
    EXPECT_TRUE(target->doPause);
    EXPECT_EQ(target->segment, "two");
    EXPECT_TRUE(target->boundingEnabled);
    // Only the "name" field names a soft tracker to destroy.
    const sablo::SoftTrackData* soft = sablo::LApiSoftTrack::getData(L, String("fromObject"));
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->sampleCount, 4);
}
} // namespace
} // namespace ZORBEL::test
