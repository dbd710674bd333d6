#pragma once

#include "core/TArray.h"
#include "engine/scene/SGNode.h"

namespace ZORBEL
{
// A node with children, in insertion order. Attaching a child takes no reference; the group
// releases one reference of each child it still has when it is destroyed.
class SGGroup : public SGNode
{
    ZORBEL_RTTI(SGGroup, SGNode)

public:
    SGGroup() = default;
    ~SGGroup() override;

    void addChild(SGNode* child);
    // Nothing for a node that is not a child.
    void removeChild(SGNode* child);
    u32 getChildCount() const { return m_children.count(); }
    SGNode* getChild(u32 i) const { return i < m_children.count() ? m_children[i] : nullptr; }

    void updateComponents(u32 flags) override;
    void logTree(u32 depth) override;

protected:
    // Updates the children present at entry; a child that asks for its destruction is handed to
    // the scene.
    void internalUpdate(u32 flags) override;
    void internalRender(RenderView* view, u32 flags) override;

private:
    TArray<SGNode*> m_children;
};
} // namespace ZORBEL
