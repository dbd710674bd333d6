#pragma once

#include "engine/scene/SGGroup.h"
#include "math/AABBox.h"
#include "math/Transform.h"

namespace ZORBEL
{
class Stream;

// A group placed in space: a local transform relative to the nearest transform above it (plain
// groups add none), the world transform composed from it, and bounds. World transforms are
// recomputed only where a local transform changed (the dirty flag flows down the update), while
// world bounds are rebuilt every update and carried into every transform above.
class SGTransform : public SGGroup
{
    ZORBEL_RTTI(SGTransform, SGGroup)

public:
    SGTransform();

    const Transform& getLocalTransform() const { return m_local; }
    const Transform& getWorldTransform() const { return m_world; }
    void setLocalTransform(const Transform& t)
    {
        m_local = t;
        m_dirty = true;
    }
    void setLocalPosition(const Vector3& p)
    {
        m_local.position = p;
        m_dirty = true;
    }
    void setLocalRotation(const Quaternion& q)
    {
        m_local.rotation = q;
        m_dirty = true;
    }
    void setLocalScale(const Vector3& s)
    {
        m_local.scale = s;
        m_dirty = true;
    }
    void setWorldTransform(const Transform& t)
    {
        m_world = t;
        m_dirty = true;
    }
    const AABBox& getLocalBounds() const { return m_localBounds; }
    void setLocalBounds(const AABBox& b) { m_localBounds = b; }
    const AABBox& getWorldBounds() const { return m_worldBounds; }
    bool isDirty() const { return m_dirty; }
    void setDirty() { m_dirty = true; }

    // Recomputes the world transform and bounds now (and the transforms below when recursive),
    // then grows the bounds of every transform above.
    void forceWorldUpdate(bool recursive);

    // Stream form: the node part, then local and world transforms (scale, rotation x y z w,
    // position as floats).
    virtual bool read(Stream* stream);
    virtual bool write(Stream* stream) const;

protected:
    void internalUpdate(u32 flags) override;
    // Skips the subtree when culling is on and the view's camera does not see the world bounds.
    void internalRender(RenderView* view, u32 flags) override;

    // The nearest ancestor that is a transform, skipping plain groups.
    SGTransform* findTransformParent() const;
    // The same, found without a walk when the parent is the transform updating its children.
    SGTransform* findTransformAncestorForUpdate() const;
    void computeWorld(const SGTransform* ancestor);
    // Grows ancestor (this node's transform ancestor) by the world bounds: only it while it is
    // updating its children, since it passes its bounds on when they are done; otherwise it and
    // every transform above.
    void growAncestorBounds(SGTransform* ancestor) const;
    // The group's update of the children, with this node known as the one updating them.
    void updateChildren(u32 flags);

    Transform m_world;
    Transform m_local;
    AABBox m_worldBounds{Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};
    AABBox m_localBounds{Vector3(-2.0f, -2.0f, -2.0f), Vector3(2.0f, 2.0f, 2.0f)};
    bool m_dirty = true;
};
} // namespace ZORBEL
