/*
 * Keeps each transform node's world transform and world bounds current during the scene update,
 * culls its subtree at render time and streams its transforms. internalUpdate finds the transform
 * ancestor and inherits its dirty flag. It then recomputes the world transform, rebuilds the world
 * bounds from the local bounds and updates the children with itself recorded in
 * s_updatingTransform. Finally it grows the ancestor by the finished bounds. forceWorldUpdate runs
 * the same steps outside an update walk. Children must grow this node's bounds before it grows its
 * own ancestor.
 */
#include "engine/scene/SGTransform.h"

#include "engine/render/RenderView.h"
#include "core/CheckedStream.h"
#include "graphics/Camera.h"
#include "engine/scene/SceneGraph.h"

namespace ZORBEL
{
namespace
{
// A short rotation read leaves the identity rotation; short scale or position reads are left for
// the caller's CheckedStream to report.
void readTransform(Stream* in, Transform& t)
{
    in->readBuffer(&t.scale.x, sizeof(f32), 3);
    f32 q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (in->readBuffer(q, sizeof(f32), 4) == 4)
        t.rotation = Quaternion(q[0], q[1], q[2], q[3]);
    in->readBuffer(&t.position.x, sizeof(f32), 3);
}

void writeTransform(Stream* out, const Transform& t)
{
    out->writeBuffer(&t.scale.x, sizeof(f32), 3);
    const f32 q[4] = {t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w};
    out->writeBuffer(q, sizeof(f32), 4);
    out->writeBuffer(&t.position.x, sizeof(f32), 3);
}

// The transform whose children are being updated on this thread (null outside such a walk). A
// node whose parent it is needs no walk up the tree to find its transform ancestor, and growing
// that ancestor alone is enough: the ancestor grows the ones above when its children are done.
thread_local SGTransform* s_updatingTransform = nullptr;
} // namespace

SGTransform::SGTransform() = default;

SGTransform* SGTransform::findTransformParent() const
{
    for (SGNode* node = getParent(); node; node = node->getParent())
    {
        if (SGTransform* transform = node->castTo<SGTransform>())
            return transform;
    }
    return nullptr;
}

void SGTransform::computeWorld(const SGTransform* ancestor)
{
    // Without a transform ancestor the world transform is just the local one.
    m_world = ancestor ? m_local * ancestor->m_world : m_local;
}

SGTransform* SGTransform::findTransformAncestorForUpdate() const
{
    SGTransform* const updating = s_updatingTransform;
    // The shortcut applies only to a direct parent; a plain group in between forces the walk.
    if (updating && getParent() == updating)
        return updating;
    return findTransformParent();
}

void SGTransform::growAncestorBounds(SGTransform* ancestor) const
{
    if (!ancestor)
        return;
    if (ancestor == s_updatingTransform)
    {
        ancestor->m_worldBounds.grow(m_worldBounds);
        return;
    }
    // Called on its own (the late pass, a forced update): nothing above will pass the bounds
    // on, so every transform above takes them now.
    for (; ancestor; ancestor = ancestor->findTransformParent())
        ancestor->m_worldBounds.grow(m_worldBounds);
}

void SGTransform::updateChildren(u32 flags)
{
    SGTransform* const outer = s_updatingTransform;
    // The outer value is restored afterwards, so a nested walk hands the slot back to the
    // transform that was updating before.
    s_updatingTransform = this;
    SGGroup::internalUpdate(flags);
    s_updatingTransform = outer;
}

void SGTransform::internalUpdate(u32 flags)
{
    if (SceneGraph* scene = getScene())
        scene->countTransformVisit();
    SGTransform* const ancestor = findTransformAncestorForUpdate();
    // The ancestor clears its flag only after its children are updated, so a moved parent is still
    // dirty here and carries the recompute down.
    if (!m_dirty)
        m_dirty = ancestor && ancestor->m_dirty;
    if (m_dirty)
        computeWorld(ancestor);
    // Rebuilt every update, since the children grow these bounds again afresh.
    m_worldBounds = m_localBounds.transformed(m_world.getMatrix());
    updateChildren(flags);
    growAncestorBounds(ancestor);
    m_dirty = false;
}

void SGTransform::forceWorldUpdate(bool recursive)
{
    SGTransform* const ancestor = findTransformAncestorForUpdate();
    m_dirty = false;
    computeWorld(ancestor);
    m_worldBounds = m_localBounds.transformed(m_world.getMatrix());
    if (recursive)
    {
        // Only direct children that are transforms are recursed into; they grow just this node,
        // and this node then grows the ones above it.
        SGTransform* const outer = s_updatingTransform;
        s_updatingTransform = this;
        for (u32 i = 0; i < getChildCount(); ++i)
        {
            if (SGTransform* child = getChild(i)->castTo<SGTransform>())
                child->forceWorldUpdate(true);
        }
        s_updatingTransform = outer;
    }
    growAncestorBounds(ancestor);
}

void SGTransform::internalRender(RenderView* view, u32 flags)
{
    if (isCulling() && view)
    {
        const Camera* camera = view->getCamera();
        // Without a camera the subtree is drawn.
        if (camera && !camera->isVisible(m_worldBounds))
            return;
    }
    SGGroup::internalRender(view, flags);
}

bool SGTransform::read(Stream* stream)
{
    if (!readNode(stream))
        return false;
    CheckedStream in(stream);
    Transform local;
    Transform world;
    readTransform(&in, local);
    readTransform(&in, world);
    // Reading into locals leaves the node unchanged when the stream runs short.
    if (in.isShort())
        return false;
    m_local = local;
    m_world = world;
    // The next update recomputes the world transform from the local one, replacing the world
    // transform just read.
    m_dirty = true;
    return true;
}

bool SGTransform::write(Stream* stream) const
{
    if (!writeNode(stream))
        return false;
    CheckedStream out(stream);
    writeTransform(&out, m_local);
    writeTransform(&out, m_world);
    return !out.isShort();
}
} // namespace ZORBEL
