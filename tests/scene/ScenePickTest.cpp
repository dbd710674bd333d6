// Picking a node under a screen point: the ray through the camera, the nearest model instance
// whose bounds and whose ancestors' bounds it meets, else the outermost transform it meets.
#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/Camera.h"
#include "graphics/RecordingRenderDevice.h"
#include "graphics/Viewport.h"
#include "math/Vector2.h"
#include "scene/SceneTestNodes.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
namespace
{
// A camera at (0, 0, 10) looking down -z over a 100 x 100 viewport; model instances of the
// default bounds (2 each way). The point (50, 50) looks straight down the z axis, (90, 50)
// passes x = 4 about z = 0.
class ScenePickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Locator::initialize());
        EngineLocator::m_cachedRenderDevice = &m_device;
        m_camera.setPerspective(Radian(1.0f), 0.1f, 5000.0f);
        Matrix4 view = Transform(Vector3(1, 1, 1), Quaternion::getIdentity(), Vector3(0, 0, 10)).getMatrix();
        view.invert();
        m_camera.setViewMatrix(view);
        m_camera.update();
        m_viewport.width = 100;
        m_viewport.height = 100;
    }
    void TearDown() override
    {
        EngineLocator::m_cachedRenderDevice = nullptr;
        Locator::terminate();
    }

    SGModelInstance* instance(const char* name, SGGroup* parent, const Vector3& at)
    {
        SGModelInstance* node = m_scene.createNode<SGModelInstance>(String(name), parent);
        node->setLocalPosition(at);
        return node;
    }
    SGNode* pickAt(f32 x, f32 y)
    {
        m_scene.update(0);
        return m_scene.pick(m_camera, m_viewport, Vector2(x, y));
    }

    RecordingRenderDevice m_device;
    Camera m_camera;
    Viewport m_viewport;
    SceneGraph m_scene{nullptr};
};

TEST_F(ScenePickTest, TheNearestModelInstanceUnderThePointWinsWhateverItsPlaceAmongTheChildren)
{
    SGModelInstance* far = instance("far", nullptr, Vector3(0, 0, -20));
    SGModelInstance* near = instance("near", nullptr, Vector3(0, 0, 0));
    SGModelInstance* side = instance("side", nullptr, Vector3(5, 0, 0));
    EXPECT_EQ(pickAt(50, 50), near);
    EXPECT_EQ(pickAt(90, 50), side);

    near->setVisible(false);
    EXPECT_EQ(pickAt(50, 50), far);
}

TEST_F(ScenePickTest, AModelInstanceBelowPlainTransformsIsFoundThroughThem)
{
    SGTransform* holder = m_scene.createNode<SGTransform>(String("holder"), nullptr);
    SGTransform* inner = m_scene.createNode<SGTransform>(String("inner"), holder);
    inner->setLocalPosition(Vector3(0, 0, -30));
    SGModelInstance* deep = instance("deep", inner, Vector3(0, 0, 0));
    SGModelInstance* shallow = instance("shallow", nullptr, Vector3(0, 0, -60));
    EXPECT_EQ(pickAt(50, 50), deep);

    // The hit point that ranks a child is where the ray enters that child's bounds: the holder is
    // entered at its own box (z = 2) even though what it yields lies at z = -30.
    inner->setLocalPosition(Vector3(0, 0, -70));
    EXPECT_EQ(pickAt(50, 50), deep);
    holder->setVisible(false);
    EXPECT_EQ(pickAt(50, 50), shallow);
}

TEST_F(ScenePickTest, AHiddenParentHidesTheModelInstancesBelowIt)
{
    SGTransform* hidden = m_scene.createNode<SGTransform>(String("hidden"), nullptr);
    hidden->setVisible(false);
    instance("underHidden", hidden, Vector3(0, 0, 0));
    SGModelInstance* behind = instance("behind", nullptr, Vector3(0, 0, -20));
    EXPECT_EQ(pickAt(50, 50), behind);
}

TEST_F(ScenePickTest, WithoutAModelInstanceHitTheOutermostTransformHitIsPicked)
{
    SGTransform* plain = m_scene.createNode<SGTransform>(String("plain"), nullptr);
    m_scene.createNode<DrawRecorder>(String("drawable"), plain);
    EXPECT_EQ(pickAt(50, 50), m_scene.getRoot());
    // Beside everything the root's bounds hold, nothing is hit.
    EXPECT_EQ(pickAt(5, 50), nullptr);

    // A hidden root hides the whole scene.
    m_scene.getRoot()->setVisible(false);
    EXPECT_EQ(pickAt(50, 50), nullptr);
}

TEST_F(ScenePickTest, BoxesAroundTheEyeAndBoxesOutOfPickingRangeAreIgnored)
{
    // The ray starts inside this box: it hits at its origin (distance 0).
    instance("around", nullptr, Vector3(0, 0, 9));
    instance("beyond", nullptr, Vector3(0, 0, -1500));
    EXPECT_EQ(pickAt(50, 50), m_scene.getRoot());

    SGModelInstance* ahead = instance("ahead", nullptr, Vector3(0, 0, -500));
    EXPECT_EQ(pickAt(50, 50), ahead);
}

TEST_F(ScenePickTest, WithoutARenderDeviceNothingIsPicked)
{
    instance("near", nullptr, Vector3(0, 0, 0));
    EngineLocator::m_cachedRenderDevice = nullptr;
    EXPECT_EQ(pickAt(50, 50), nullptr);
}
} // namespace
} // namespace ZORBEL::test
