// The bounds layer in the rig: two bounding markers around the view, the correcting yaw when the
// view turns past one, and "boundRoot" turned between the proxy actors' target bones.
#include "resources/ResourceTestSupport.h"
#include "sablo/StoryLayerTestSupport.h"
#include "sablo/engine_math.h"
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
// Headings are degrees of a turn about up from -Z (positive towards -x); everything stands on the
// eye's level, markers and bones alike.
const char* const STORY = R"(
function axis(x, y, z, degrees)
  local h = math.rad(degrees) / 2
  return {x = x * math.sin(h), y = y * math.sin(h), z = z * math.sin(h), w = math.cos(h)}
end
function at(degrees, distance, y)
  local a = math.rad(degrees)
  return {x = -math.sin(a) * distance, y = y, z = -math.cos(a) * distance}
end
function build()
  scene = Scene.create()
  sablo.setScene(scene)
  camera = Scene.createCamera(scene, 'camera001')
  root = Scene.createTransform(scene, 'boundRoot')
  left = Scene.createActor(scene, 'leftMarker', 'none')
  right = Scene.createActor(scene, 'rightMarker', 'none')
  Transform.setPosition(left, at(30, 5, 0))
  Transform.setPosition(right, at(-30, 5, 0))
end
build()
ActorManager = {proxyActors = {boy = 'boyProxy', girl = 'girlProxy'}}
debugCalls = {}
bounds = {name = 'boundsLayer', enabled = true, debug = true, boundRoot = {},
          boundingActors = {left = {name = 'leftMarker'}, right = {name = 'rightMarker'}},
          drawDebug = function(self, l, r) debugCalls[#debugCalls + 1] = {self = self, l = l, r = r} end}
view = {name = 'gyro', quatY = axis(0, 1, 0, 0)}
rig = {initialized = true, layers = {view, bounds}}
function frame() Scene.update(scene); camerarig.updateLayersNative(rig) end
)";

class BoundsLayer : public StoryLayerFixture<ResourceFixture>
{
protected:
    void SetUp() override
    {
        StoryLayerFixture<ResourceFixture>::SetUp();
        start();
        // Each proxy's target bone ("targetBoy", "targetGirl"; a model without a skeleton is searched
        // by full name) one unit above its origin.
        for (const char* bone : {"targetBoy", "targetGirl"})
        {
            ModelResource model;
            makeTwoBoneModel(model, nullptr);
            model.getTransformNames() = arrayOf<String>({String("root"), String(bone)});
            bool written = false;
            writeBytes((std::string("models/") + bone + ".mdl").c_str(), bytesOf(model, &written));
            ASSERT_TRUE(written);
        }
        ASSERT_EQ(run(STORY), "");
    }
    void TearDown() override
    {
        run("Scene.destroy(scene)");
        StoryLayerFixture<ResourceFixture>::TearDown();
    }
    // A proxy actor whose target bone stands at the heading, on the eye's level.
    void proxy(const char* name, const char* bone, f64 heading)
    {
        SceneGraph* scene = sablo::LApiSablo::getSceneGraph();
        SGModelInstance* node = scene->findByName<SGModelInstance>(name);
        if (!node)
        {
            node = scene->createNode<SGModelInstance>(String(name), nullptr);
            EXPECT_TRUE(node->setModel(Uri((std::string("models:") + bone + ".mdl").c_str())));
        }
        const f64 a = heading * 3.14159265358979323846 / 180.0;
        node->setLocalPosition(
            Vector3(static_cast<f32>(-std::sin(a) * 5.0), -1.0f, static_cast<f32>(-std::cos(a) * 5.0)));
    }
    void frame()
    {
        tick();
        ASSERT_EQ(run("frame()"), "");
    }
    void look(f64 heading, f64 pitch = 0.0)
    {
        ASSERT_EQ(run("view.quatY = axis(0, 1, 0, " + std::to_string(heading) +
                      ")\n"
                      "local p = axis(1, 0, 0, " +
                      std::to_string(pitch) +
                      ")\n"
                      "local y = view.quatY\n"
                      "view.quatY = {x = y.w * p.x + y.x * p.w + y.y * p.z - y.z * p.y,\n"
                      "  y = y.w * p.y - y.x * p.z + y.y * p.w + y.z * p.x,\n"
                      "  z = y.w * p.z + y.x * p.y - y.y * p.x + y.z * p.w,\n"
                      "  w = y.w * p.w - y.x * p.x - y.y * p.y - y.z * p.z}"),
                  "");
    }
    std::array<f64, 4> worldRotation()
    {
        return {number("rig.worldT.rotation.x"), number("rig.worldT.rotation.y"),
                number("rig.worldT.rotation.z"), number("rig.worldT.rotation.w")};
    }
    static std::array<f64, 4> yaw(f64 degrees)
    {
        const sablo::Quaternion q =
            sablo::Quaternion::axisAngle(sablo::Vector::up, static_cast<f32>(degrees));
        return {q.x, q.y, q.z, q.w};
    }
    // The sign of a quaternion is free: compare with the one in the same hemisphere.
    static std::array<f64, 4> aligned(std::array<f64, 4> q, const std::array<f64, 4>& to)
    {
        if (q[0] * to[0] + q[1] * to[1] + q[2] * to[2] + q[3] * to[3] < 0)
            for (f64& c : q)
                c = -c;
        return q;
    }
};

TEST_F(BoundsLayer, PastAMarkerTheViewIsTurnedBackToItsEdge)
{
    // Inside both markers nothing is written and the pose is the view's.
    look(10);
    frame();
    EXPECT_TRUE(check("bounds.boundingOffset == nil"));
    EXPECT_TRUE(near4("inside", worldRotation(), yaw(10)));
    ASSERT_EQ(number("#debugCalls"), 1.0);
    EXPECT_TRUE(check("debugCalls[1].self == bounds and debugCalls[1].l >= 0 and debugCalls[1].r <= 0"));

    // Past the left marker (30) at 50, and past the right one (-30) at -45: the marker comes back
    // to the edge of the view.
    const struct
    {
        f64 heading, edge;
    } cases[] = {{50, 30}, {-45, -30}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(run("bounds.boundingOffset = nil"), "");
        look(c.heading);
        frame();
        EXPECT_TRUE(check("getmetatable(bounds.boundingOffset) == Quaternion")) << c.heading;
        EXPECT_TRUE(near4("offset",
                          aligned({number("bounds.boundingOffset.x"), number("bounds.boundingOffset.y"),
                                   number("bounds.boundingOffset.z"), number("bounds.boundingOffset.w")},
                                  yaw(c.edge - c.heading)),
                          yaw(c.edge - c.heading)))
            << c.heading;
        EXPECT_TRUE(near4("pose", aligned(worldRotation(), yaw(c.edge)), yaw(c.edge))) << c.heading;
    }

    // Disabled, the stored offset still applies and is not rewritten.
    ASSERT_EQ(run("bounds.enabled = false\nbounds.boundingOffset = axis(0, 1, 0, 12)"), "");
    look(70);
    frame();
    EXPECT_TRUE(near4("disabled", aligned(worldRotation(), yaw(82)), yaw(82)));
    EXPECT_NEAR(number("bounds.boundingOffset.y"), yaw(12)[1], 1e-6);
    EXPECT_TRUE(check("debugCalls[#debugCalls].l == -1 and debugCalls[#debugCalls].r == -1"));
}

TEST_F(BoundsLayer, ANearVerticalViewOrOneMarkerMakesNoCorrection)
{
    // Looking nearly straight down, past the left marker: suspended, and the debug call gets -1, -1.
    look(50, -88);
    frame();
    EXPECT_TRUE(check("bounds.boundingOffset == nil"));
    EXPECT_TRUE(check("#debugCalls == 1 and debugCalls[1].l == -1 and debugCalls[1].r == -1"));
    // With one marker: no correction and no debug call, but the offset is still applied.
    ASSERT_EQ(run("bounds.boundingActors.right = nil\nbounds.boundingOffset = axis(0, 1, 0, 5)"), "");
    look(50);
    frame();
    EXPECT_EQ(number("#debugCalls"), 1.0);
    EXPECT_NEAR(number("bounds.boundingOffset.y"), yaw(5)[1], 1e-6);
    EXPECT_TRUE(near4("one marker", aligned(worldRotation(), yaw(55)), yaw(55)));
}

TEST_F(BoundsLayer, BoundRootTurnsBetweenTheActorsAndTooWideAPairSuspendsTheCorrection)
{
    const struct
    {
        f64 boy, girl; // headings of the target bones
        f64 root;      // the expected heading of "boundRoot"
        bool suspended;
    } cases[] = {{20, -10, 5, false}, {80, -50, 15, true}, {-60, 60, 0, true}};
    for (const auto& c : cases)
    {
        proxy("boyProxy", "targetBoy", c.boy);
        proxy("girlProxy", "targetGirl", c.girl);
        ASSERT_EQ(run("bounds.boundingOffset = nil"), "");
        look(50);
        frame();
        // lookAt takes its pitch from an arc cosine near 1, which leaves a few ten-thousandths of
        // a turn about x from rounding.
        const std::array<f64, 4> r =
            aligned({number("Transform.getRotation(root).x"), number("Transform.getRotation(root).y"),
                     number("Transform.getRotation(root).z"), number("Transform.getRotation(root).w")},
                    yaw(c.root));
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(r[i], yaw(c.root)[i], 1e-3) << c.boy << " " << c.girl << " [" << i << "]";
        EXPECT_EQ(check("bounds.boundingOffset == nil"), c.suspended) << c.boy << " " << c.girl;
    }
    // One target alone: its yaw.
    ASSERT_EQ(run("ActorManager.proxyActors.girl = nil"), "");
    proxy("boyProxy", "targetBoy", 25);
    frame();
    EXPECT_NEAR(number("Transform.getRotation(root).y") *
                    (number("Transform.getRotation(root).w") < 0 ? -1 : 1),
                yaw(25)[1], 1e-5);
}

// The "boundRoot" node is never kept past its scene: a new scene's node is found and turned, and
// ActorManager that is no table leaves the frame going.
TEST_F(BoundsLayer, ANewSceneBringsItsOwnBoundRoot)
{
    proxy("boyProxy", "targetBoy", 25);
    frame();
    ASSERT_EQ(run("Scene.destroy(scene)\nbuild()"), "");
    frame();
    proxy("boyProxy", "targetBoy", -35);
    frame();
    EXPECT_NEAR(number("Transform.getRotation(root).y") *
                    (number("Transform.getRotation(root).w") < 0 ? -1 : 1),
                yaw(-35)[1], 1e-5);
    ASSERT_EQ(run("ActorManager = 3\nrig.worldT = nil"), "");
    frame();
    EXPECT_TRUE(check("rig.worldT ~= nil"));
}
} // namespace
} // namespace ZORBEL::test
