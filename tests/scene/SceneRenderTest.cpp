// The render pass over a tree seen by a camera node: visibility, view masks and frustum culling
// with the engine's culling switch, and the camera node's view.
#include "core/Locator.h"
#include "engine/render/RenderView.h"
#include "graphics/Camera.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SceneGraph.h"
#include "graphics/EnableManager.h"
#include "scene/SceneTestNodes.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
namespace
{
using Strings = std::vector<std::string>;

class SceneRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Locator::initialize());
        m_switches = Locator::getGeneric<EnableManager>();
        ASSERT_NE(m_switches, nullptr);
        journal().clear();
        m_camera = m_scene.createNode<SGCamera>(String("camera"), nullptr);
        m_camera->getCamera().setPerspective(Radian(1.0f), 0.1f, 100.0f);
        m_camera->setLocalPosition(Vector3(0, 0, 5));
        m_view.setCamera(&m_camera->getCamera());
        m_view.setFlags(1);
    }
    void TearDown() override
    {
        journal().clear();
        Locator::terminate();
    }

    Strings drawn()
    {
        journal().clear();
        m_scene.update(0);
        m_scene.render(&m_view, 0);
        return journal();
    }

    EnableManager* m_switches = nullptr;
    SceneGraph m_scene{nullptr};
    SGCamera* m_camera = nullptr;
    RenderView m_view{nullptr, String("main")};
};

TEST_F(SceneRenderTest, ACameraNodesViewIsTheInverseOfItsWorldTransform)
{
    m_scene.update(0);
    const Matrix4& view = m_camera->getCamera().getViewMatrix();
    const Vector3 origin = view.applyTransform(Vector3(0, 0, 0));
    EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.z, -5.0f, 1e-5f);
    const Vector3 there = view.applyTransform(Vector3(0, 0, 5));
    EXPECT_NEAR(there.z, 0.0f, 1e-5f);
}

// The camera node's frustum culls as a bare camera does with the same view: what lies behind it
// is culled, what lies ahead is kept, turned about with it.
TEST_F(SceneRenderTest, ACameraNodeCullsAsABareCameraWithItsViewDoes)
{
    struct Case
    {
        const char* what;
        f32 turn; // about y, in radians
        Vector3 centre;
        bool seen;
    };
    const Case cases[] = {
        {"behind", 0.0f, Vector3(0, 0, 50), false},
        {"ahead", 0.0f, Vector3(0, 0, -50), true},
        {"just behind", 0.0f, Vector3(0, 0, 8), false},
        {"beyond far", 0.0f, Vector3(0, 0, -120), false},
        {"aside", 0.0f, Vector3(500, 0, -50), false},
        {"turned, behind", 3.14159265f, Vector3(0, 0, -50), false},
        {"turned, ahead", 3.14159265f, Vector3(0, 0, 50), true},
    };
    for (const Case& c : cases)
    {
        m_camera->setLocalRotation(Quaternion(Vector3(0, 1, 0), Radian(c.turn)));
        m_scene.update(0);
        Camera bare;
        bare.setPerspective(Radian(1.0f), 0.1f, 100.0f);
        Matrix4 view =
            Transform(Vector3(1, 1, 1), Quaternion(Vector3(0, 1, 0), Radian(c.turn)), Vector3(0, 0, 5))
                .getMatrix();
        view.invert();
        bare.setViewMatrix(view);
        bare.update();
        const AABBox box(c.centre - Vector3(2, 2, 2), c.centre + Vector3(2, 2, 2));
        EXPECT_EQ(m_camera->getCamera().isVisible(box), c.seen) << c.what;
        EXPECT_EQ(bare.isVisible(box), c.seen) << c.what;
    }
}

// A drawable behind the camera node is culled by its own bounds, not only its subtree.
TEST_F(SceneRenderTest, ADrawableBehindTheCameraNodeIsNotDrawn)
{
    m_scene.createNode<DrawRecorder>(String("behind"), nullptr)->setLocalPosition(Vector3(0, 0, 50));
    m_scene.createNode<DrawRecorder>(String("ahead"), nullptr)->setLocalPosition(Vector3(0, 0, -50));
    EXPECT_EQ(drawn(), (Strings{"ahead:draw"}));

    m_camera->setLocalRotation(Quaternion(Vector3(0, 1, 0), Radian(3.14159265f)));
    EXPECT_EQ(drawn(), (Strings{"behind:draw"}));
}

TEST_F(SceneRenderTest, HiddenMaskedAndOutOfViewSubtreesAreSkippedWhileCullingIsOn)
{
    DrawRecorder* front = m_scene.createNode<DrawRecorder>(String("front"), nullptr);
    m_scene.createNode<DrawRecorder>(String("child"), front);
    // A transform culls its subtree by its bounds (a drawable culls its own drawing).
    SGTransform* behind = m_scene.createNode<SGTransform>(String("aside"), nullptr);
    behind->setLocalPosition(Vector3(500, 0, 0)); // far outside the field of view
    m_scene.createNode<DrawRecorder>(String("asideChild"), behind);
    DrawRecorder* masked = m_scene.createNode<DrawRecorder>(String("masked"), nullptr);
    masked->setViewFlags(2);
    DrawRecorder* hidden = m_scene.createNode<DrawRecorder>(String("hidden"), nullptr);
    hidden->setVisible(false);
    DrawRecorder* none = m_scene.createNode<DrawRecorder>(String("none"), nullptr);
    none->setViewFlags(0);
    EXPECT_EQ(drawn(), (Strings{"front:draw", "child:draw"}));

    m_view.setFlags(3);
    EXPECT_EQ(drawn(), (Strings{"front:draw", "child:draw", "masked:draw"}));

    m_switches->setEnabled(EnableManager::SWITCH_CULLING, false);
    EXPECT_EQ(drawn(), (Strings{"front:draw", "child:draw", "asideChild:draw", "masked:draw", "hidden:draw",
                                "none:draw"}));
}

TEST_F(SceneRenderTest, DebugRenderingUpdatesTheCameraAndStillDrawsItsChildren)
{
    m_scene.createNode<DrawRecorder>(String("held"), m_camera)->setLocalPosition(Vector3(0, 0, -5));
    m_scene.update(0);
    journal().clear();
    m_scene.render(&m_view, SGNode::RENDER_DEBUG);
    EXPECT_EQ(journal(), (Strings{"held:draw"}));
}
} // namespace
} // namespace ZORBEL::test
