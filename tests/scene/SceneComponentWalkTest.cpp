// The component pass of a scene update: every node takes its visible and active switches into its
// bits and active nodes run their components, in tree order, before the node update. Components
// that read and change other nodes' switches see exactly the order of that walk, including nodes
// below inactive parents, which the node update never reaches.
#include "engine/scene/SceneGraph.h"
#include "scene/SceneTestNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
using Strings = std::vector<std::string>;

std::string bitsOf(const SGNode* node)
{
    return std::string(node->getName().c_str()) + " s" + std::to_string(node->getStateBits()) + " n" +
           std::to_string(node->getNodeBits());
}

// A scene whose nodes are listed in creation order, so that two scenes built from the same seed
// can be compared node by node.
struct NumberedScene
{
    SceneGraph scene{nullptr};
    std::vector<SGNode*> nodes;
    Strings log;

    SGNode* make(bool group, SGGroup* parent)
    {
        const String name(("n" + std::to_string(nodes.size())).c_str());
        SGNode* node = group ? static_cast<SGNode*>(scene.createNode<SGGroup>(name, parent))
                             : static_cast<SGNode*>(scene.createNode<SGTransform>(name, parent));
        nodes.push_back(node);
        return node;
    }
};

// Reads another node's bits, flips switches and bits, and now and then adds a node: all picked by
// its own generator, so that its twin in a second scene does the same as long as both are called
// in the same order.
class MeddlingComponent : public SGComponent
{
    ZORBEL_RTTI(MeddlingComponent, SGComponent)

public:
    MeddlingComponent(NumberedScene* scene, u32 seed) : m_scene(scene), m_random(seed) {}

    void onUpdate() override
    {
        std::vector<SGNode*>& nodes = m_scene->nodes;
        const std::string me = getOwner()->getName().c_str();
        SGNode* seen = nodes[m_random() % nodes.size()];
        m_scene->log.push_back(me + " sees " + bitsOf(seen));
        SGNode* target = nodes[m_random() % nodes.size()];
        switch (m_random() % 8)
        {
        case 0:
        case 1:
            target->setVisible(!target->isVisible());
            break;
        case 2:
        case 3:
            target->setActive(!target->isActive());
            break;
        case 4:
            target->setStateBits(target->getStateBits() ^ SGNode::STATE_VISIBLE);
            break;
        case 5:
            target->setNodeBits(target->getNodeBits() ^ SGNode::NODE_ACTIVE);
            break;
        case 6:
            if (SGGroup* group = target->castTo<SGGroup>(); group && nodes.size() < 400)
                m_scene->make(m_random() % 2 == 0, group);
            break;
        default:
            break;
        }
    }

private:
    NumberedScene* m_scene;
    std::mt19937 m_random;
};

void build(NumberedScene& s, u32 seed)
{
    std::mt19937 random(seed);
    // From a few components in a large tree (most of it skippable) to many in a small one.
    const u32 count = 20 + random() % 120;
    const u32 componentPercent = 2 + random() % 40;
    for (u32 i = 0; i < count; ++i)
    {
        SGGroup* parent = nullptr;
        if (!s.nodes.empty() && random() % 8 != 0)
            parent = s.nodes[random() % s.nodes.size()]->castTo<SGGroup>();
        SGNode* node = s.make(random() % 4 == 0, parent);
        if (random() % 100 < componentPercent)
            node->addComponent(new MeddlingComponent(&s, random()));
        if (random() % 5 == 0)
            node->setActive(false);
        if (random() % 5 == 0)
            node->setVisible(false);
    }
}

// The component pass as a plain recursive walk over the whole tree.
void referenceComponentPass(SGNode* node, std::vector<SGNode*>& late)
{
    const u32 state = node->getStateBits();
    node->setStateBits(node->isVisible() ? (state | SGNode::STATE_VISIBLE)
                                         : (state & ~SGNode::STATE_VISIBLE));
    const u32 bits = node->getNodeBits();
    node->setNodeBits(node->isActive() ? (bits | SGNode::NODE_ACTIVE) : (bits & ~SGNode::NODE_ACTIVE));
    if (node->getComponentCount() > 0 && node->isActive())
    {
        for (u32 i = 0; i < node->getComponentCount(); ++i)
            node->getComponent(i)->onUpdate();
        if (node->getComponentCount() > 0)
            late.push_back(node);
    }
    if (SGGroup* group = node->castTo<SGGroup>())
    {
        for (u32 i = 0; i < group->getChildCount(); ++i)
        {
            SGNode* child = group->getChild(i);
            if (!child->isDestroyRequested())
                referenceComponentPass(child, late);
        }
    }
}

// A whole frame with the reference pass in front of the node update and the late pass.
void referenceFrame(SceneGraph& scene)
{
    std::vector<SGNode*> late;
    referenceComponentPass(scene.getRoot(), late);
    scene.getRoot()->update(0);
    for (SGNode* node : late)
    {
        SGTransform* transform = node->castTo<SGTransform>();
        if (node->isDestroyRequested() || !transform)
            continue;
        node->lateUpdateComponents();
        if (transform->isDirty())
            node->update(SGNode::UPDATE_LATE);
    }
}

void logAllBits(NumberedScene& s, u32 frame)
{
    for (const SGNode* node : s.nodes)
        s.log.push_back("frame " + std::to_string(frame) + ": " + bitsOf(node));
}

TEST(SceneComponentWalkTest, ComponentsSeeSwitchesTakenInTheOrderOfAFullTreeWalk)
{
    for (u32 seed = 1; seed <= 60; ++seed)
    {
        NumberedScene updated;
        NumberedScene reference;
        build(updated, seed);
        build(reference, seed);
        for (u32 frame = 0; frame < 6; ++frame)
        {
            updated.scene.update(0);
            referenceFrame(reference.scene);
            logAllBits(updated, frame);
            logAllBits(reference, frame);
            // Between frames the story changes switches of nodes without components as well.
            std::mt19937 random(seed * 100 + frame);
            for (u32 i = 0; i < 3; ++i)
            {
                const u32 index = random() % u32(updated.nodes.size());
                const bool active = random() % 2 == 0;
                updated.nodes[index]->setActive(active);
                reference.nodes[index]->setActive(active);
                const u32 other = random() % u32(updated.nodes.size());
                const bool visible = random() % 2 == 0;
                updated.nodes[other]->setVisible(visible);
                reference.nodes[other]->setVisible(visible);
            }
        }
        ASSERT_EQ(updated.log.size(), reference.log.size()) << "seed " << seed;
        for (size_t i = 0; i < updated.log.size(); ++i)
            ASSERT_EQ(updated.log[i], reference.log[i]) << "seed " << seed << ", entry " << i;
    }
}

TEST(SceneComponentWalkTest, NodesBelowAnInactiveParentTakeTheirSwitchesEveryUpdate)
{
    NumberedScene s;
    SGGroup* parent = s.make(true, nullptr)->castTo<SGGroup>();
    SGNode* child = s.make(false, parent);
    SGNode* grandchild = s.make(false, child->castTo<SGGroup>());
    parent->setActive(false);
    s.scene.update(0);
    EXPECT_EQ(bitsOf(child), "n1 s1 n1");

    // Neither has components, and the node update stops at the parent: the switches still reach
    // the bits in the next update, however deep.
    grandchild->setVisible(false);
    child->setActive(false);
    s.scene.update(0);
    EXPECT_EQ(bitsOf(child), "n1 s1 n0");
    EXPECT_EQ(bitsOf(grandchild), "n2 s0 n1");

    // Bits changed behind the switches' back are put back as well.
    grandchild->setStateBits(SGNode::STATE_VISIBLE | SGNode::STATE_DRAW_DEBUG);
    s.scene.update(0);
    EXPECT_EQ(bitsOf(grandchild), "n2 s2 n1");
}

// Records the bits of two nodes when it runs and hides the second one.
class Observer : public SGComponent
{
    ZORBEL_RTTI(Observer, SGComponent)

public:
    Observer(SGNode* first, SGNode* second) : m_first(first), m_second(second) {}
    void onUpdate() override
    {
        journal().push_back(ownerName(this) + " sees " + bitsOf(m_first) + ", " + bitsOf(m_second));
        m_second->setVisible(false);
    }

private:
    SGNode* m_first;
    SGNode* m_second;
};

TEST(SceneComponentWalkTest, AComponentSeesNodesBeforeItInTheTreeTakenAndNodesAfterItNot)
{
    journal().clear();
    NumberedScene s;
    SGNode* early = s.make(false, nullptr);
    SGGroup* inactive = s.make(true, nullptr)->castTo<SGGroup>();
    SGNode* watcher = s.make(false, inactive);
    SGNode* late = s.make(false, nullptr);
    s.scene.update(0);
    inactive->setActive(false);
    early->setVisible(false);
    late->setVisible(false);
    watcher->addComponent(new Observer(early, late));
    s.scene.update(0);
    // early was taken before the watcher ran, late not yet; the watcher runs below an inactive
    // parent, and a node after it in the tree takes what it changed in the same update.
    EXPECT_EQ(journal(), (Strings{"n2 sees n0 s0 n1, n3 s1 n1"}));
    EXPECT_EQ(bitsOf(late), "n3 s0 n1");
    journal().clear();
}
} // namespace
} // namespace ZORBEL::test
