// The tracking layer in the rig: the driving actor's bone projected by the scripts' Util.toClipSpace
// (through the native util.toClipSpace), the strength and offset it gives, and the follow level.
#include "resources/ResourceTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/lapi_sablo.h"
#include "scene/ModelTestSupport.h"

#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZORBEL::test
{
namespace
{
// The view looks down -Z from the origin; Global.fov 100 makes the layer pass 90 degrees, so at
// aspect 1 a point's clip x is its x over its depth.
const char* const STORY = R"(
scene = Scene.create()
sablo.setScene(scene)
camera = Scene.createCamera(scene, 'camera001')
Global = {fov = 100}
Util = {toClipSpace = function(v, fov)
  return util.toClipSpace(v, {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = -1}, {x = 1, y = 0, z = 0},
                          {x = 0, y = 1, z = 0}, fov, 1, 0.1, 100)
end}
ActorManager = {proxyActors = {boy = 'boyProxy', girl = 'girlProxy'},
                scene = {actors = {boyProxy = {targetBone = {bonePath = 'root/tip'}},
                                   girlProxy = {targetBone = {bonePath = 'root/tip'}}}}}
function axis(degrees)
  local h = math.rad(degrees) / 2
  return {x = 0, y = math.sin(h), z = 0, w = math.cos(h)}
end
tracking = {name = 'trackingLayer', driverName = 'boy', strengthWeight = 1, targetOffset = axis(40)}
rig = {initialized = true, layers = {tracking}}
function frame() Scene.update(scene); camerarig.updateLayersNative(rig) end
)";

class TrackingLayer : public StoryLayerFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<ResourceFixture>::SetUp();
        start();
        // The tip bone "root/tip" sits one unit above the instance's origin.
        ModelResource model;
        makeTwoBoneModel(model, nullptr);
        bool written = false;
        writeBytes("models/two.mdl", bytesOf(model, &written));
        ASSERT_TRUE(written);
        ASSERT_EQ(run(STORY), "");
        SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
        ASSERT_NE(scene, nullptr);
        for (const char* name : {"boyProxy", "girlProxy"})
        {
            SGModelInstance* node = scene->createNode<SGModelInstance>(String(name), nullptr);
            EXPECT_TRUE(node->setModel(Uri("models:two.mdl")));
            node->setLocalPosition(Vector3(0.0f, -1.0f, -5.0f));
        }
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<ResourceFixture>::TearDown();
    }
    void frame()
    {
        tick();
        ASSERT_EQ(run("frame()"), "");
    }
    void place(const char* name, f32 x)
    {
        sablo::LApiSablo::getSceneGraph()->findByName<SGModelInstance>(name)->setLocalPosition(
            Vector3(x, -1.0f, -5.0f));
    }
    std::array<f64, 4> offset()
    {
        return {number("tracking.offset.x"), number("tracking.offset.y"), number("tracking.offset.z"),
                number("tracking.offset.w")};
    }
    // The normalised blend from the identity towards 40 degrees about up.
    static std::array<f64, 4> towards40(f64 strength)
    {
        const std::array<f64, 4> t = yaw(40.0);
        const f64 y = strength * t[1], w = (1.0 - strength) + strength * t[3];
        const f64 n = std::sqrt(y * y + w * w);
        return {0.0, y / n, 0.0, w / n};
    }
    static std::array<f64, 4> yaw(f64 degrees)
    {
        const f64 h = degrees * 3.14159265358979323846 / 360.0;
        return {0.0, std::sin(h), 0.0, std::cos(h)};
    }
};

TEST_F(TrackingLayer, StrengthFollowsTheBonesPlaceOnScreen)
{
    // Both metrics are 1 before the first update.
    EXPECT_EQ(number("trackingLayer.onScreenMetric()"), 1.0);
    EXPECT_EQ(number("trackingLayer.followMetric()"), 1.0);
    const struct
    {
        const char* driver;
        f32 x;            // the bone's x at depth 5: clip x is x / 5
        f64 weight;       // strengthWeight
        f64 strength;     // expected
        f64 screenOffset; // expected (clip x negated)
    } cases[] = {
        {"boy", 0.0f, 1, 0.5, 0},     {"girl", 0.0f, 1, 0.5, 0}, {"boy", -5.0f, 1, 1.0, 1},
        {"girl", -5.0f, 1, 0.5, 1},   {"boy", 5.0f, 1, 0.5, -1}, {"girl", 5.0f, 1, 1.0, -1},
        {"boy", -2.5f, 1, 0.75, 0.5}, {"boy", -5.0f, 0, 0.0, 1}, {"boy", -5.0f, 0.5, 0.5, 1},
    };
    for (const auto& c : cases)
    {
        place("boyProxy", c.x);
        place("girlProxy", c.x);
        ASSERT_EQ(run(std::string("tracking.driverName = '") + c.driver +
                      "'\ntracking.strengthWeight = " + std::to_string(c.weight)),
                  "");
        frame();
        const std::string what =
            std::string(c.driver) + " at " + std::to_string(c.x) + " weight " + std::to_string(c.weight);
        EXPECT_NEAR(number("tracking.strength"), c.strength, 1e-5) << what;
        EXPECT_NEAR(number("trackingLayer.onScreenMetric()"), 1.0 - std::fabs(c.screenOffset), 1e-5) << what;
        EXPECT_TRUE(near4("offset", offset(), towards40(c.strength))) << what;
        EXPECT_TRUE(near4("worldT",
                          {number("rig.worldT.rotation.x"), number("rig.worldT.rotation.y"),
                           number("rig.worldT.rotation.z"), number("rig.worldT.rotation.w")},
                          towards40(c.strength)))
            << what;
    }
    // The saved additive rotation goes before the offset.
    ASSERT_EQ(run("tracking.strengthWeight = 0\ntracking.additiveSave = axis(-15)"), "");
    frame();
    EXPECT_NEAR(number("rig.worldT.rotation.y"), yaw(-15)[1], 1e-5);
}

TEST_F(TrackingLayer, TheFollowLevelGrowsAfterFiveSecondsHeldAboveTheThreshold)
{
    place("boyProxy", -5.0f);
    f64 follow = 0.5;
    for (int i = 1; i <= 120; ++i)
    {
        frame();
        const f64 now = 1.0 - 0.5 * number("trackingLayer.followMetric()");
        // Viewed time reaches 5 s after 100 steps of 0.05 s; the growth starts once it is past.
        if (i < 100)
        {
            EXPECT_EQ(now, 0.5) << i;
        }
        if (i > 102)
        {
            EXPECT_NEAR(now, follow + 0.15 * STORY_STEP * (1.0 - follow), 1e-5) << i;
        }
        follow = now;
    }
    EXPECT_GT(follow, 0.5);
}

TEST_F(TrackingLayer, WithoutAnActorTheScriptsStrengthIsUsedAndNothingIsViewed)
{
    const char* const without[] = {"tracking.driverName = nil", "tracking.driverName = 'dog'",
                                   "tracking.driverName = 'boy'\nActorManager.proxyActors.boy = 'nobody'"};
    for (const char* setting : without)
    {
        ASSERT_EQ(run(std::string(setting) + "\ntracking.strength = 0.99\ntracking.offset = nil"), "");
        for (int i = 0; i < 120; ++i)
            frame();
        EXPECT_NEAR(number("tracking.strength"), 0.99, 1e-6) << setting;
        EXPECT_TRUE(near4("offset", offset(), towards40(0.99))) << setting;
        EXPECT_EQ(number("trackingLayer.followMetric()"), 1.0) << setting;
        EXPECT_EQ(number("trackingLayer.onScreenMetric()"), 1.0) << setting;
    }
}

// A global that is nil or not a table skips its step: a zero clip position, and the frame goes on.
TEST_F(TrackingLayer, MissingGlobalsLeaveTheFrameGoing)
{
    place("boyProxy", -5.0f);
    // A Global that is no table passes a field of view of 0, which the script's projection may
    // answer with anything: only the frame going on is checked there.
    const struct
    {
        const char* global;
        bool zeroClip;
    } globals[] = {{"Util = nil", true},
                   {"Util = 3", true},
                   {"Util = {toClipSpace = 5}", true},
                   {"Util = {toClipSpace = function() error('x') end}", true},
                   {"Global = 4", false},
                   {"ActorManager = 7", true}};
    ASSERT_EQ(run("after = {onUpdate = function() ran = (ran or 0) + 1 end}\nrig.layers[2] = after\n"
                  "keepUtil, keepGlobal, keepManager = Util, Global, ActorManager"),
              "");
    f64 runs = 0;
    for (const auto& g : globals)
    {
        ASSERT_EQ(run(std::string("Util, Global, ActorManager = keepUtil, keepGlobal, keepManager\n") +
                      g.global + "\nrig.worldT = nil"),
                  "");
        frame();
        EXPECT_EQ(number("ran"), ++runs) << g.global;
        EXPECT_TRUE(check("rig.worldT ~= nil")) << g.global;
        if (g.zeroClip)
        {
            EXPECT_EQ(number("trackingLayer.onScreenMetric()"), 1.0) << g.global;
        }
    }
}
} // namespace
} // namespace ZORBEL::test
