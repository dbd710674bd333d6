#include "engine/scene/SGGroup.h"

#include "engine/scene/SceneGraph.h"

namespace ZORBEL
{
SGGroup::~SGGroup()
{
    for (SGNode* child : m_children)
    {
        // A child kept alive by another holder must not point at a freed parent.
        child->setParent(nullptr);
        child->release();
    }
    m_children.deallocate();
}

void SGGroup::addChild(SGNode* child)
{
    if (!child)
        return;
    child->setParent(this);
    m_children.pushBack(child);
    child->onAttached();
}

void SGGroup::removeChild(SGNode* child)
{
    const u32 index = m_children.findIndex(child);
    if (index == TArray<SGNode*>::INVALID_INDEX)
        return;
    child->setParent(nullptr);
    m_children.remove(index);
    child->onDetached();
}

void SGGroup::updateComponents(u32 flags)
{
    updateOwnComponents(flags);
    // A subtree without components whose bits already follow its switches is left alone: taking
    // the switches again would change nothing, and at large sizes this walk was half the update's
    // cache misses. A child marked while this loop runs is either still ahead (visited) or marks
    // this node on its way up.
    bool pendingBelow = false;
    for (u32 i = 0; i < m_children.count(); ++i)
    {
        SGNode* child = m_children[i];
        if (!child->isComponentWalkPending())
            continue;
        if (!child->isDestroyRequested())
            child->updateComponents(flags);
        pendingBelow = pendingBelow || child->isComponentWalkPending();
    }
    keepComponentWalkPending(pendingBelow);
}

void SGGroup::internalUpdate(u32 flags)
{
    const u32 count = m_children.count();
    for (u32 i = 0; i < count && i < m_children.count(); ++i)
    {
        SGNode* child = m_children[i];
        if (!child->isDestroyRequested())
            child->update(flags);
        if (child->isDestroyRequested())
        {
            SceneGraph* scene = child->getScene() ? child->getScene() : getScene();
            if (!scene)
                continue; // nobody could release it; the request stays
            scene->destroyNode(child);
            child->setNodeBits(child->getNodeBits() & ~NODE_DESTROY_REQUESTED);
        }
    }
}

void SGGroup::internalRender(RenderView* view, u32 flags)
{
    for (u32 i = 0; i < m_children.count(); ++i)
        m_children[i]->render(view, flags);
}

void SGGroup::logTree(u32 depth)
{
    for (SGNode* child : m_children)
        child->logTree(depth + 1);
}
} // namespace ZORBEL
