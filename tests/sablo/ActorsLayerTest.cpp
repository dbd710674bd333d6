// The actors layer in the rig: which actors are on screen, their distances from the view centre,
// the indicator segment and the frustum it is pinned to once every actor is off screen.
#include "resources/ResourceTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/lapi_sablo.h"
#include "sablo/lua_helper.h"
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
const char* const STORY = R"(
function axis(x, y, z, degrees)
  local h = math.rad(degrees) / 2
  return {x = x * math.sin(h), y = y * math.sin(h), z = z * math.sin(h), w = math.cos(h)}
end
scene = Scene.create()
sablo.setScene(scene)
camera = Scene.createCamera(scene, 'camera001')
Scene.createTransform(scene, 'rightEdge')
Scene.createTransform(scene, 'topEdge')
frustum = {}
Global = {fov = 60, nearFar = {n = 0.1, f = 100}}
calls = {}
function entry(name, bone)
  local e = {actor = {name = name}, color = {a = 1}}
  function e.getGroupActor(self) calls[#calls + 1] = name .. ':group' end
  function e.getGlowCenter(self)
    if self.noGlow then return nil end
    return {bonePath = bone}
  end
  function e.show(self) calls[#calls + 1] = name .. ':show' end
  function e.hide(self) calls[#calls + 1] = name .. ':hide' end
  function e.update(self) calls[#calls + 1] = name .. ':update' end
  return e
end
actors = {entry('boy', 'glowBoy'), entry('girl', 'glowGirl')}
layer = {name = 'actorsLayer', actors = actors}
view = {name = 'gyro', quatY = axis(0, 1, 0, 0)}
rig = {initialized = true, layers = {view, layer}}
actorslayer.onStartNative({projectionDist = 2, fov = 60, aspect = 1, width = 720, height = 1184,
  xSlope = 0.5, ySlope = 0.5, scale = 1.5, debug = true, fadeTimeScale = 3, fovFudge = 1.1,
  targetFovFudge = 1.1, updateFov = false, allActorsOffscreen = false, allOffscreenTimer = 0,
  offscreenTimeThreshold = 1, offscreenStartPosition = {x = 0, y = 0, z = 0, w = 1}})
function look(degrees)
  view.quatY = axis(0, 1, 0, degrees)
  Transform.setRotation(camera, axis(0, 1, 0, degrees))
end
function frame() Scene.update(scene); camerarig.updateLayersNative(rig) end
)";

using Vec = std::array<f64, 4>;

f64 dot3(const Vec& a, const Vec& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec sub(const Vec& a, const Vec& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}

Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0};
}

class ActorsLayer : public StoryLayerFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<ResourceFixture>::SetUp();
        start();
        // Each actor's glow bone one unit above its origin.
        for (const char* bone : {"glowBoy", "glowGirl"})
        {
            ModelResource model;
            makeTwoBoneModel(model, nullptr);
            model.getTransformNames() = arrayOf<String>({String("root"), String(bone)});
            bool written = false;
            writeBytes((std::string("models/") + bone + ".mdl").c_str(), bytesOf(model, &written));
            ASSERT_TRUE(written);
        }
        ASSERT_EQ(run(STORY), "");
        place("boy", "glowBoy", 1, 0, -5);
        place("girl", "glowGirl", -1.5, 0, -5);
        // A first frame with both actors in view ends any off-screen spell of an earlier story.
        frame();
        ASSERT_TRUE(check("layer.allActorsOffscreen == false"));
        ASSERT_EQ(run("calls = {}"), "");
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<ResourceFixture>::TearDown();
    }
    // The actor's glow bone at (x, y, z).
    void place(const char* name, const char* bone, f64 x, f64 y, f64 z)
    {
        SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
        SGModelInstance* node = scene->findByName<SGModelInstance>(name);
        if (!node)
        {
            node = scene->createNode<SGModelInstance>(String(name), nullptr);
            ASSERT_TRUE(node->setModel(Uri((std::string("models:") + bone + ".mdl").c_str())));
        }
        node->setLocalPosition(Vector3(static_cast<f32>(x), static_cast<f32>(y - 1.0), static_cast<f32>(z)));
    }
    Vec glow(const char* name, const char* bone)
    {
        SGModelInstance* node = sablo::LApiSablo::getSceneGraph()->findByName<SGModelInstance>(name);
        const sablo::Vector p = sablo::lua_getBoneWorld(node, String(bone)).position;
        return {p.x, p.y, p.z, 1.0};
    }
    void frame()
    {
        tick();
        ASSERT_EQ(run("frame()"), "");
    }
    Vec vec(const std::string& v)
    {
        return {number(v + ".x"), number(v + ".y"), number(v + ".z"), number(v + ".w")};
    }
};

TEST_F(ActorsLayer, OnScreenActorsGetDistancesAndIndicatorsAlongTheView)
{
    frame();
    EXPECT_TRUE(check("layer.allActorsOffscreen == false and layer.lastViewedActor == 'boy'"));
    EXPECT_TRUE(check("table.concat(calls, ' ') == "
                      "'boy:group girl:group boy:show boy:update girl:show girl:update'"))
        << run("error(table.concat(calls, ' '))");
    // The indicator: from the view centre at the projection distance, out along the perpendicular
    // to the actor scaled to that depth.
    const Vec origin = vec("rig.worldT.position");
    const Vec forward = vec("rig.camForward");
    const struct
    {
        const char *entry, *name, *bone;
    } cases[] = {{"actors[1]", "boy", "glowBoy"}, {"actors[2]", "girl", "glowGirl"}};
    for (const auto& c : cases)
    {
        const Vec d = sub(glow(c.name, c.bone), origin);
        const f64 p = dot3(d, forward);
        Vec end;
        for (size_t i = 0; i < 4; ++i)
            end[i] = forward[i] * 2.0 + origin[i] + (d[i] - forward[i] * p) * (2.0 / std::fabs(p));
        const std::string e = c.entry;
        EXPECT_TRUE(near4("position", vec(e + ".position"), end)) << c.name;
        EXPECT_TRUE(check("getmetatable(" + e + ".position) == Vector")) << c.name;
        EXPECT_TRUE(check(e + ".dist == 0 and " + e + ".debug == true and " + e + ".scale == 1.5 and " + e +
                          ".fadeTimeScale == 3 and " + e + ".frustum == nil"))
            << c.name;
        EXPECT_NEAR(number(e + ".debugScale"), 1.0 * 2.0 * 0.05, 1e-6);
        EXPECT_TRUE(near4("screenRight", vec(e + ".screenRight"), vec("rig.camRight"))) << c.name;
        EXPECT_TRUE(near4("screenUp", vec(e + ".screenUp"), vec("rig.camUp"))) << c.name;
    }

    // The nearer to the view axis of the first two wins the last-viewed choice; a tie gives the
    // girl, and the choice follows the glow centres stored the frame before.
    place("girl", "glowGirl", -1, 0, -5);
    frame();
    frame();
    EXPECT_TRUE(check("layer.lastViewedActor == 'girl'"));
    place("girl", "glowGirl", -0.5, 0, -5);
    frame();
    EXPECT_TRUE(check("layer.lastViewedActor == 'girl'"));
}

TEST_F(ActorsLayer, DistanceGrowsPastHalfTheScaleAndBehindTheCamera)
{
    // dist: 0 within 1075 of the view axis in front, 0.5 at 2150, 1 close behind.
    const struct
    {
        f64 x, z, dist;
    } cases[] = {{500, -3000, 0.0}, {1075, -3000, 0.0}, {2150, -3000, 0.5}, {10, 5, 1.0}, {3225, -3000, 1.0}};
    for (const auto& c : cases)
    {
        place("boy", "glowBoy", c.x, 0, c.z);
        frame();
        const Vec g = glow("boy", "glowBoy");
        ASSERT_NEAR(g[0], c.x, 1e-3);
        EXPECT_NEAR(number("actors[1].dist"), c.dist, 1e-5) << c.x << ", " << c.z;
    }
    // An actor without a glow centre is hidden and far.
    ASSERT_EQ(run("actors[1].noGlow = true\ncalls = {}"), "");
    frame();
    EXPECT_TRUE(check("actors[1].dist == 5"));
    EXPECT_TRUE(check("calls[3] == 'boy:hide' and calls[4] == 'boy:update'"));
}

// The layer keeps each actor's model through the handle the scripts' actors carry, and finds the
// model again when the kept one is renamed or destroyed, or the story's scene changes.
TEST_F(ActorsLayer, AnActorsModelIsFoundAgainWhenItIsRenamedDestroyedOrItsSceneChanges)
{
    SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
    scene->findByName<SGModelInstance>("boy")->setName(String("first boy"));
    ASSERT_EQ(run("function actor(s, x)\n"
                  "  local a = Scene.createActor(s, 'boy', 'models:glowBoy.mdl')\n"
                  "  Transform.setPosition(a, {x = x, y = -1, z = -3000})\n"
                  "  return a\n"
                  "end\n"
                  "boy = actor(scene, 500)"),
              "");
    frame();
    EXPECT_NEAR(number("actors[1].dist"), 0.0, 1e-5);
    // The kept model moves.
    ASSERT_EQ(run("Transform.setPosition(boy, {x = 2150, y = -1, z = -3000})"), "");
    frame();
    EXPECT_NEAR(number("actors[1].dist"), 0.5, 1e-5);
    // Renamed: the new model of the name is found.
    scene->findByName<SGModelInstance>("boy")->setName(String("second boy"));
    ASSERT_EQ(run("boy = actor(scene, 500)"), "");
    frame();
    EXPECT_NEAR(number("actors[1].dist"), 0.0, 1e-5);
    // Destroyed (at the frame's scene update) and replaced.
    ASSERT_EQ(run("Actor.destroy(boy)\nboy = actor(scene, 2150)"), "");
    frame();
    EXPECT_NEAR(number("actors[1].dist"), 0.5, 1e-5);
    // Another scene of the story: its own model of the name, though the old one stays.
    ASSERT_EQ(run("other = Scene.create()\nScene.createCamera(other, 'camera001')\nactor(other, 500)\n"
                  "Scene.update(other)\nsablo.setScene(other)"),
              "");
    frame();
    EXPECT_NEAR(number("actors[1].dist"), 0.0, 1e-5);
    ASSERT_EQ(run("sablo.setScene(scene)\nScene.destroy(other)"), "");
    frame();
    EXPECT_NEAR(number("actors[1].dist"), 0.5, 1e-5);
}

// A glow-centre callback that runs the layer over many more actors (which moves the layer's
// records) leaves the outer frame to finish on the records of its own actors.
TEST_F(ActorsLayer, ACallbackRunningTheLayerOverMoreActorsLeavesTheFrameWhole)
{
    place("boy", "glowBoy", 2150, 0, -3000);
    ASSERT_EQ(run("many = {}\n"
                  "for i = 1, 64 do many[i] = entry('girl', 'glowGirl') end\n"
                  "local boyGlow = actors[1].getGlowCenter\n"
                  "actors[1].getGlowCenter = function(self)\n"
                  "  if not inner then\n"
                  "    inner = true\n"
                  "    actorslayer.onUpdateNative({actors = many})\n"
                  "    inner = false\n"
                  "  end\n"
                  "  return boyGlow(self)\n"
                  "end"),
              "");
    frame();
    frame();
    EXPECT_NEAR(number("actors[1].dist"), 0.5, 1e-5);
    EXPECT_NEAR(number("actors[2].dist"), 0.0, 1e-5);
    EXPECT_TRUE(check("many[64].dist == 0"));
}

TEST_F(ActorsLayer, WithNoActorOnScreenTheStateIsEnteredAfterTheThreshold)
{
    const char* const setups[] = {"layer.actors = nil", "layer.actors = {}",
                                  "actors[1].noGlow = true\nactors[2].noGlow = true"};
    for (const char* setup : setups)
    {
        ASSERT_EQ(run(setup), "");
        // 19 steps of 0.05 s stay below the 1 s threshold, 21 pass it.
        for (int i = 0; i < 19; ++i)
            frame();
        EXPECT_TRUE(check("layer.allActorsOffscreen == false")) << setup;
        frame();
        frame();
        EXPECT_TRUE(check("layer.allActorsOffscreen == true")) << setup;
        // An actor back in view leaves the state at once.
        ASSERT_EQ(run("layer.actors = actors\nactors[1].noGlow = nil\nactors[2].noGlow = nil"), "");
        frame();
        EXPECT_TRUE(check("layer.allActorsOffscreen == false")) << setup;
    }
}

TEST_F(ActorsLayer, TurningAwayPinsTheIndicatorToTheFrustumEdgeTowardsTheActor)
{
    // The spell begins with no actor shown; half a turn from there enters the state at once,
    // whatever the timer. Only the shown actor's colour is cleared.
    ASSERT_EQ(run("actors[1].noGlow = true\nactors[2].noGlow = true"), "");
    frame();
    EXPECT_TRUE(check("layer.allActorsOffscreen == false"));
    ASSERT_EQ(run("actors[2].noGlow = nil\nlook(180)"), "");
    frame();
    EXPECT_TRUE(check("layer.allActorsOffscreen == true"));
    EXPECT_TRUE(check("actors[1].color.a == 1 and actors[2].color.a == 0"));
    EXPECT_TRUE(check("actors[1].frustum == nil and getmetatable(actors[2].frustum) == frustum"));
    EXPECT_TRUE(check("actors[2].frustum['1'] ~= nil and actors[2].frustum['4'] ~= nil and "
                      "getmetatable(actors[2].frustum['2'].normal) == Vector"));

    // The girl, behind and to the camera's right, gets her indicator on the right plane at the
    // projection distance (2) and x slope (0.5).
    const Vec origin = vec("rig.worldT.position");
    const Vec forward = vec("rig.camForward");
    const Vec right = vec("rig.camRight");
    const Vec up = vec("rig.camUp");
    ASSERT_GT(dot3(sub(glow("girl", "glowGirl"), origin), right), 0.0);
    const Vec offset = sub(vec("actors[2].position"), origin);
    EXPECT_NEAR(dot3(offset, forward), 2.0, 1e-5);
    EXPECT_NEAR(dot3(offset, right), 0.5 * 2.0, 1e-5);
    EXPECT_LE(std::fabs(dot3(offset, up)), 0.5 * 2.0);

    // The colour is cleared in the entering frame only.
    ASSERT_EQ(run("actors[2].color.a = 1"), "");
    frame();
    EXPECT_TRUE(check("layer.allActorsOffscreen == true and actors[2].color.a == 1"));
}

TEST_F(ActorsLayer, EntriesBehindAProxyGetTheirIndicatorFromTheFrustumTheyHold)
{
    // Two more girl entries whose fields live in backing tables: the layer's writes and its read
    // of the frustum go through the metamethods. The first keeps what it is given and its
    // indicator lands where the plain entry's does; the second keeps a copy without the right
    // plane, and without it no plane stops the segment. Every Vector the layer writes names
    // its class under "__index".
    ASSERT_EQ(run("function proxy(dropRight)\n"
                  "  local backing = entry('girl', 'glowGirl')\n"
                  "  local function store(t, k, v)\n"
                  "    if k == 'frustum' and dropRight then\n"
                  "      v = setmetatable({['2'] = v['2'], ['3'] = v['3'], ['4'] = v['4']}, frustum)\n"
                  "    end\n"
                  "    backing[k] = v\n"
                  "  end\n"
                  "  return setmetatable({}, {__index = backing, __newindex = store}), backing\n"
                  "end\n"
                  "actors[3], kept = proxy(false)\n"
                  "actors[4], dropped = proxy(true)"),
              "");
    ASSERT_EQ(run("for _, e in ipairs({actors[1], actors[2], kept, dropped}) do e.noGlow = true end"), "");
    frame();
    ASSERT_EQ(run("actors[2].noGlow = nil\nkept.noGlow = nil\ndropped.noGlow = nil\nlook(180)"), "");
    frame();
    ASSERT_TRUE(check("layer.allActorsOffscreen == true"));
    EXPECT_TRUE(check("rawget(actors[3], 'frustum') == nil and getmetatable(kept.frustum) == frustum and "
                      "dropped.frustum['1'] == nil and dropped.frustum['2'] ~= nil"));
    EXPECT_TRUE(check("rawget(actors[2].position, '__index') == Vector and "
                      "rawget(actors[2].frustum['3'].point, '__index') == Vector and "
                      "getmetatable(kept.screenUp) == Vector"));
    const Vec plain = vec("actors[2].position");
    const Vec proxied = vec("kept.position");
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(plain[k], proxied[k]) << k;
    // Pinned to the right plane, not left at the segment's end.
    EXPECT_NEAR(dot3(sub(plain, vec("rig.worldT.position")), vec("rig.camRight")), 0.5 * 2.0, 1e-5);
    EXPECT_TRUE(check("dropped.position.x == 0 and dropped.position.y == 0 and dropped.position.z == 0 and "
                      "dropped.position.w == 1"));
}

TEST_F(ActorsLayer, UpdateFovEasesTheSlopesAndMovesTheScreenEdges)
{
    // With updateFov false the edges keep their place.
    SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
    SGTransform* rightEdge = scene->findByName<SGTransform>("rightEdge");
    SGTransform* topEdge = scene->findByName<SGTransform>("topEdge");
    ASSERT_TRUE(rightEdge && topEdge);
    EXPECT_EQ(rightEdge->getLocalTransform().position, Vector3(0.0f, 0.0f, 0.0f));

    ASSERT_EQ(run("actorslayer.onStartNative({updateFov = true, fovFudge = 1.0, targetFovFudge = 1.2})"), "");
    frame();
    // One step of 0.05 s eases a tenth of the way; the screen of 720 x 1184 is taller than wide.
    const f64 fudge = 1.0 + 0.1 * 0.2;
    const f64 fov = 60.0 * fudge;
    const f64 aspect = 720.0 / 1184.0;
    const f64 xSlope = std::tan(fov * 0.017453292 / 2.0);
    const f64 ySlope = xSlope / aspect;
    const f64 depth = (100.0 - 0.1) * -0.5;
    const Vector3 r = rightEdge->getLocalTransform().position;
    const Vector3 t = topEdge->getLocalTransform().position;
    EXPECT_NEAR(r.x, -(depth * xSlope), 1e-3);
    EXPECT_NEAR(r.z, depth, 1e-4);
    EXPECT_NEAR(t.y, -(depth * ySlope), 1e-3);
    EXPECT_NEAR(t.z, depth, 1e-4);
    // The eased factor settles: the edges stop moving.
    for (int i = 0; i < 200; ++i)
        frame();
    const Vector3 settled = rightEdge->getLocalTransform().position;
    frame();
    EXPECT_EQ(rightEdge->getLocalTransform().position, settled);
    ASSERT_EQ(run("actorslayer.onStartNative({fov = 60, aspect = 1, xSlope = 0.5, ySlope = 0.5})"), "");
}

TEST_F(ActorsLayer, FiveActorsAMissingCameraAndBadGlobalsLeaveTheFrameGoing)
{
    // A fifth entry gets a record of its own.
    ASSERT_EQ(run("actors[3] = entry('boy', 'glowBoy')\nactors[4] = entry('girl', 'glowGirl')\n"
                  "actors[5] = entry('boy', 'glowBoy')\nactors[5].noGlow = true\ncalls = {}"),
              "");
    frame();
    EXPECT_TRUE(check("#calls == 15 and actors[4].dist == 0 and actors[5].dist == 5"));

    // A later layer still runs and the pose is written whatever the globals hold.
    ASSERT_EQ(run("later = {name = 'gyro', quatY = axis(0, 1, 0, 30)}\n"
                  "rig.layers = {layer, later}"),
              "");
    for (const char* global : {"Global = nil", "Global = 5", "Global = {nearFar = 3}", "Global = {fov = 60}"})
    {
        ASSERT_EQ(run(std::string(global) + "\nrig.worldT = nil"), "");
        frame();
        EXPECT_TRUE(check("rig.worldT ~= nil and math.abs(rig.worldT.rotation.y - later.quatY.y) < 1e-6"))
            << global;
    }
    ASSERT_EQ(run("Global = {fov = 60, nearFar = {n = 0.1, f = 100}}"), "");

    // Without "camera001" the layer writes nothing and calls no method.
    SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
    scene->destroyNode(scene->findByName<SGTransform>("camera001"));
    ASSERT_EQ(run("layer.allActorsOffscreen = 'kept'\ncalls = {}"), "");
    frame();
    EXPECT_TRUE(check("#calls == 0 and layer.allActorsOffscreen == 'kept'"));
}

TEST_F(ActorsLayer, ModuleFunctionsGiveTheTimerSegmentAndFrustum)
{
    // updateOffscreenTimer(dt, timer, threshold, start, current, offscreen) -> offscreen, timer
    const struct
    {
        const char* args;
        bool offscreen;
        f64 timer;
    } timers[] = {
        {"0.5, 0.6, 1, axis(0, 1, 0, 0), axis(0, 1, 0, 0), false", true, 1.1},
        {"0.1, 0, 1, axis(0, 1, 0, 0), axis(0, 1, 0, 25), false", false, 0.1},
        {"0.1, 0, 1, axis(0, 1, 0, 0), axis(0, 1, 0, 30), false", true, 0.1},
        {"0, 0, 1, axis(0, 1, 0, 0), axis(0, 1, 0, 0), true", true, 0.0},
        // The same rotation with the other sign is no turn, nor is a longer than unit one.
        {"0.1, 0, 1, {x = 0, y = 0, z = 0, w = -1}, axis(0, 1, 0, 0), false", false, 0.1},
        {"0.1, 0, 1, axis(0, 1, 0, 0), {x = 0, y = 0, z = 0, w = 1.5}, false", false, 0.1},
    };
    for (const auto& c : timers)
    {
        ASSERT_EQ(run(std::string("o, t = actorslayer.updateOffscreenTimer(") + c.args + ")"), "");
        EXPECT_TRUE(check(c.offscreen ? "o == true" : "o == false")) << c.args;
        EXPECT_NEAR(number("t"), c.timer, 1e-6) << c.args;
    }

    // The segment: a target in front and its mirror behind land at the same end; one in the
    // camera's plane gives a finite end far along its perpendicular.
    for (const char* target : {"{x = 4, y = 6, z = -7, w = 1}", "{x = 4, y = 6, z = 13, w = 1}"})
    {
        ASSERT_EQ(
            run(std::string("s, e, d = actorslayer.getLineSegmentToTarget({x = 1, y = 2, z = 3, w = 1}, "
                            "{x = 0, y = 0, z = -1, w = 0}, {}, {}, ") +
                target + ", 2)"),
            "");
        EXPECT_TRUE(near4("start", vec("s"), {1, 2, 1, 1})) << target;
        EXPECT_TRUE(near4("end", vec("e"), {1.6, 2.8, 1, 1})) << target;
        EXPECT_TRUE(near4("direction", vec("d"), {0.6, 0.8, 0, 0})) << target;
        EXPECT_TRUE(check("getmetatable(e) == Vector"));
    }
    ASSERT_EQ(run("s, e = actorslayer.getLineSegmentToTarget({x = 0, y = 0, z = 0, w = 1}, "
                  "{x = 0, y = 0, z = -1, w = 0}, {}, {}, {x = 1, y = 0, z = 0, w = 1}, 2)"),
              "");
    EXPECT_TRUE(check("e.x == e.x and e.x > 1e5 and e.x < math.huge and e.y == 0"));

    // The frustum: points right, left, top, bottom at the slopes and distance, then normals of
    // planes through the camera position and each edge, pointing inwards.
    ASSERT_EQ(
        run("f = {actorslayer.updateCameraFrustum({x = 1, y = 0, z = 0, w = 1}, axis(0, 1, 0, 0), "
            "{x = 0, y = 0, z = -1, w = 0}, {x = 1, y = 0, z = 0, w = 0}, {x = 0, y = 1, z = 0, w = 0}, "
            "2, 0.5, 0.25)}"),
        "");
    ASSERT_EQ(number("#f"), 8.0);
    const Vec position = {1, 0, 0, 1};
    const Vec right = {1, 0, 0, 0};
    const Vec up = {0, 1, 0, 0};
    const Vec points[4] = {{2, 0, -2, 1}, {0, 0, -2, 1}, {1, 0.5, -2, 1}, {1, -0.5, -2, 1}};
    const Vec normals[4] = {cross(up, sub(points[0], position)), cross(sub(points[1], position), up),
                            cross(sub(points[2], position), right), cross(right, sub(points[3], position))};
    for (int i = 0; i < 4; ++i)
    {
        const std::string index = std::to_string(i + 1);
        // A point's w is not a coordinate.
        Vec point = vec("f[" + index + "]");
        point[3] = 1.0;
        EXPECT_TRUE(near4("point", point, points[i])) << i;
        EXPECT_TRUE(near4("normal", vec("f[" + std::to_string(i + 5) + "]"), normals[i])) << i;
        // Inwards: the view axis lies on the normal's side.
        EXPECT_GT(dot3(normals[i], {0, 0, -1, 0}), 0.0) << i;
    }
}
} // namespace
} // namespace ZORBEL::test
