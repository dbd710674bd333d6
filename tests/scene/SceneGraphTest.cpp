// Scene trees: naming, update and late-update order, deferred destruction, world transforms and
// bounds, lookup by name, the scene manager.
#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SGComponentFactoryService.h"
#include "engine/scene/SceneGraph.h"
#include "scene/SceneTestNodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ZORBEL::test
{
namespace
{
using Strings = std::vector<std::string>;

// Each test gets its own graph built with a null argument, and the shared journal is cleared
// before and after so that entries from one test never show up in another's expectations.
class SceneGraphTest : public ::testing::Test
{
protected:
    void SetUp() override { journal().clear(); }
    void TearDown() override { journal().clear(); }

    // Creates a node of class T in this graph under parent; with no parent the node ends up as a
    // child of the root, as the first test checks, and an empty name makes the graph give it a
    // numbered name.
    template <typename T> T* add(const char* name, SGGroup* parent = nullptr)
    {
        return m_scene.createNode<T>(String(name), parent);
    }

    SceneGraph m_scene{nullptr};
};

// Compares component by component within 1e-4, since a quarter turn through a quaternion leaves
// float rounding in the results.
void expectNear(const Vector3& a, const Vector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Fails the test unless name starts with prefix (rfind at position 0 only matches there), then
// reads the digits after it: "SGTransform12" with prefix "SGTransform" gives 12, and a name with
// no digits gives 0.
u32 suffix(const String& name, const char* prefix)
{
    const std::string text = name.c_str();
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    return u32(std::strtoul(text.c_str() + std::strlen(prefix), nullptr, 10));
}

TEST_F(SceneGraphTest, ANewGraphHasARootTransformAndUnnamedNodesCountPerClass)
{
    SGGroup* root = m_scene.getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isTypeOf<SGTransform>());
    EXPECT_STREQ(root->getName().c_str(), "root");
    EXPECT_EQ(root->getRefCount(), 1);
    EXPECT_EQ(root->getParent(), nullptr);

    SGTransform* first = add<SGTransform>("");
    add<SGTransform>("named");
    SGModelInstance* model = add<SGModelInstance>("");
    SGTransform* second = add<SGTransform>("");
    SGModelInstance* model2 = add<SGModelInstance>("");
    // The counters are per class: a named transform and a model sit between first and second, yet
    // the two transform numbers still differ by one.
    EXPECT_EQ(suffix(second->getName(), "SGTransform"), suffix(first->getName(), "SGTransform") + 1);
    EXPECT_EQ(suffix(model2->getName(), "SGModelInstance"), suffix(model->getName(), "SGModelInstance") + 1);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(first->getScene(), &m_scene);
    EXPECT_EQ(first->getParent(), root);
    // Five children: first, named, model, second and model2.
    EXPECT_EQ(root->getChildCount(), 5u);
}

TEST_F(SceneGraphTest, ANewTransformIsDirtyAndItsFirstUpdateSetsBoundsUpTheTree)
{
    SGTransform* node = add<SGTransform>("a");
    EXPECT_TRUE(node->isDirty());
    EXPECT_TRUE(node->isActive());
    EXPECT_TRUE(node->isVisible());
    // Unless they are set, the node is shown in every view and has local bounds of 2 in each
    // direction.
    EXPECT_EQ(node->getViewFlags(), 0xFFFFFFFFu);
    EXPECT_EQ(node->getLocalBounds(), AABBox(Vector3(-2, -2, -2), Vector3(2, 2, 2)));
    node->setLocalPosition(Vector3(10, 0, 0));
    node->setLocalScale(Vector3(2, 1, 1));
    m_scene.update(0);
    EXPECT_FALSE(node->isDirty());
    // The default box, x in -2..2, is scaled by 2 to -4..4 and then moved by 10, giving 6..14.
    expectNear(node->getWorldBounds().min, Vector3(6, -2, -2));
    expectNear(node->getWorldBounds().max, Vector3(14, 2, 2));
    const AABBox& rootBounds = static_cast<SGTransform*>(m_scene.getRoot())->getWorldBounds();
    expectNear(rootBounds.min, Vector3(-2, -2, -2));
    // The root keeps its own default box at the origin and takes in the child's, so its box runs
    // from -2 to 14 on x.
    expectNear(rootBounds.max, Vector3(14, 2, 2));
    EXPECT_NE(node->getStateBits() & SGNode::STATE_VISIBLE, 0u);
    EXPECT_NE(node->getNodeBits() & SGNode::NODE_ACTIVE, 0u);
}

TEST_F(SceneGraphTest, WorldTransformsComposeThroughPlainGroupsAndFollowOnlyChangedParents)
{
    SGTransform* outer = add<SGTransform>("outer");
    outer->setLocalPosition(Vector3(1, 2, 3));
    outer->setLocalRotation(Quaternion(Vector3(0, 0, 1), Radian(1.5707964f)));
    auto* plain = new SGGroup();
    plain->setName("plain");
    m_scene.addNode(plain, false);
    outer->addChild(plain);
    JournalTransform* inner = add<JournalTransform>("inner", plain);
    inner->setLocalPosition(Vector3(1, 0, 0));
    m_scene.update(0);
    // (1, 0, 0) turned a quarter about Z is (0, 1, 0), then moved by (1, 2, 3).
    expectNear(inner->getWorldTransform().position, Vector3(1, 3, 3));

    // A quiet change under a clean parent is not picked up ...
    Transform moved = inner->getLocalTransform();
    moved.position = Vector3(5, 0, 0);
    inner->setLocalQuietly(moved);
    m_scene.update(0);
    expectNear(inner->getWorldTransform().position, Vector3(1, 3, 3));
    // ... until the parent's own change recomputes the whole subtree in the same update.
    outer->setLocalPosition(Vector3(0, 0, 0));
    m_scene.update(0);
    // The new local (5, 0, 0) turned a quarter about Z is (0, 5, 0); the outer node now sits at
    // the origin, so nothing is added.
    expectNear(inner->getWorldTransform().position, Vector3(0, 5, 0));
}

TEST_F(SceneGraphTest, ComponentsUpdateInTreeOrderThenLateUpdateThenTheLatePassMovesBounds)
{
    SGTransform* a = add<SGTransform>("a");
    SGTransform* b = add<SGTransform>("b", a);
    SGTransform* c = add<SGTransform>("c");
    a->addComponent(new JournalComponent());
    b->addComponent(new JournalComponent());
    c->addComponent(new JournalComponent());
    auto* mover = new LateMover();
    mover->target = Vector3(0, 100, 0);
    a->addComponent(mover);
    m_scene.update(0);
    // a has two components, but only the journal component writes entries; every update runs in
    // tree order before any late update.
    EXPECT_EQ(journal(), (Strings{"a:update", "b:update", "c:update", "a:late", "b:late", "c:late"}));
    // The list of nodes waiting for the late pass is empty again once the update returns.
    EXPECT_EQ(m_scene.getLateUpdateCount(), 0u);
    // The late move reached a's subtree and the bounds before the frame ends.
    expectNear(a->getWorldTransform().position, Vector3(0, 100, 0));
    expectNear(b->getWorldTransform().position, Vector3(0, 100, 0));
    // b's default box reaches 2 above its new height of 100; a's box takes in b's, so it reaches
    // 102 as well.
    EXPECT_NEAR(b->getWorldBounds().max.y, 102.0f, 1e-4f);
    EXPECT_NEAR(a->getWorldBounds().max.y, 102.0f, 1e-4f);
    EXPECT_FALSE(a->isDirty());
}

TEST_F(SceneGraphTest, InactiveGroupsSkipNodeUpdatesButActiveChildrenRunComponents)
{
    SGTransform* parent = add<SGTransform>("p");
    SGTransform* child = add<SGTransform>("c", parent);
    parent->addComponent(new JournalComponent());
    child->addComponent(new JournalComponent());
    child->setLocalPosition(Vector3(3, 0, 0));
    parent->setLocalPosition(Vector3(5, 0, 0));
    parent->setActive(false);
    m_scene.update(0);
    EXPECT_EQ(journal(), (Strings{"c:update", "c:late"}));
    // The parent's node update did not run; the child, moved and listed for its components, was
    // brought up to date by the late pass.
    EXPECT_TRUE(parent->isDirty());
    expectNear(parent->getWorldTransform().position, Vector3(0, 0, 0));
    // The late pass placed the child against the parent's old world, which is still the origin,
    // giving (3, 0, 0) rather than (8, 0, 0).
    expectNear(child->getWorldTransform().position, Vector3(3, 0, 0));
    EXPECT_EQ(parent->getNodeBits() & SGNode::NODE_ACTIVE, 0u);
}

TEST_F(SceneGraphTest, ANodeFlaggedForDestructionGoesWithItsSubtreeAtTheEndOfTheUpdate)
{
    JournalTransform* doomed = add<JournalTransform>("doomed");
    JournalTransform* below = add<JournalTransform>("below", doomed);
    add<JournalTransform>("kept");
    doomed->addComponent(new JournalComponent());
    below->addComponent(new JournalComponent());
    doomed->requestDestroy();
    m_scene.update(0);
    // No component ran; the node's destructor, then the group part (children), then components.
    EXPECT_EQ(journal(), (Strings{"doomed:deleted", "below:deleted", "below:destroy", "doomed:destroy"}));
    // Only kept remains, because below went with its flagged parent.
    ASSERT_EQ(m_scene.getRoot()->getChildCount(), 1u);
    EXPECT_STREQ(m_scene.getRoot()->getChild(0)->getName().c_str(), "kept");
    // The queue of flagged nodes is emptied within the same update.
    EXPECT_EQ(m_scene.getDestroyCount(), 0u);
}

TEST_F(SceneGraphTest, AHolderKeepsAFlaggedNodeAliveDetached)
{
    SGTransform* node = add<SGTransform>("held");
    // The extra reference is the holder's; after the update it is the only one left.
    node->addRef();
    node->requestDestroy();
    m_scene.update(0);
    EXPECT_EQ(node->getRefCount(), 1);
    EXPECT_EQ(node->getParent(), nullptr);
    // The node leaves the graph detached, with its destroy flag cleared.
    EXPECT_FALSE(node->isDestroyRequested());
    // Drops the holder's reference, the last one the node has.
    node->release();
}

TEST_F(SceneGraphTest, FindByNameStopsAtTheFirstNodeOfTheName)
{
    SGTransform* light = add<SGTransform>("x");
    add<SGModelInstance>("x", light);
    add<SGModelInstance>("x");
    // The walk meets the transform named x first and stops there, so neither model named x is
    // found, not even the one straight under the root.
    EXPECT_EQ(m_scene.findByName<SGModelInstance>("x"), nullptr);
    EXPECT_EQ(m_scene.findByName<SGTransform>("x"), light);
    EXPECT_EQ(m_scene.findByName<SGTransform>("root"), m_scene.getRoot());
    EXPECT_EQ(m_scene.findByName<SGModelInstance>("root"), nullptr);
    EXPECT_EQ(m_scene.findByName<SGTransform>("absent"), nullptr);

    // A second tree with the walk order g, then its transform child y, then the model y at the
    // root.
    SceneGraph other(nullptr);
    SGTransform* group = other.createNode<SGTransform>(String("g"), nullptr);
    other.createNode<SGTransform>(String("y"), group);
    SGModelInstance* later = other.createNode<SGModelInstance>(String("y"), nullptr);
    // A match of another class deeper down lets the walk go on with the next sibling.
    EXPECT_EQ(other.findByName<SGModelInstance>("y"), later);
}

TEST_F(SceneGraphTest, ComponentsAreFoundByTypeAndRemovedWithoutDeletion)
{
    SGTransform* node = add<SGTransform>("n");
    auto* journalComponent = new JournalComponent();
    auto* other = new OtherComponent();
    node->addComponent(journalComponent);
    node->addComponent(other);
    EXPECT_EQ(node->getComponentByType<OtherComponent>(), other);
    // Both components derive from SGComponent, so asking for the base class returns the one added
    // first.
    EXPECT_EQ(node->getComponentByType<SGComponent>(), journalComponent);
    EXPECT_EQ(node->getComponentByType<LateMover>(), nullptr);
    EXPECT_EQ(other->getOwner(), node);
    node->removeComponent(other);
    // Removing a component that is no longer attached leaves the node as it was, with one
    // component.
    node->removeComponent(other);
    EXPECT_EQ(other->getOwner(), nullptr);
    EXPECT_EQ(node->getComponentCount(), 1u);
    EXPECT_EQ(node->getComponentByType<OtherComponent>(), nullptr);
    // Removal does not delete the component, so the test takes ownership here and frees it at the
    // end of scope.
    std::unique_ptr<OtherComponent> owned(other);
    EXPECT_EQ(node->castTo<SGModelInstance>(), nullptr);
    // A transform is also a group, so it can hold children.
    EXPECT_NE(node->castTo<SGGroup>(), nullptr);
}

TEST(SceneManagerTest, OwnsGraphsAndIgnoresOnesItDoesNotList)
{
    SceneManager manager;
    SceneGraph* first = manager.createScene();
    SceneGraph* second = manager.createScene();
    ASSERT_EQ(manager.getSceneCount(), 2u);
    EXPECT_EQ(manager.getScene(1), second);
    SGTransform* survivor = first->createNode<SGTransform>(String("s"), nullptr);
    // The extra reference keeps the node alive after its graph is destroyed below.
    survivor->addRef();

    SceneGraph stranger(nullptr);
    // Neither a graph the manager does not list nor null changes its count.
    manager.destroyScene(&stranger);
    manager.destroyScene(nullptr);
    EXPECT_EQ(manager.getSceneCount(), 2u);

    manager.destroyScene(first);
    EXPECT_EQ(manager.getSceneCount(), 1u);
    // The remaining graph moves down to index 0.
    EXPECT_EQ(manager.getScene(0), second);
    // A node held elsewhere outlives its graph and forgets it.
    EXPECT_EQ(survivor->getRefCount(), 1);
    EXPECT_EQ(survivor->getScene(), nullptr);
    EXPECT_EQ(survivor->getParent(), nullptr);
    survivor->release();

    // Shutdown succeeds and destroys the graph still listed, leaving none.
    EXPECT_TRUE(manager.onShutdown());
    EXPECT_EQ(manager.getSceneCount(), 0u);
}
} // namespace
} // namespace ZORBEL::test
