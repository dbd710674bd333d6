#pragma once

#include "core/TArray.h"
#include "engine/resources/ResourceHandle.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGTransform.h"
#include "math/Matrix4.h"

namespace ZORBEL
{
class ModelResource;
class SGAnimator;
class Stream;
class Uri;

// The node that shows one model resource: its own copies of the model's materials, a hierarchy
// of transform matrices posed by an animator component, per-transform visibility, and nodes
// attached to named transforms (bones).
class SGModelInstance : public SGTransform
{
    ZORBEL_RTTI(SGModelInstance, SGTransform)

public:
    static constexpr u32 INVALID_INDEX = 0xFFFFFFFFu;
    static constexpr f32 DEFAULT_BONE_RADIUS = 0.15f;

    struct Attachment
    {
        SGNode* node = nullptr; // a child of this instance
        u16 transformIndex = 0;
    };

    SGModelInstance() = default;

    // Makes the model resource of the URI and sets the instance up from it (init). False when
    // the model cannot be had; the instance then has no animator or matrices.
    bool setModel(const Uri& uri);
    const ResourceHandle& getModel() const { return m_model; }
    // The loaded model, or null.
    ModelResource* getModelResource() const;

    // Copies the model's matrices and materials, makes a new animator over its skeleton and
    // computes the model matrices. False when the model is not available.
    bool init();

    u32 findTransformIndexByName(const char* name) const;
    u32 findTransformIndexByLeafName(const char* name) const;
    // 0 (not INVALID_INDEX) when the model is not available: check against getMaterialCount.
    u32 findMaterialIndexByName(const char* name) const;

    // Makes node a child that follows the named transform; nothing for an unknown name.
    void addAttachment(const char* transformName, SGNode* node);
    // Detaches and returns the node attached to the named transform; null when none is.
    SGNode* removeAttachment(const char* transformName);
    u32 getAttachmentCount() const { return m_attachments.count(); }

    void setBoneVisible(u32 transform, bool visible);
    bool isBoneVisible(u32 transform) const;
    bool isBoneEffectivelyVisible(u32 transform) const;
    void setBoneRadius(f32 radius) { m_boneRadius = radius; }
    f32 getBoneRadius() const { return m_boneRadius; }

    SGAnimator* getAnimator() const { return m_animator; }
    u32 getMaterialCount() const { return m_materials.count(); }
    Material* getMaterial(u32 i) { return i < m_materials.count() ? &m_materials[i] : nullptr; }
    u32 getTransformCount() const { return m_modelMatrices.count(); }
    const Matrix4* getModelMatrices() const { return m_modelMatrices.data(); }
    const Matrix4* getLocalMatrices() const { return m_localMatrices.data(); }
    // A transform's matrices as scale, rotation and position: its local matrix, its model matrix,
    // and the model matrix placed by this instance's world transform. The identity for an index
    // the instance has no matrix for.
    Transform getBoneLocal(u32 transform) const;
    Transform getBoneModel(u32 transform) const;
    Transform getBoneWorld(u32 transform) const;
    // Replaces a transform's local matrix; the model matrices from it on are recomputed at the
    // next update. Nothing for an index out of range.
    void setLocalMatrix(u32 transform, const Matrix4& matrix);
    // The model matrices from this transform on are recomputed at the next update.
    void invalidateFrom(u32 transform)
    {
        m_firstDirtyMatrix = transform < m_firstDirtyMatrix ? transform : m_firstDirtyMatrix;
    }

    // Recomputes the model matrices from the first dirty one (all of them after a pose change),
    // the effective visibility and the bounds.
    void updateModelMatrices();
    // Hands the subdivision meshes the instance's visibility and, when one is visible, its matrices,
    // and skins and refines it. From then on matrices are recomputed only when the pose changes.
    void updateOSD(const Matrix4& world, const AABBox& bounds, const Matrix4* modelMatrices,
                   Material* materials, bool* visibility);

    // Stream form: the node part (no transforms), then the model's handle.
    bool read(Stream* stream) override;
    bool write(Stream* stream) const override;

protected:
    void internalUpdate(u32 flags) override;
    void internalRender(RenderView* view, u32 flags) override;

private:
    void updateAttachments();

    ResourceHandle m_model;
    TArray<Matrix4> m_localMatrices;
    TArray<Matrix4> m_modelMatrices;
    TArray<bool> m_boneVisibility;
    TArray<bool> m_effectiveVisibility;
    TArray<Attachment> m_attachments;
    SGAnimator* m_animator = nullptr; // owned by the component list
    TArray<Material> m_materials;
    u32 m_firstDirtyMatrix = 0;
    f32 m_boneRadius = DEFAULT_BONE_RADIUS;
};
} // namespace ZORBEL
