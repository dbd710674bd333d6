// The look-at detector on a real scene: the "camera001" node sweeps past targets at a fixed step,
// and the events the story's scripts receive are checked against the cone test worked out here.
#include "engine/EngineLocator.h"
#include "engine/render/RenderDebug.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lookatdetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr f64 DEG = 3.14159265358979323846 / 180.0;
constexpr int FRAMES = 26;
constexpr f64 TURN_PER_FRAME = 4.0; // degrees about up, to the left

struct Target
{
    const char* detector; // the component's name
    const char* node;     // the scene node it finds
    const char* label;
    f64 bearing; // degrees to the left of -Z
    f64 distance;
    f64 height;  // of the node
    f64 offsetY; // the component's offset, in camera axes
    f64 radius;
};

const Target TARGETS[] = {
    {"alpha", "alpha", "A", 30.0, 10.0, 0.0, 0.0, 1.0},
    // Not a node: found through ActorManager.proxyActors; lifted by its offset to the node's level.
    {"watcher", "beta", "B", 60.0, 5.0, -1.0, 1.0, 0.5},
};

// The frames at which the view enters and leaves a target's cone, from the cone test itself:
// looking when cos(view, target) >= cos(atan2(radius, distance)).
std::vector<std::string> expectedEvents(const Target& t)
{
    std::vector<std::string> events;
    bool looking = false;
    for (int k = 0; k < FRAMES; ++k)
    {
        const f64 heading = TURN_PER_FRAME * k;
        const f64 dot = std::cos((heading - t.bearing) * DEG);
        const bool inside = dot >= std::cos(std::atan2(t.radius, t.distance));
        if (inside != looking)
            events.push_back(std::to_string(k) + ":" + (inside ? "lookingAt" : "notLookingAt") + ":" +
                             t.label);
        looking = inside;
    }
    return events;
}

class LookAtDetector : public StoryLayerFixture<>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<>::SetUp();
        ASSERT_EQ(run("scene = Scene.create()\nsablo.setScene(scene)\n"
                      "camera = Scene.createTransform(scene, 'camera001')\n"
                      "rig = {initialized = true, layers = {}}\n"
                      "log = {}\nframeNo = 0\n"
                      "Events = {send = function(object, name, label)\n"
                      "  log[#log + 1] = frameNo .. ':' .. name .. ':' .. label\n"
                      "  object.sent = (object.sent or 0) + 1 end}\n"
                      "ActorManager = {proxyActors = {watcher = 'beta'}}\n"
                      "detectors = {}\n"
                      "function place(name, bearing, distance, height)\n"
                      "  local node = Scene.createTransform(scene, name)\n"
                      "  local b = math.rad(bearing)\n"
                      "  Transform.setPosition(node, {x = -math.sin(b) * distance, y = height, z = "
                      "-math.cos(b) * distance})\n"
                      "end\n"
                      "function detector(t)\n"
                      "  t.object = t.object or {}\n"
                      "  detectors[#detectors + 1] = t\n"
                      "  lookatdetector.onStartNative(t)\n"
                      "  return t\n"
                      "end\n"
                      "function turn(degrees)\n"
                      "  local h = math.rad(degrees) / 2\n"
                      "  Transform.setRotation(camera, {x = 0, y = math.sin(h), z = 0, w = math.cos(h)})\n"
                      "end\n"
                      "function frame(k)\n"
                      "  frameNo = k\n"
                      "  Scene.update(scene)\n"
                      "  camerarig.updateLayersNative(rig)\n"
                      "  for _, d in ipairs(detectors) do d.lookedAt = 'untouched'; "
                      "lookatdetector.onUpdateNative(d) end\n"
                      "end\n"),
                  "");
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<>::TearDown();
    }
    // checkWrites: every detector has an object and the scripts' Events.send counts into it.
    void sweep(int frames, bool checkWrites = true)
    {
        for (int k = 0; k < frames; ++k)
        {
            tick();
            ASSERT_EQ(
                run("turn(" + std::to_string(TURN_PER_FRAME * k) + ")\nframe(" + std::to_string(k) + ")"),
                "");
            if (checkWrites)
                checkLookedAtWrites();
        }
    }
    // lookedAt is written exactly on the frames an event went out.
    void checkLookedAtWrites()
    {
        ASSERT_EQ(run("for _, d in ipairs(detectors) do\n"
                      "  local changed = d.lookedAt ~= 'untouched'\n"
                      "  if changed ~= ((d.object.sent or 0) ~= (d.seen or 0)) then\n"
                      "    error(d.name .. ' wrote lookedAt without an event at ' .. frameNo)\n"
                      "  end\n"
                      "  d.seen = d.object.sent or 0\n"
                      "end"),
                  "");
    }
    std::vector<std::string> events(const char* label)
    {
        std::vector<std::string> out;
        const int n = static_cast<int>(number("#log"));
        for (int i = 1; i <= n; ++i)
        {
            evalLua(L, "log[" + std::to_string(i) + "]");
            const std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            if (e.size() >= 2 && e.substr(e.size() - 2) == std::string(":") + label)
                out.push_back(e);
        }
        return out;
    }
};

TEST_F(LookAtDetector, TheSweepSendsOneEventPerCrossingAtTheFramesTheConeGives)
{
    for (const Target& t : TARGETS)
    {
        ASSERT_EQ(run("place('" + std::string(t.node) + "', " + std::to_string(t.bearing) + ", " +
                      std::to_string(t.distance) + ", " + std::to_string(t.height) + ")\n" +
                      "detector({name = '" + t.detector + "', label = '" + t.label +
                      "', colliderRadius = " + std::to_string(t.radius) +
                      ", offset = {x = 0, y = " + std::to_string(t.offsetY) + ", z = 0}})"),
                  "");
    }
    sweep(FRAMES);
    for (const Target& t : TARGETS)
    {
        const std::vector<std::string> expected = expectedEvents(t);
        ASSERT_EQ(expected.size(), 2u) << t.label; // the sweep crosses each cone once
        EXPECT_EQ(events(t.label), expected) << t.label;
    }
    EXPECT_TRUE(check("detectors[1].object.sent == 2 and detectors[2].object.sent == 2"));
}

TEST_F(LookAtDetector, ARadiusOfZeroEntersOnlyOnExactAlignmentAndTheCentreCountsAsLooking)
{
    ASSERT_EQ(run("place('ahead', 0, 7, 0)\nplace('aside', 2, 7, 0)\nplace('here', 0, 0, 0)\n"
                  "detector({name = 'ahead', label = 'G', colliderRadius = 0})\n"
                  "detector({name = 'aside', label = 'D', colliderRadius = 0})\n"
                  "detector({name = 'here', label = 'E', colliderRadius = 1})"),
              "");
    sweep(3);
    EXPECT_EQ(events("G"), (std::vector<std::string>{"0:lookingAt:G", "1:notLookingAt:G"}));
    EXPECT_TRUE(events("D").empty());
    // The camera sits on the centre: no direction, and a cone of a half turn.
    EXPECT_EQ(events("E"), (std::vector<std::string>{"0:lookingAt:E"}));
}

TEST_F(LookAtDetector, WithoutTheCameraNodeOrATargetTheStateHolds)
{
    ASSERT_EQ(run("place('alpha', 0, 10, 0)\n"
                  "a = detector({name = 'alpha', label = 'A', colliderRadius = 1})\n"
                  "lost = detector({name = 'nowhere', label = 'N', colliderRadius = 100})\n"
                  "ActorManager = nil"),
              "");
    sweep(1, false);
    EXPECT_EQ(events("A"), (std::vector<std::string>{"0:lookingAt:A"}));
    // No camera node: no view, so no change, however far the target goes.
    ASSERT_EQ(run("Transform.destroy(camera)\nTransform.setPosition(Scene.find(scene, 'alpha'), {x = 0, y = "
                  "0, z = 10})"),
              "");
    sweep(2, false);
    EXPECT_EQ(events("A").size(), 1u);
    EXPECT_TRUE(events("N").empty());
    // Missing "object", "Events" or "send": no event, but the state still changes.
    ASSERT_EQ(run("camera = Scene.createTransform(scene, 'camera001')\nEvents = nil\na.object = nil"), "");
    sweep(1, false);
    EXPECT_EQ(events("A").size(), 1u);
    EXPECT_TRUE(check("a.lookedAt == false"));
    // A destroyed scene is not read: no node, no change, no fault.
    ASSERT_EQ(run("Scene.destroy(scene)\nlookatdetector.onUpdateNative(a)"), "");
}

TEST_F(LookAtDetector, ANewStoryOrEngineFindsNoSceneUntilItSetsOne)
{
    ASSERT_NE(sablo::LApiSablo::getSceneGraph(), nullptr);
    // The next story's environment: the last story's scene, though alive, is not its own.
    sablo::registerLuaApi(m_env.get());
    EXPECT_EQ(sablo::LApiSablo::getSceneGraph(), nullptr);
    ASSERT_EQ(run("sablo.setScene(scene)"), "");
    ASSERT_NE(sablo::LApiSablo::getSceneGraph(), nullptr);
    // As the engine's end drops it.
    sablo::LApiSablo::forgetScene();
    EXPECT_EQ(sablo::LApiSablo::getSceneGraph(), nullptr);
}

TEST_F(LookAtDetector, DebugModeDrawsTheTargetInOpaqueGreen)
{
    RenderDebug debug;
    debug.setEnabled(true);
    RenderDebug* previous = EngineLocator::m_cachedRenderDebug;
    EngineLocator::m_cachedRenderDebug = &debug;
    ASSERT_EQ(run("place('alpha', 0, 10, 0)\nplace('quiet', 0, 10, 0)\n"
                  "detector({name = 'alpha', label = 'A', colliderRadius = 2, debugMode = true})\n"
                  "detector({name = 'quiet', label = 'Q', colliderRadius = 2})"),
              "");
    sweep(1);
    EngineLocator::m_cachedRenderDebug = previous;
    // One point: three lines across (0, 0, -10), in the colour word 0x00FF00FF.
    ASSERT_EQ(debug.getVertexCount(), 6u);
    for (u32 i = 0; i < 6; ++i)
    {
        const Vector4& c = debug.getColors()[i];
        EXPECT_TRUE(c.x == 0.0f && c.y == 1.0f && c.z == 0.0f && c.w == 1.0f) << i;
        EXPECT_NEAR(debug.getPositions()[i].z, -10.0, 2.0 + 1e-5);
    }
}

TEST_F(LookAtDetector, RecordsComeAndGoByName)
{
    ASSERT_EQ(run("place('alpha', 0, 10, 0)\n"
                  "a = detector({name = 'alpha', label = 'A', colliderRadius = 1})\n"
                  "byObject = {object = {name = 'alpha'}}\n"
                  "lookatdetector.onDestroyNative(byObject)\n" // only 'name' names the record
                  "lookatdetector.onStartNative({})\nlookatdetector.onStartNative()\n"
                  "lookatdetector.onUpdateNative()\nlookatdetector.onDestroyNative(5)"),
              "");
    EXPECT_NE(sablo::LApiLookAtDetector::getData(L, String("alpha")), nullptr);
    // A record destroyed from inside its own event is freed after its update, not during it.
    ASSERT_EQ(run("Events.send = function(object) lookatdetector.onDestroyNative(a) end"), "");
    sweep(1, false);
    EXPECT_EQ(sablo::LApiLookAtDetector::getData(L, String("alpha")), nullptr);
    EXPECT_TRUE(check("a.lookedAt == true"));
    ASSERT_EQ(run("lookatdetector.onUpdateNative(a)\nlookatdetector.onGlobalShutdown()"), "");
}
} // namespace
} // namespace ZORBEL::test
