// The camera rig composing a story's Lua and native layers into one pose per frame, on the
// engine's clock at a fixed step.
#include "sablo/camerarig.h"
#include "sablo/StoryLayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ZORBEL::test
{
namespace
{
const f64 HALF_SQRT2 = std::sqrt(0.5);

class CameraRig : public StoryLayerFixture<>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<>::SetUp();
        ASSERT_EQ(run("rig = {initialized = true, layers = {}}\n"
                      "function frame() camerarig.updateLayersNative(rig) end\n"
                      "function pose(t, x, y, z, w)\n"
                      "  return {position = {x = t[1] or 0, y = t[2] or 0, z = t[3] or 0},\n"
                      "          rotation = {x = x or 0, y = y or 0, z = z or 0, w = w or 1}}\n"
                      "end\n"),
                  "");
    }
    // One frame: the engine's clock steps, then the script updates its rig.
    void frame()
    {
        tick();
        ASSERT_EQ(run("frame()"), "");
    }
    std::array<f64, 4> four(const std::string& table)
    {
        return {number(table + ".x"), number(table + ".y"), number(table + ".z"), number(table + ".w")};
    }
};

TEST_F(CameraRig, NothingHappensUntilTheScriptInitialisesItThenTimeRunsFromZero)
{
    ASSERT_EQ(run("rig.initialized = false"), "");
    frame();
    frame();
    EXPECT_TRUE(check("rig.worldT == nil and rig.camForward == nil"));
    EXPECT_EQ(sablo::LApiCameraRig::getDt(L), 0.0f);

    ASSERT_EQ(
        run("seen = {}\n"
            "rig.initialized = true\n"
            "rig.layers = {{onUpdate = function(layer, dt) seen[#seen + 1] = dt; layer.me = layer end}}"),
        "");
    frame();
    EXPECT_TRUE(check("rig.worldT ~= nil and rig.layers[1].me == rig.layers[1]"));
    EXPECT_EQ(number("seen[1]"), 0.0);
    frame();
    EXPECT_NEAR(number("seen[2]"), STORY_STEP, 1e-6);
    EXPECT_NEAR(sablo::LApiCameraRig::getDt(L), STORY_STEP, 1e-6);

    // The flag is read until it is first true, never after.
    ASSERT_EQ(run("rig.initialized = false"), "");
    frame();
    EXPECT_EQ(number("#seen"), 3.0);
}

TEST_F(CameraRig, AClockReadingOfZeroIsTheFirstFrameOnly)
{
    // Before the engine's clock first ticks it reads 0: that frame has dt 0, the next the step.
    ASSERT_EQ(run("frame()"), "");
    EXPECT_EQ(sablo::LApiCameraRig::getDt(L), 0.0f);
    frame();
    EXPECT_NEAR(sablo::LApiCameraRig::getDt(L), STORY_STEP, 1e-6);
    EXPECT_NEAR(sablo::hiresTime(), STORY_STEP, 1e-6);
}

TEST_F(CameraRig, LayersComposeInOrderOnTheSideTheyAsk)
{
    const struct
    {
        const char* layers;
        std::array<f64, 4> position;
        std::array<f64, 4> rotation;
    } cases[] = {
        {"{}", {0, 0, 0, 1}, {0, 0, 0, 1}},
        // Position w of each product: the rotated vector's 1 plus the layer's 1.
        {"{{localT = pose({1, 2, 3})}}", {1, 2, 3, 2}, {0, 0, 0, 1}},
        // A quarter turn about up, then (1, 0, 0) after it: the position is not turned.
        {"{{localT = pose({}, 0, S, 0, S)}, {localT = pose({1, 0, 0})}}",
         {1, 0, 0, 2},
         {0, HALF_SQRT2, 0, HALF_SQRT2}},
        // The same on the left: applied first, so the quarter turn takes +X to -Z; w is the rotated
        // 1 plus the pose so far's 2.
        {"{{localT = pose({}, 0, S, 0, S)}, {localT = pose({1, 0, 0}), leftMult = true}}",
         {0, 0, -1, 3},
         {0, HALF_SQRT2, 0, HALF_SQRT2}},
        // Squared length 0.5: the rotation is thrown away at that layer, not normalised.
        {"{{localT = pose({}, 0, 0.5, 0, 0.5)}}", {0, 0, 0, 2}, {0, 0, 0, 1}},
        // No localT: the slot the layer before left is composed again.
        {"{{localT = pose({1, 0, 0})}, {}}", {2, 0, 0, 2}, {0, 0, 0, 1}},
        // Only some fields: the others come from the layer before.
        {"{{localT = pose({1, 5, 0})}, {localT = {position = {x = 2}}}}", {3, 10, 0, 2}, {0, 0, 0, 1}},
        // An update that fails is dropped, its localT still composed, and the walk goes on.
        {"{{onUpdate = function() error('broken') end, localT = pose({0, 0, 4})}, {localT = pose({1, 0, "
         "0})}}",
         {1, 0, 4, 2},
         {0, 0, 0, 1}},
        // Entries that are no tables are skipped.
        {"{7, 'x', {localT = pose({0, 1, 0})}}", {0, 1, 0, 2}, {0, 0, 0, 1}},
    };
    ASSERT_EQ(run("S = " + std::to_string(HALF_SQRT2)), "");
    for (const auto& c : cases)
    {
        ASSERT_EQ(run(std::string("rig.layers = ") + c.layers), "") << c.layers;
        frame();
        EXPECT_TRUE(near4("position", four("rig.worldT.position"), c.position)) << c.layers;
        EXPECT_TRUE(near4("rotation", four("rig.worldT.rotation"), c.rotation)) << c.layers;
        EXPECT_TRUE(near4("scale", four("rig.worldT.scale"), {1, 1, 1, 1})) << c.layers;
        EXPECT_TRUE(
            check("getmetatable(rig.worldT) == SRT and getmetatable(rig.worldT.position) == Vector and "
                  "getmetatable(rig.worldT.rotation) == Quaternion and getmetatable(rig.camUp) == Vector"))
            << c.layers;
    }
}

TEST_F(CameraRig, TheBasisFollowsTheComposedRotation)
{
    ASSERT_EQ(run("rig.layers = {}"), "");
    frame();
    EXPECT_TRUE(near4("forward", four("rig.camForward"), {0, 0, -1, 0}));
    EXPECT_TRUE(near4("right", four("rig.camRight"), {1, 0, 0, 0}));
    EXPECT_TRUE(near4("up", four("rig.camUp"), {0, 1, 0, 0}));

    // A quarter turn about up: forward (0, 0, -1) turns to (-1, 0, 0), right to (0, 0, -1).
    ASSERT_EQ(run("S = " + std::to_string(HALF_SQRT2) + "\nrig.layers = {{localT = pose({}, 0, S, 0, S)}}"),
              "");
    frame();
    EXPECT_TRUE(near4("forward", four("rig.camForward"), {-1, 0, 0, 0}));
    EXPECT_TRUE(near4("right", four("rig.camRight"), {0, 0, -1, 0}));
    EXPECT_TRUE(near4("up", four("rig.camUp"), {0, 1, 0, 0}));
    const sablo::Vector forward = sablo::LApiCameraRig::getCamForward();
    EXPECT_NEAR(forward.x, -1.0f, STORY_TOLERANCE);
}

// What a native layer saw of the pose so far, and what it gives.
sablo::SRT s_seenWorld;
int s_nativeCalls = 0;
bool s_nativeSetsLocal = true;

int nativeLayer(lua_State* L)
{
    ++s_nativeCalls;
    s_seenWorld = sablo::LApiCameraRig::getWorldT();
    // The layer's own table is on top.
    lua_getfield(L, -1, "tag");
    const bool tagged = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (s_nativeSetsLocal && tagged)
    {
        sablo::SRT local;
        local.position = sablo::Vector(0.0f, 0.0f, 7.0f, 1.0f);
        sablo::LApiCameraRig::setLayerLocalT(L, local, false);
    }
    return 0;
}

TEST_F(CameraRig, ANativeLayerRunsInsteadOfTheScriptsUpdate)
{
    s_nativeCalls = 0;
    s_nativeSetsLocal = true;
    sablo::LApiCameraRig::add_onUpdate(L, String("nativeTest"), &nativeLayer);
    ASSERT_EQ(run("luaRan = false\n"
                  "rig.layers = {{localT = pose({1, 0, 0})},\n"
                  "  {name = 'nativeTest', tag = true, localT = pose({0, 9, 0}),\n"
                  "   onUpdate = function() luaRan = true end}}"),
              "");
    frame();
    EXPECT_EQ(s_nativeCalls, 1);
    EXPECT_TRUE(check("luaRan == false"));
    // It saw the first layer's pose and its own transform replaced the table's.
    EXPECT_NEAR(s_seenWorld.position.x, 1.0f, STORY_TOLERANCE);
    EXPECT_TRUE(near4("position", four("rig.worldT.position"), {1, 0, 7, 2}));

    // A native layer that gives nothing has its table's localT composed.
    s_nativeSetsLocal = false;
    frame();
    EXPECT_EQ(s_nativeCalls, 2);
    EXPECT_TRUE(near4("position", four("rig.worldT.position"), {1, 9, 0, 2}));

    // Names match exactly: another spelling takes the Lua path.
    ASSERT_EQ(run("rig.layers[2].name = 'NativeTest'"), "");
    frame();
    EXPECT_EQ(s_nativeCalls, 2);
    EXPECT_TRUE(check("luaRan == true"));
    EXPECT_EQ(sablo::LApiCameraRig::call_onUpdate(L, String("unknown")), 0);
}

TEST_F(CameraRig, SetWorldTHoldsUntilTheNextUpdate)
{
    ASSERT_EQ(run("rig.layers = {{localT = pose({5, 0, 0})}}"), "");
    frame();
    ASSERT_EQ(run("camerarig.setWorldT({position = {x = 1, y = 2, z = 3}, rotation = {x = 0, y = 1, z = 0, w "
                  "= 0}})"),
              "");
    sablo::SRT world = sablo::LApiCameraRig::getWorldT();
    EXPECT_TRUE(near4("position", {world.position.x, world.position.y, world.position.z, world.position.w},
                      {1, 2, 3, 2}));
    EXPECT_TRUE(near4("rotation", {world.rotation.x, world.rotation.y, world.rotation.z, world.rotation.w},
                      {0, 1, 0, 0}));
    // The basis goes back to the axes, whatever the rotation.
    const sablo::Vector forward = sablo::LApiCameraRig::getCamForward();
    EXPECT_TRUE(near4("forward", {forward.x, forward.y, forward.z, forward.w}, {0, 0, -1, 0}));
    // The rig table is not touched.
    EXPECT_TRUE(near4("table", four("rig.worldT.position"), {5, 0, 0, 2}));

    frame();
    world = sablo::LApiCameraRig::getWorldT();
    EXPECT_TRUE(near4("after", {world.position.x, world.position.y, world.position.z, world.position.w},
                      {5, 0, 0, 2}));
}

TEST_F(CameraRig, ABadArgumentIsAnErrorOnTheCall)
{
    for (const char* call : {"camerarig.updateLayersNative()", "camerarig.updateLayersNative(5)",
                             "camerarig.updateLayersNative(nil)"})
        EXPECT_NE(run(call), "") << call;
    // The rig still works afterwards, and a missing setWorldT argument gives the identity.
    frame();
    EXPECT_TRUE(check("rig.worldT ~= nil"));
    ASSERT_EQ(run("camerarig.setWorldT()"), "");
    const sablo::SRT world = sablo::LApiCameraRig::getWorldT();
    EXPECT_EQ(world.rotation.w, 1.0f);
    EXPECT_EQ(world.position.x, 0.0f);
}
} // namespace
} // namespace ZORBEL::test
