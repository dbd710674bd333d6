#pragma once

#include "core/Types.h"
#include "engine/resources/ModelResource.h"

namespace ZORBEL
{
class RenderDispatcher;

// Records models' draw batches into a render dispatcher: per mesh reference and primitive, the
// material, the blend palette of skinned meshes, the transforms, the vertex data, the shader and
// the draw, under the material's sort key. The render manager owns one and registers it with the
// model resource while it has a dispatcher.
//
// It also keeps the count of models drawn in the current scene render, which the scene resets at
// the start of every render (ModelResource::s_maxRenderModels limits it).
class ModelRenderer : public IModelRenderer
{
public:
    explicit ModelRenderer(RenderDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    ~ModelRenderer() override = default;

    void drawModel(const ModelResource& model, RenderView* view, const Matrix4& world, const AABBox& bounds,
                   const Matrix4* transformMatrices, int transformCount, Material* materials,
                   bool* visibility) override;

    void resetModelCount() { m_modelCount = 0; }
    u32 getModelCount() const { return m_modelCount; }

private:
    void drawMesh(const ModelResource& model, const ModelResource::Mesh& mesh, RenderView* view,
                  const Matrix4& world, const Matrix4& worldView, const AABBox& bounds,
                  const Matrix4* transformMatrices, Material* materials, bool* visibility, bool culling);

    // One batch for a whole subdivision mesh: begin, per visible material its material,
    // transforms, shader and draw, then end.
    void drawOSDMesh(const ModelResource::Mesh& mesh, RenderView* view, const Matrix4& world,
                     const Matrix4& worldView, const AABBox& bounds, Material* materials, bool* visibility,
                     bool culling);

    RenderDispatcher* m_dispatcher; // the render manager's, not owned
    u32 m_modelCount = 0;
};
} // namespace ZORBEL
