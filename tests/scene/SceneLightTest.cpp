// Light nodes: their defaults, bounds that reach as far as the light, and the frame's lights they
// add while drawn, placed in the view camera's space.
#include "core/Locator.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderView.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGLight.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/EnableManager.h"
#include "graphics/LightParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ZORBEL::test
{
namespace
{
void expectNear(const Vector3& actual, const Vector3& expected, f32 tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(SGLightDefaults, ANewLightIsAWhiteTypeOneLightOfEndlessReachOnAPlainTransform)
{
    SGLight light;
    const Light& l = light.getLight();
    EXPECT_EQ(l.type, 1u);
    EXPECT_EQ(l.wrap, 0.0f);
    EXPECT_EQ(l.range.x, 0.0f);
    EXPECT_EQ(l.range.y, 1e10f);
    EXPECT_EQ(l.spotAngles.x, 0.0f);
    EXPECT_NEAR(l.spotAngles.y, 3.14159265f / 12.0f, 1e-6f);
    EXPECT_EQ(l.ambient, Vector3(0, 0, 0));
    EXPECT_EQ(l.diffuse, Vector3(1, 1, 1));
    EXPECT_TRUE(light.isDirty());
    EXPECT_TRUE(light.isActive());
    EXPECT_TRUE(light.isVisible());
    EXPECT_EQ(light.getViewFlags(), 0xFFFFFFFFu);
    EXPECT_TRUE(light.isTypeOf<SGTransform>());
    EXPECT_EQ(light.castTo<SGCamera>(), nullptr);
}

// A scene seen by a camera node at (0, 0, 5) looking down -z, with the render manager whose
// light list the lights fill.
class SceneLightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Locator::initialize());
        m_manager = Locator::getGeneric<RenderManager>();
        ASSERT_NE(m_manager, nullptr);
        m_switches = Locator::getGeneric<EnableManager>();
        ASSERT_NE(m_switches, nullptr);
        m_scene = std::make_unique<SceneGraph>(nullptr);
        m_camera = m_scene->createNode<SGCamera>(String("camera"), nullptr);
        m_camera->getCamera().setPerspective(Radian(1.0f), 0.1f, 100.0f);
        m_camera->setLocalPosition(Vector3(0, 0, 5));
        m_view.setCamera(&m_camera->getCamera());
        m_view.setFlags(1);
    }
    void TearDown() override
    {
        m_scene.reset();
        Locator::terminate();
    }

    const LightParameters& frame()
    {
        m_manager->getLights().reset();
        m_scene->update(0);
        m_scene->render(&m_view, 0);
        return m_manager->getLights();
    }

    RenderManager* m_manager = nullptr;
    EnableManager* m_switches = nullptr;
    std::unique_ptr<SceneGraph> m_scene;
    SGCamera* m_camera = nullptr;
    RenderView m_view{nullptr, String("main")};
};

TEST_F(SceneLightTest, BoundsReachAsFarAsTheLightAndGrowEveryTransformAbove)
{
    SGTransform* holder = m_scene->createNode<SGTransform>(String("holder"), nullptr);
    holder->setLocalPosition(Vector3(10, 0, 0));
    SGLight* light = m_scene->createNode<SGLight>(String("light"), holder);
    light->getLight().range = Vector2(0.0f, 3.0f);
    m_scene->update(0);
    EXPECT_EQ(light->getLocalBounds(), AABBox(Vector3(-3, -3, -3), Vector3(3, 3, 3)));
    expectNear(light->getWorldBounds().min, Vector3(7, -3, -3));
    expectNear(light->getWorldBounds().max, Vector3(13, 3, 3));
    const AABBox& root = static_cast<SGTransform*>(m_scene->getRoot())->getWorldBounds();
    EXPECT_TRUE(root.contains(Vector3(12.9f, 2.9f, -2.9f)));

    // A new reach takes effect at the next update.
    light->getLight().range = Vector2(0.0f, 0.5f);
    m_scene->update(0);
    expectNear(light->getWorldBounds().min, Vector3(9.5f, -0.5f, -0.5f));
    expectNear(light->getWorldBounds().max, Vector3(10.5f, 0.5f, 0.5f));
}

TEST_F(SceneLightTest, BoundsOfALightAwayFromItsParentAreCentredOnTheLightOnce)
{
    SGTransform* holder = m_scene->createNode<SGTransform>(String("holder"), nullptr);
    holder->setLocalPosition(Vector3(10, 0, 0));
    SGLight* light = m_scene->createNode<SGLight>(String("light"), holder);
    light->setLocalPosition(Vector3(0, 5, 0));
    light->getLight().range = Vector2(0.0f, 1.0f);
    m_scene->update(0);
    // The node's own position is in its world matrix; its local box is around its own origin.
    expectNear(light->getWorldBounds().min, Vector3(9, 4, -1));
    expectNear(light->getWorldBounds().max, Vector3(11, 6, 1));
}

TEST_F(SceneLightTest, AVisibleLightJoinsTheFramesLightsInTheCamerasSpace)
{
    SGLight* light = m_scene->createNode<SGLight>(String("light"), nullptr);
    light->setLocalPosition(Vector3(1, 2, 3));
    light->getLight().type = 3;
    light->getLight().wrap = 0.25f;
    light->getLight().spotAngles = Vector2(0.0f, 3.14159265f / 3.0f);
    const LightParameters& lights = frame();
    ASSERT_EQ(lights.getCount(), 1u);
    // The camera sits at (0, 0, 5): the light is 2 in front of it, up and to the right.
    expectNear(lights.getPosition(0), Vector3(1, 2, -2));
    expectNear(lights.getDirection(0), Vector3(0, 0, 1));
    EXPECT_NEAR(lights.getSpot(0).x, 1.0f, 1e-6f);
    EXPECT_NEAR(lights.getSpot(0).y, 0.5f, 1e-5f);

    // Collected anew by every render: a second frame holds the light once.
    EXPECT_EQ(frame().getCount(), 1u);
}

TEST_F(SceneLightTest, ALightTurnedAboutXPointsAlongItsTurnedZAxis)
{
    SGLight* light = m_scene->createNode<SGLight>(String("light"), nullptr);
    light->setLocalRotation(Quaternion(Vector3(1, 0, 0), Radian(3.14159265f / 2.0f)));
    // Turning the camera as well leaves the direction along the view's z axis.
    const LightParameters& lights = frame();
    ASSERT_EQ(lights.getCount(), 1u);
    expectNear(lights.getDirection(0), Vector3(0, -1, 0));

    m_camera->setLocalRotation(Quaternion(Vector3(1, 0, 0), Radian(3.14159265f / 2.0f)));
    const LightParameters& turned = frame();
    ASSERT_EQ(turned.getCount(), 1u);
    expectNear(turned.getDirection(0), Vector3(0, 0, 1));
}

TEST_F(SceneLightTest, LightsThatAreNotDrawnLightNothing)
{
    SGLight* hidden = m_scene->createNode<SGLight>(String("hidden"), nullptr);
    hidden->setVisible(false);
    SGLight* masked = m_scene->createNode<SGLight>(String("masked"), nullptr);
    masked->setViewFlags(2);
    // A light of short reach far to the side is culled with its own bounds' test, but it was
    // already added by then; culled with its parent it is not.
    SGTransform* aside = m_scene->createNode<SGTransform>(String("aside"), nullptr);
    aside->setLocalPosition(Vector3(500, 0, 0));
    aside->setLocalBounds(AABBox(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    SGLight* far = m_scene->createNode<SGLight>(String("far"), aside);
    far->getLight().range = Vector2(0.0f, 1.0f);
    EXPECT_EQ(frame().getCount(), 0u);

    // Without culling the mask and the parent's bounds no longer keep lights out; a hidden light
    // still adds nothing.
    m_switches->setEnabled(EnableManager::SWITCH_CULLING, false);
    EXPECT_EQ(frame().getCount(), 2u);
}

TEST_F(SceneLightTest, TheDefaultReachIsNeverCulledWhereverTheLightIs)
{
    SGLight* light = m_scene->createNode<SGLight>(String("light"), nullptr);
    for (const Vector3& place :
         {Vector3(0, 0, 50), Vector3(0, 0, -500), Vector3(1000, 0, 0), Vector3(0, -1e5f, 0)})
    {
        light->setLocalPosition(place);
        EXPECT_EQ(frame().getCount(), 1u) << place.x << ", " << place.y << ", " << place.z;
    }
}
} // namespace
} // namespace ZORBEL::test
