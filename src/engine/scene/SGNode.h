#pragma once

#include "core/RTTI.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/scene/RefCount.h"
#include "engine/scene/SGComponent.h"

namespace ZORBEL
{
class RenderView;
class SceneGraph;
class Stream;

// A node of the scene tree: a name, a parent (not a reference), owned components, visibility
// and activity switches and the view mask. Nodes are shared through their reference count; the
// scene graph that registered a node holds one reference on it.
class SGNode : public RefCount
{
    ZORBEL_RTTI_ROOT(SGNode)

public:
    // State bits.
    static constexpr u32 STATE_VISIBLE = 1;    // the visible switch as of the last update
    static constexpr u32 STATE_DRAW_DEBUG = 2; // set by scripts
    // Node bits.
    static constexpr u32 NODE_ACTIVE = 1;            // the active switch as of the last update
    static constexpr u32 NODE_DESTROY_REQUESTED = 2; // consumed by the parent's update
    // Update flags.
    static constexpr u32 UPDATE_LATE = 4;
    // Render flags.
    static constexpr u32 RENDER_DEBUG = 2;

    SGNode() = default;
    // Destroys the components (each one's onDestroy, then delete).
    ~SGNode() override;

    template <typename T> T* castTo() { return rtti_cast<T>(this); }
    template <typename T> const T* castTo() const { return rtti_cast<T>(this); }
    template <typename T> bool isTypeOf() const { return RTTI::isKindOf(getRTTI(), T::_RTTI()); }

    const String& getName() const { return m_name; }
    void setName(const String& name) { m_name = name; }
    SGNode* getParent() const { return m_parent; }
    void setParent(SGNode* parent)
    {
        m_parent = parent;
        if (parent && m_componentWalkPending)
            parent->markComponentWalkPending();
    }
    SceneGraph* getScene() const { return m_scene; }
    void setScene(SceneGraph* scene) { m_scene = scene; }

    // The node owns the component from here on.
    void addComponent(SGComponent* component);
    // Clears the owner and removes the first occurrence; the component is not deleted.
    void removeComponent(SGComponent* component);
    u32 getComponentCount() const { return m_components.count(); }
    SGComponent* getComponent(u32 i) const { return i < m_components.count() ? m_components[i] : nullptr; }
    template <typename T> T* getComponentByType() const
    {
        for (SGComponent* component : m_components)
        {
            if (T* match = component->castTo<T>())
                return match;
        }
        return nullptr;
    }
    void destroyComponents();

    // Takes the switches into the state bits and, when active and not in the late pass, runs
    // the components and asks the scene for their late update.
    virtual void updateComponents(u32 flags);
    // False when neither the node nor anything below it has components or switches not yet taken
    // into the bits: the component pass would change nothing there and skips the subtree.
    bool isComponentWalkPending() const { return m_componentWalkPending; }
    // The node and its ancestors up to the first one already marked.
    void markComponentWalkPending();
    void lateUpdateComponents();
    // Takes the switches; when active, the node's own update.
    virtual void update(u32 flags);
    // Skips the node (and what is below) when culling is on and it is hidden or outside the
    // view's mask; then the node's own drawing.
    virtual void render(RenderView* view, u32 flags);
    virtual void logTree(u32 depth);
    virtual void onAttached() {}
    virtual void onDetached() {}

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible)
    {
        m_visible = visible;
        noteSwitches();
    }
    bool isActive() const { return m_active; }
    void setActive(bool active)
    {
        m_active = active;
        noteSwitches();
    }
    u32 getViewFlags() const { return m_viewFlags; }
    void setViewFlags(u32 flags) { m_viewFlags = flags; }
    u32 getStateBits() const { return m_stateBits; }
    void setStateBits(u32 bits)
    {
        m_stateBits = bits;
        noteSwitches();
    }
    u32 getNodeBits() const { return m_nodeBits; }
    void setNodeBits(u32 bits)
    {
        m_nodeBits = bits;
        noteSwitches();
    }
    // The parent's next update hands the node to the scene for destruction.
    void requestDestroy() { m_nodeBits |= NODE_DESTROY_REQUESTED; }
    bool isDestroyRequested() const { return (m_nodeBits & NODE_DESTROY_REQUESTED) != 0; }

protected:
    virtual void internalUpdate(u32 flags) = 0;
    virtual void internalLateUpdate() {}
    virtual void internalRender(RenderView* /*view*/, u32 /*flags*/) {}
    // The engine's culling switch, as the node's scene read it for this render.
    bool isCulling() const;

    // The node part of the stream form: name, component count, each component's class hash.
    // Reading makes the components through the component factory; a class it does not know is
    // skipped. False when the record is cut short.
    bool readNode(Stream* stream);
    bool writeNode(Stream* stream) const;

    // The node's own part of updateComponents. Most nodes have no components: for them this is
    // the switches alone, without a call.
    // Clears the pending mark first: whatever changes below from here on marks it again.
    void updateOwnComponents(u32 flags)
    {
        m_componentWalkPending = false;
        takeSwitches();
        if (m_components.count() > 0 && m_active && !(flags & UPDATE_LATE))
            runComponents();
    }
    // Each component's onUpdate, then the request for their late update.
    void runComponents();

    void takeSwitches()
    {
        m_stateBits = m_visible ? (m_stateBits | STATE_VISIBLE) : (m_stateBits & ~STATE_VISIBLE);
        m_nodeBits = m_active ? (m_nodeBits | NODE_ACTIVE) : (m_nodeBits & ~NODE_ACTIVE);
    }

    // The component pass still has work here next time (see isComponentWalkPending).
    void keepComponentWalkPending(bool pendingBelow)
    {
        if (pendingBelow || m_components.count() > 0)
            m_componentWalkPending = true;
    }

private:
    bool switchesUntaken() const
    {
        return ((m_stateBits & STATE_VISIBLE) != 0) != m_visible ||
               ((m_nodeBits & NODE_ACTIVE) != 0) != m_active;
    }
    void noteSwitches()
    {
        if (!m_componentWalkPending && switchesUntaken())
            markComponentWalkPending();
    }

    String m_name;
    SGNode* m_parent = nullptr; // not a reference
    TArray<SGComponent*> m_components;
    u32 m_stateBits = 0;
    u32 m_nodeBits = 0;
    u32 m_viewFlags = 0xFFFFFFFFu;
    bool m_visible = true;
    bool m_active = true;
    // A new node has its switches still to take.
    bool m_componentWalkPending = true;
    SceneGraph* m_scene = nullptr; // the graph that registered the node
};
} // namespace ZORBEL
