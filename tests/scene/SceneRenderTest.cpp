// The render pass over a tree seen by a camera node: visibility, view masks and frustum culling
// with the engine's culling switch, and the camera node's view.
#include "core/Locator.h"
#include "engine/RenderView.h"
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

// Stands for a drawable node: records each draw it is asked for.
class DrawRecorder : public SGTransform
{
    ZORBEL_RTTI(DrawRecorder, SGTransform)

protected:
    void internalRender(RenderView* view, u32 flags) override
    {
        journal().push_back(std::string(getName().c_str()) + ":draw");
        SGTransform::internalRender(view, flags);
    }
};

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
    EXPECT_EQ(drawn(), (Strings{"front:draw", "child:draw", "asideChild:draw", "masked:draw", "hidden:draw", "none:draw"}));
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
