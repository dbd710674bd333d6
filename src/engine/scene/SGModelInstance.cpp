/*
 * Binds a model resource to a scene node and keeps per-instance bone data: local matrices (from
 * the model or from the animator's pose), model-space matrices built parent first, per-bone and
 * effective visibility, and the model's materials. init sizes these arrays and replaces the
 * animator. Each normal update then rebuilds the model matrices from the first dirty index,
 * regrows the bounds and moves the attachments onto their bones. Render culls by world bounds,
 * passes the matrices to subdivision wrappers and draws the model. Attachments are children paired
 * with a transform index; a child removed by other means is dropped from the list during an
 * update.
 */
#include "engine/scene/SGModelInstance.h"

#include "graphics/osd/OSDWrapper.h"

#include "core/Locator.h"
#include "core/String.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDebug.h"
#include "engine/render/RenderView.h"
#include "engine/resources/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/resources/ModelResource.h"
#include "core/CheckedStream.h"
#include "engine/scene/SGAnimator.h"
#include "graphics/Camera.h"
#include "graphics/EnableManager.h"

namespace ZORBEL
{
namespace
{
// Clears first so no old entry survives, then sizes the array to count and assigns value to every
// slot.
template <typename T> void fill(TArray<T>& array, u32 count, const T& value)
{
    array.clear();
    array.reserve(count, false);
    array.setCount(count);
    for (u32 i = 0; i < array.count(); ++i)
        array[i] = value;
}
} // namespace

// Null when the handle is empty or its resource is not a ModelResource.
ModelResource* SGModelInstance::getModelResource() const
{
    Resource* resource = m_model.getResource();
    return resource ? rtti_cast<ModelResource>(resource) : nullptr;
}

// The old handle is dropped before the new one is made. Without a resource manager the handle
// stays empty and init returns false.
bool SGModelInstance::setModel(const Uri& uri)
{
    m_model.reset();
    if (ResourceManager* manager = EngineLocator::m_cachedResourceMgr)
        m_model = manager->make(uri, ModelResource::_RTTI()->hash);
    return init();
}

// Every per-bone array is sized by the model's transform count, and both visibility arrays start
// all true. Any previous animator is detached and deleted before a new one, built for this model,
// is added as a component.
bool SGModelInstance::init()
{
    ModelResource* model = getModelResource();
    if (!model)
        return false;
    const u32 count = model->getTransformCount();
    m_localMatrices = model->getTransforms();
    fill(m_modelMatrices, count, Matrix4());
    fill(m_boneVisibility, count, true);
    fill(m_effectiveVisibility, count, true);
    m_materials = model->getMaterials();
    if (m_animator)
    {
        removeComponent(m_animator);
        delete m_animator;
        m_animator = nullptr;
    }
    m_animator = new SGAnimator();
    m_animator->init(model);
    addComponent(m_animator);
    // Zero makes the following pass rebuild every model matrix from the fresh local ones.
    m_firstDirtyMatrix = 0;
    updateModelMatrices();
    return true;
}

// With a skeleton, bones are found by the hash of the name; a null name gives INVALID_INDEX
// without hashing.
u32 SGModelInstance::findTransformIndexByName(const char* name) const
{
    if (m_animator && m_animator->getSkeleton())
        return name ? m_animator->getSkeleton()->getBoneIndex(hashstr(name)) : INVALID_INDEX;
    const ModelResource* model = getModelResource();
    // The model's index is 16 bits wide and signed: -1 widens to INVALID_INDEX.
    return model ? u32(i32(model->findTransformIndexByName(name))) : INVALID_INDEX;
}

// Leaf-name lookup exists only on the skeleton; without one this falls back to the model's
// full-name search.
u32 SGModelInstance::findTransformIndexByLeafName(const char* name) const
{
    if (m_animator && m_animator->getSkeleton())
        return m_animator->getSkeleton()->getBoneIndexByLeafName(name);
    const ModelResource* model = getModelResource();
    return model ? u32(i32(model->findTransformIndexByName(name))) : INVALID_INDEX;
}

// Without a model this returns 0, the same value a match on the first material gives.
u32 SGModelInstance::findMaterialIndexByName(const char* name) const
{
    const ModelResource* model = getModelResource();
    return model ? u32(model->findMaterialIndexByName(name)) : 0;
}

// The index comes from the model's transforms, not from the skeleton, and must also lie within the
// model matrices.
void SGModelInstance::addAttachment(const char* transformName, SGNode* node)
{
    const ModelResource* model = getModelResource();
    if (!node || !model)
        return;
    const u32 index = u32(i32(model->findTransformIndexByName(transformName)));
    // Any index that would not fit the u16 stored below is refused, including 0xFFFFFFFF from a
    // missing name.
    if (index >= 0xFFFF || index >= m_modelMatrices.count())
        return;
    // Only a group parent is detached here; addChild then makes this instance the parent.
    if (SGNode* parent = node->getParent())
    {
        if (SGGroup* group = parent->castTo<SGGroup>())
            group->removeChild(node);
    }
    addChild(node);
    m_attachments.pushBack(Attachment{node, u16(index)});
}

// Removes and returns the first attachment on the named transform. A name the model lacks gives
// -1, which no stored u16 index equals, so nothing is removed.
SGNode* SGModelInstance::removeAttachment(const char* transformName)
{
    const ModelResource* model = getModelResource();
    if (!model || m_attachments.isEmpty())
        return nullptr;
    const i32 index = model->findTransformIndexByName(transformName);
    for (u32 i = 0; i < m_attachments.count(); ++i)
    {
        if (i32(m_attachments[i].transformIndex) != index)
            continue;
        SGNode* node = m_attachments[i].node;
        removeChild(node);
        // swapRemove moves the last entry into slot i, so the order of attachments is not kept.
        m_attachments.swapRemove(i);
        return node;
    }
    return nullptr;
}

// An out-of-range index returns a default-constructed Transform.
Transform SGModelInstance::getBoneLocal(u32 transform) const
{
    Transform bone;
    if (transform < m_localMatrices.count())
        bone.setMatrix(m_localMatrices[transform]);
    return bone;
}

Transform SGModelInstance::getBoneModel(u32 transform) const
{
    Transform bone;
    if (transform < m_modelMatrices.count())
        bone.setMatrix(m_modelMatrices[transform]);
    return bone;
}

// The bone's model transform is followed by the node's world transform, which carries the bone
// from model space into world space.
Transform SGModelInstance::getBoneWorld(u32 transform) const
{
    if (transform >= m_modelMatrices.count())
        return Transform();
    return getBoneModel(transform) * getWorldTransform();
}

// Out-of-range indices are ignored.
void SGModelInstance::setLocalMatrix(u32 transform, const Matrix4& matrix)
{
    if (transform >= m_localMatrices.count())
        return;
    m_localMatrices[transform] = matrix;
    invalidateFrom(transform);
}

// Sets only the bone's own flag. Effective visibility, which also needs every parent to be
// visible, is recomputed in updateModelMatrices for bones from the first dirty index on.
void SGModelInstance::setBoneVisible(u32 transform, bool visible)
{
    if (transform < m_boneVisibility.count())
        m_boneVisibility[transform] = visible;
}

bool SGModelInstance::isBoneVisible(u32 transform) const
{
    return transform < m_boneVisibility.count() && m_boneVisibility[transform];
}

bool SGModelInstance::isBoneEffectivelyVisible(u32 transform) const
{
    return transform < m_effectiveVisibility.count() && m_effectiveVisibility[transform];
}

void SGModelInstance::internalUpdate(u32 flags)
{
    // Without a model the instance is still a transform: its world matrix, bounds and children
    // (attachments included) keep updating; only the model's own matrices wait for a model.
    SGTransform::internalUpdate(flags);
    if (!m_model)
        return;
    // Model matrices and attachments are refreshed only in the normal pass, not in the late one.
    if (!(flags & UPDATE_LATE))
    {
        updateModelMatrices();
        updateAttachments();
    }
}

// A changed pose overwrites the local matrices and marks every bone dirty. Bones from the first
// dirty index are then rebuilt in index order, so a parent's model matrix is already current when
// its child multiplies by it. Effective visibility combines the bone's own flag with its parent's.
// With an animator, that result is forced true when culling is off, or replaced by the pose's bone
// flag while the bone is still visible.
void SGModelInstance::updateModelMatrices()
{
    const ModelResource* model = getModelResource();
    if (!model)
        return;
    AABBox bounds = AABBox::getEmpty();
    const Animator::Pose* pose = m_animator ? m_animator->getPose() : nullptr;
    if (pose && m_animator->isPoseChanged())
    {
        const u32 bones = pose->getNumTransforms();
        // The array only grows to fit the pose; it is never shrunk here.
        if (m_localMatrices.count() < bones)
        {
            m_localMatrices.reserve(bones, true);
            m_localMatrices.setCount(bones);
        }
        for (u32 i = 0; i < bones; ++i)
            m_localMatrices[i] = pose->getTransforms()[i].getMatrix();
        m_firstDirtyMatrix = 0;
    }

    // The arrays were sized from the model in init; a model reloaded since may differ.
    u32 count = model->getTransformCount();
    // Looping only up to the smallest array keeps every index valid. For example, a model with 40
    // transforms but arrays of 32 entries updates only bones 0 to 31.
    for (u32 n : {m_localMatrices.count(), m_modelMatrices.count(), m_boneVisibility.count(),
                  m_effectiveVisibility.count()})
        count = n < count ? n : count;
    const TArray<i16>& parents = model->getParents();
    const TArray<bool>& boundPoints = model->getTransformInfluencers();
    const EnableManager* switches = Locator::find<EnableManager>();
    // A missing enable manager counts as culling switched on.
    const bool culling = !switches || switches->isEnabled(EnableManager::SWITCH_CULLING);
    u32 updated = 0;
    for (u32 i = m_firstDirtyMatrix; i < count; ++i)
    {
        const i32 p = i < parents.count() ? parents[i] : -1;
        bool visible = m_boneVisibility[i];
        // A parent index at or above the bone's own would read a matrix not yet rebuilt in this
        // pass, so that bone is treated as a root.
        if (p < 0 || u32(p) >= i)
            m_modelMatrices[i] = m_localMatrices[i];
        else
        {
            m_modelMatrices[i] = m_localMatrices[i] * m_modelMatrices[u32(p)];
            visible = visible && m_effectiveVisibility[u32(p)];
        }
        m_effectiveVisibility[i] = visible;
        if (m_animator)
        {
            if (!culling)
                m_effectiveVisibility[i] = true;
            else if (visible && pose && i < pose->getBoneFlags().count())
                m_effectiveVisibility[i] = pose->getBoneFlags()[i];
        }
        // Each influencer bone adds a cube of side 2 * m_boneRadius around its position.
        if (i < boundPoints.count() && boundPoints[i])
        {
            const Vector3 at = m_modelMatrices[i].getTranslation();
            const Vector3 r(m_boneRadius, m_boneRadius, m_boneRadius);
            bounds.grow(at - r);
            bounds.grow(at + r);
        }
        ++updated;
    }
    // The bounds are replaced only when some bone was rebuilt, so a pass with nothing dirty keeps
    // the previous bounds. Each skinned mesh's bounds, moved by every bone of its group, grow the
    // box; a mesh with an invalid group or empty bounds adds nothing.
    if (updated > 0)
    {
        if (SceneManager* scenes = EngineLocator::m_cachedSceneManager)
            scenes->addModelTransformUpdates(updated);
        for (const ModelResource::Mesh& mesh : model->getMeshes())
        {
            if (!mesh.isSkinned() || u32(mesh.boneGroup) >= model->getBoneGroups().count() ||
                mesh.bounds.isEmpty())
                continue;
            for (u16 bone : model->getBoneGroups()[u32(mesh.boneGroup)].transforms)
            {
                if (bone < count)
                    bounds.grow(mesh.bounds.transformed(m_modelMatrices[bone]));
            }
        }
        m_localBounds = bounds;
        // World bounds follow the current world matrix.
        m_worldBounds = m_localBounds.transformed(m_world.getMatrix());
    }
}

// Each attached node's world transform becomes its local transform times the bone's model
// transform times the instance's world, so its local transform acts as an offset from the bone.
void SGModelInstance::updateAttachments()
{
    for (u32 i = 0; i < m_attachments.count();)
    {
        const Attachment& attachment = m_attachments[i];
        bool child = false;
        for (u32 c = 0; c < getChildCount() && !child; ++c)
            child = getChild(c) == attachment.node;
        // An entry whose node is no longer a child is dropped, and the pass stops there.
        if (!child)
        {
            // The entry moved into slot i is visited in the next update.
            m_attachments.swapRemove(i);
            return;
        }
        SGTransform* node = attachment.node->castTo<SGTransform>();
        if (node && attachment.transformIndex < m_modelMatrices.count())
        {
            Transform bone;
            bone.setMatrix(m_modelMatrices[attachment.transformIndex]);
            node->setWorldTransform(node->getLocalTransform() * (bone * m_world));
        }
        ++i;
    }
}

// Setting the first dirty index to the transform count makes the next matrix pass rebuild no bone,
// unless a changed pose or init resets it to zero.
void SGModelInstance::updateOSD(const Matrix4& world, const AABBox& /*bounds*/, const Matrix4* modelMatrices,
                                Material* /*materials*/, bool* visibility)
{
    const ModelResource* model = getModelResource();
    if (!model || !model->hasSubdivisionMeshes())
        return;
    const u32 transforms = model->getTransformCount();
    // Wrappers index the matrices by bone and the flags by frame index, both below the model's
    // transform count: an instance whose arrays are shorter (a model reloaded since init) waits.
    if (m_modelMatrices.count() < transforms || m_effectiveVisibility.count() < transforms)
        return;
    m_firstDirtyMatrix = transforms;
    for (const ModelResource::Mesh& mesh : model->getMeshes())
    {
        if (!mesh.osd)
            continue;
        // Each wrapper receives the visibility array before it reports whether it is visible. Only
        // visible wrappers receive matrices and update; a null modelMatrices gives them no bone
        // data.
        mesh.osd->setVisibility(visibility);
        if (mesh.osd->isVisible())
        {
            mesh.osd->setUpdateData(modelMatrices ? modelMatrices[0].m : nullptr, world.m);
            mesh.osd->update();
        }
    }
}

// Culling is skipped without a view or a camera. The model is drawn only while the arrays cover
// its transforms and materials, but the render count and the children go on either way.
void SGModelInstance::internalRender(RenderView* view, u32 flags)
{
    const ModelResource* model = getModelResource();
    if (!model)
        return;
    if (isCulling() && view && view->getCamera() && !view->getCamera()->isVisible(m_worldBounds))
        return;
    const Matrix4 world = m_world.getMatrix();
    if (model->hasSubdivisionMeshes())
        updateOSD(world, m_localBounds, m_modelMatrices.data(), m_materials.data(),
                  m_effectiveVisibility.data());
    // A model reloaded since init may have more transforms than the instance's arrays.
    if (m_modelMatrices.count() >= model->getTransformCount() &&
        m_materials.count() >= model->getMaterials().count())
        model->draw(view, world, m_localBounds, m_modelMatrices.data(), int(m_modelMatrices.count()),
                    m_materials.data(), m_effectiveVisibility.data());
    if (SceneManager* scenes = EngineLocator::m_cachedSceneManager)
        scenes->addModelsRendered(1);
    SGTransform::internalRender(view, flags);
    if (getStateBits() & STATE_DRAW_DEBUG)
    {
        if (RenderDebug* debug = EngineLocator::m_cachedRenderDebug)
            debug->drawAABBox(m_worldBounds, Color(0xFFFFFFFFu));
    }
}

// The node's own fields are read first, then the model handle through a CheckedStream that records
// a short read. init is not run here, so the bone arrays stay as they were until init or setModel
// runs.
bool SGModelInstance::read(Stream* stream)
{
    if (!readNode(stream))
        return false;
    CheckedStream in(stream);
    // An empty or unknown model reads as an empty handle; only a cut record fails.
    m_model.read(&in);
    return !in.isShort();
}

// Writes the node's own fields, then the model handle; a short write returns false.
bool SGModelInstance::write(Stream* stream) const
{
    if (!writeNode(stream))
        return false;
    CheckedStream out(stream);
    m_model.write(&out);
    return !out.isShort();
}
} // namespace ZORBEL
