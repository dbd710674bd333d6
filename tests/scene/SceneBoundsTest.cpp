// World bounds of a deep tree after each kind of move (the root, an inner node, a late-pass move,
// a forced update) against the same bounds worked out from scratch: every transform's bounds are
// the union of its own moved local bounds and those of every transform below it.
#include "core/Locator.h"
#include "engine/scene/SceneGraph.h"
#include "scene/SceneTestNodes.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ZORBEL::test
{
namespace
{
constexpr u32 DEPTH = 7;
constexpr u32 BRANCHING = 2;

Transform placement(u32 i)
{
    return Transform(Vector3(1.0f + 0.1f * f32(i % 3), 1.0f, 0.8f + 0.05f * f32(i % 4)),
                     Quaternion(Vector3(0, 1, 0), Radian(0.3f * f32(i % 5) + 0.1f)),
                     Vector3(f32(i % 5) - 2.0f, 0.5f * f32(i % 2), -f32(i % 3)));
}

AABBox unite(AABBox a, const AABBox& b)
{
    a.grow(b);
    return a;
}

class SceneBoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        journal().clear();
        m_root = static_cast<SGTransform*>(m_scene.getRoot());
        m_root->setLocalTransform(placement(1));
        u32 next = 0;
        build(m_root, 1, next);
    }
    void TearDown() override { journal().clear(); }

    // A full tree below parent; the first child of each node at depth 2 is a plain group, so some
    // transforms reach their transform ancestor through it.
    void build(SGGroup* parent, u32 depth, u32& next)
    {
        if (depth >= DEPTH)
            return;
        for (u32 c = 0; c < BRANCHING; ++c)
        {
            const u32 i = next++;
            SGGroup* child = nullptr;
            if (depth == 2 && c == 0)
            {
                auto* group = new SGGroup();
                m_scene.addNode(group, false);
                parent->addChild(group);
                child = group;
            }
            else
            {
                auto* node = m_scene.createNode<SGTransform>(String(), parent);
                node->setLocalTransform(placement(i));
                const f32 size = 0.5f + 0.25f * f32(i % 6);
                node->setLocalBounds(AABBox(Vector3(-size, -1.0f, -0.5f), Vector3(size, 2.0f * size, 0.5f)));
                m_transforms.push_back(node);
                child = node;
            }
            build(child, depth + 1, next);
        }
    }

    // Bounds of every transform at or below node, worked out from the local transforms alone.
    static AABBox expected(const SGNode* node, const Transform* ancestorWorld,
                           std::map<const SGNode*, AABBox>& out)
    {
        AABBox bounds = AABBox::getEmpty();
        const Transform* world = ancestorWorld;
        Transform own;
        if (const SGTransform* transform = node->castTo<SGTransform>())
        {
            own = ancestorWorld ? transform->getLocalTransform() * *ancestorWorld
                                : transform->getLocalTransform();
            world = &own;
            bounds = transform->getLocalBounds().transformed(own.getMatrix());
        }
        if (const SGGroup* group = node->castTo<SGGroup>())
        {
            for (u32 i = 0; i < group->getChildCount(); ++i)
                bounds.grow(expected(group->getChild(i), world, out));
        }
        if (node->isTypeOf<SGTransform>())
            out[node] = bounds;
        return bounds;
    }

    std::map<const SGNode*, AABBox> expectedNow() const
    {
        std::map<const SGNode*, AABBox> out;
        expected(m_root, nullptr, out);
        return out;
    }

    void expectBounds(const std::map<const SGNode*, AABBox>& want) const
    {
        ASSERT_EQ(want.size(), m_transforms.size() + 1);
        for (const auto& [node, bounds] : want)
        {
            const AABBox& got = node->castTo<SGTransform>()->getWorldBounds();
            EXPECT_EQ(got, bounds) << node->getName().c_str() << " min " << got.min.x << "," << got.min.y
                                   << "," << got.min.z << " want " << bounds.min.x << "," << bounds.min.y
                                   << "," << bounds.min.z;
        }
    }

    // The transforms above node, nearest first.
    static std::vector<const SGNode*> transformAncestors(const SGNode* node)
    {
        std::vector<const SGNode*> above;
        for (const SGNode* n = node->getParent(); n; n = n->getParent())
        {
            if (n->isTypeOf<SGTransform>())
                above.push_back(n);
        }
        return above;
    }

    // A transform DEPTH - 3 levels down through first children that are transforms.
    SGTransform* innerNode() const
    {
        SGNode* node = m_root;
        for (u32 level = 0; level < DEPTH - 3; ++level)
            node = static_cast<SGGroup*>(node)->getChild(1);
        return node->castTo<SGTransform>();
    }

    SceneGraph m_scene{nullptr};
    SGTransform* m_root = nullptr;
    std::vector<SGTransform*> m_transforms;
};

TEST_F(SceneBoundsTest, TheFirstUpdateAndAMovingRootGiveEveryTransformItsSubtreesBounds)
{
    m_scene.update(0);
    expectBounds(expectedNow());
    m_root->setLocalPosition(Vector3(3, -1, 2));
    m_root->setLocalRotation(Quaternion(Vector3(0, 0, 1), Radian(0.7f)));
    m_scene.update(0);
    expectBounds(expectedNow());
    // Bounds are rebuilt each update, not only grown: moving back shrinks them again.
    m_root->setLocalTransform(placement(1));
    m_scene.update(0);
    expectBounds(expectedNow());
}

TEST_F(SceneBoundsTest, AMovingInnerNodeCarriesItsSubtreeIntoEveryTransformAbove)
{
    m_scene.update(0);
    SGTransform* inner = innerNode();
    ASSERT_NE(inner, nullptr);
    ASSERT_GE(transformAncestors(inner).size(), 3u);
    const AABBox rootBefore = m_root->getWorldBounds();
    inner->setLocalPosition(Vector3(40, 25, -30));
    m_scene.update(0);
    // The move takes the node out of the root's former box, so the root's box must have grown.
    EXPECT_FALSE(rootBefore.contains(inner->getWorldTransform().position));
    EXPECT_TRUE(m_root->getWorldBounds().contains(inner->getWorldTransform().position));
    expectBounds(expectedNow());
}

TEST_F(SceneBoundsTest, ALateMoveAddsTheMovedSubtreeToTheBoundsAbove)
{
    m_scene.update(0);
    SGTransform* inner = innerNode();
    ASSERT_NE(inner, nullptr);
    auto* mover = new LateMover();
    mover->target = Vector3(-50, 30, 20);
    inner->addComponent(mover);
    m_root->setLocalPosition(Vector3(1, 2, 3));
    const std::map<const SGNode*, AABBox> before = expectedNow();
    m_scene.update(0);
    const std::map<const SGNode*, AABBox> after = expectedNow();

    // The transforms above keep what the main pass gave them and take in the moved subtree;
    // everything else has the bounds of the moved tree.
    std::map<const SGNode*, AABBox> want = after;
    for (const SGNode* node : transformAncestors(inner))
        want[node] = unite(before.at(node), after.at(node));
    EXPECT_FALSE(before.at(m_root).contains(inner->getWorldTransform().position));
    EXPECT_TRUE(m_root->getWorldBounds().contains(inner->getWorldTransform().position));
    expectBounds(want);

    // The next update rebuilds every box from the tree as it stands.
    m_scene.update(0);
    expectBounds(expectedNow());
}

TEST_F(SceneBoundsTest, AForcedUpdateOfAnInnerNodeReachesEveryTransformAbove)
{
    m_scene.update(0);
    SGTransform* inner = innerNode();
    ASSERT_NE(inner, nullptr);
    const std::map<const SGNode*, AABBox> before = expectedNow();
    inner->setLocalPosition(Vector3(20, -35, 10));
    inner->forceWorldUpdate(true);
    const std::map<const SGNode*, AABBox> after = expectedNow();

    std::map<const SGNode*, AABBox> want = after;
    for (const SGNode* node : transformAncestors(inner))
        want[node] = unite(before.at(node), after.at(node));
    EXPECT_FALSE(before.at(m_root).contains(inner->getWorldTransform().position));
    EXPECT_TRUE(m_root->getWorldBounds().contains(inner->getWorldTransform().position));
    expectBounds(want);
}
} // namespace
} // namespace ZORBEL::test
