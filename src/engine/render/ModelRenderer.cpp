/*
 * Records a model's meshes into the render dispatcher as sorted command buffers, one buffer per
 * drawn primitive of an ordinary mesh and one per subdivision mesh. drawModel checks the
 * per-render model limit, the view, the camera and the materials, reads the mesh and culling
 * switches, and sends each mesh to drawMesh or drawOSDMesh. Both paths work out the same things
 * for a batch: world and world-view matrices, the inverse-transpose normal matrix, a depth from 0
 * to 1 for sorting, and the material, which the view's override replaces when set. m_modelCount
 * increases once per accepted model and only resetModelCount sets it back to zero.
 */
#include "engine/render/ModelRenderer.h"

#include "core/Locator.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderView.h"
#include "engine/resources/Material.h"
#include "graphics/Camera.h"
#include "graphics/EnableManager.h"
#include "graphics/ShaderCombination.h"
#include "graphics/osd/OSDWrapper.h"

namespace ZORBEL
{
void ModelRenderer::drawModel(const ModelResource& model, RenderView* view, const Matrix4& world,
                              const AABBox& bounds, const Matrix4* transformMatrices, int /*transformCount*/,
                              Material* materials, bool* visibility)
{
    // Unsigned: a limit of 0 wraps round and never stops a model.
    if (ModelResource::s_maxRenderModels - 1 < m_modelCount)
        return;
    if (!view || !view->getCamera() || !materials)
        return;
    const EnableManager* switches = Locator::find<EnableManager>();
    // Without an EnableManager both meshes and culling count as on.
    const bool meshesOn = !switches || switches->isEnabled(EnableManager::SWITCH_MESHES);
    const bool culling = !switches || switches->isEnabled(EnableManager::SWITCH_CULLING);
    // World is applied first and then the camera's view; every later product keeps this
    // left-to-right order.
    const Matrix4 worldView = world * view->getCamera()->getViewMatrix();
    for (const ModelResource::Mesh& mesh : model.getMeshes())
    {
        // Subdivision meshes are drawn only through their OSD wrapper; the continue keeps them out
        // of drawMesh even when no wrapper is drawn.
        if (mesh.hasSubdivision())
        {
            // A refused table or mesh has no wrapper and is not drawn (the model logged it).
            if (meshesOn && mesh.osd && mesh.osd->isVisible())
                drawOSDMesh(mesh, view, world, worldView, bounds, materials, visibility, culling);
            continue;
        }
        if (meshesOn)
            drawMesh(model, mesh, view, world, worldView, bounds, transformMatrices, materials, visibility,
                     culling);
    }
    // The model counts towards the limit even when none of its meshes recorded anything.
    ++m_modelCount;
}

void ModelRenderer::drawMesh(const ModelResource& model, const ModelResource::Mesh& mesh, RenderView* view,
                             const Matrix4& world, const Matrix4& worldView, const AABBox& bounds,
                             const Matrix4* transformMatrices, Material* materials, bool* visibility,
                             bool culling)
{
    // A mesh without references or device data records nothing, and neither does a renderer
    // without a dispatcher.
    if (mesh.transformRefs.isEmpty() || !mesh.hasDeviceData || !m_dispatcher)
        return;
    const TArray<ModelResource::BoneGroup>& boneGroups = model.getBoneGroups();
    const Camera* camera = view->getCamera();
    // With no visibility array, or with culling off, the per-reference visibility flags are
    // ignored.
    const bool allVisible = !visibility || !culling;
    const bool skinned = mesh.isSkinned();
    // A skinned mesh is posed by its palette, which needs the instance's matrices.
    if (skinned && (!transformMatrices || u32(mesh.boneGroup) >= boneGroups.count()))
        return;
    Material* override = view->getMaterialOverride();

    // Each reference draws the mesh once more; a negative reference uses the model's world matrix
    // alone and skips the visibility test.
    for (i16 r : mesh.transformRefs)
    {
        Matrix4 meshWorld = world;
        Matrix4 meshWorldView = worldView;
        if (transformMatrices && !skinned && r >= 0)
        {
            // The node's matrix goes before world, so the node is placed in model space and then
            // the model is placed in the world. Skinned meshes keep the plain world because their
            // palette already poses them.
            meshWorld = transformMatrices[r] * world;
            meshWorldView = transformMatrices[r] * worldView;
        }
        if (!allVisible && r >= 0 && !visibility[r])
            continue;
        // A skinned mesh is tested with the bounds given for the whole instance rather than its
        // own bind-pose bounds, and it is never frustum-culled.
        const AABBox worldBounds = (skinned ? bounds : mesh.bounds).transformed(meshWorld);
        if (culling && !skinned && !camera->isVisible(worldBounds))
            continue;
        // Bounds whose minimum is still the invalid marker stand for an empty box, so nothing is
        // drawn.
        if (worldBounds.min == AABBox::getMinInvalid())
            continue;

        const Matrix4 worldViewProj = meshWorldView * camera->getProjMatrix();
        Matrix4 normal;
        // The inverse-transpose of world-view keeps normals perpendicular under non-uniform scale.
        meshWorldView.getInverse(normal);
        normal.transpose();
        f32 depth = 0.0f;
        if (camera->getZFar() > 0.0f)
        {
            // Depth is the view-space distance of the bounds' centre divided by the far plane,
            // clamped to 0..1. For example, 50 units away with zFar 1000 gives 0.05, and 1500
            // units away gives 1.
            depth =
                camera->getViewMatrix().applyTransform(worldBounds.getCenter()).length() / camera->getZFar();
            depth = depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth);
        }

        for (const ModelResource::Primitive& primitive : mesh.primitives)
        {
            Material* material = override ? override : &materials[primitive.materialIndex];
            // A material is drawn only in views that share at least one view flag bit with it, and
            // only when it has an effect and a technique.
            if ((view->getFlags() & material->getViewFlags()) == 0 || !material->getShaderFx() ||
                material->getTechniqueIndex() == -1)
                continue;
            RenderDispatcher::CommandBuffer commands = m_dispatcher->beginCommands();
            u32 shaderFlags = material->getShaderFlags();
            if (SetMaterialState* set = commands.add<SetMaterialState>())
                set->material = material;
            if (skinned)
            {
                const TArray<u16>& bones = boneGroups[u32(mesh.boneGroup)].transforms;
                if (SetBlendPaletteState* palette = commands.add<SetBlendPaletteState>())
                {
                    palette->material = material;
                    // The palette holds at most MAX_BONES matrices; bones beyond that are dropped.
                    const u32 count = bones.count() < SetBlendPaletteState::MAX_BONES
                                          ? bones.count()
                                          : SetBlendPaletteState::MAX_BONES;
                    // Bind matrices are used only when the mesh has exactly one per bone in its
                    // group; otherwise the instance matrices are used as they are.
                    const bool bind = mesh.bindMatrices.count() == bones.count();
                    for (u32 k = 0; k < count; ++k)
                        palette->palette[k] = bind ? mesh.bindMatrices[k] * transformMatrices[bones[k]]
                                                   : transformMatrices[bones[k]];
                    palette->count = count;
                }
                // Both the skinning and OSD bits are cleared before skinning is added, so the +
                // behaves as a bitwise OR, and a material that already had either bit ends with
                // skinning only.
                shaderFlags = (shaderFlags & ~u32(SCF_SKINNING | SCF_OSD)) + SCF_SKINNING;
            }
            if (SetTransformsState* transforms = commands.add<SetTransformsState>())
            {
                transforms->material = material;
                transforms->world = meshWorld;
                transforms->view = camera->getViewMatrix();
                transforms->projection = camera->getProjMatrix();
                transforms->worldView = meshWorldView;
                transforms->worldViewProjection = worldViewProj;
                transforms->normal = normal;
            }
            if (SetVertexDataState* vertices = commands.add<SetVertexDataState>())
            {
                vertices->material = material;
                vertices->vertexData = &mesh.vertexData;
            }
            if (SetShaderState* shader = commands.add<SetShaderState>())
            {
                shader->material = material;
                shader->view = view;
                shader->flags = shaderFlags;
            }
            if (DrawPrimitiveState* drawCall = commands.add<DrawPrimitiveState>())
            {
                drawCall->type = primitive.type;
                drawCall->indices = mesh.vertexData.getIndexBuffer();
                drawCall->start = primitive.firstIndex;
                drawCall->count = primitive.indexCount;
            }
            // A mesh with a render group of zero or more sorts within that group; a negative group
            // uses the key from material and depth alone.
            const u64 key = mesh.renderGroup >= 0
                                ? RenderDispatcher::makeSortKey(u32(mesh.renderGroup), material, depth)
                                : RenderDispatcher::makeSortKey(material, depth);
            m_dispatcher->submit(key, commands);
        }
    }
}

void ModelRenderer::drawOSDMesh(const ModelResource::Mesh& mesh, RenderView* view, const Matrix4& world,
                                const Matrix4& worldView, const AABBox& bounds, Material* materials,
                                bool* visibility, bool culling)
{
    if (!m_dispatcher)
        return;
    const Camera* camera = view->getCamera();
    // The box is transformed by the model's world only, because an OSD mesh has no per-reference
    // transforms.
    const AABBox worldBounds = (mesh.isSkinned() ? bounds : mesh.bounds).transformed(world);
    if (culling && worldBounds.min == AABBox::getMinInvalid())
        return;
    const Matrix4 worldViewProj = worldView * camera->getProjMatrix();
    Matrix4 normal;
    worldView.getInverse(normal);
    normal.transpose();
    f32 depth = 0.0f;
    if (camera->getZFar() > 0.0f)
    {
        // The depth is worked out the same way as in drawMesh: centre distance over zFar, clamped
        // to 0..1.
        depth = camera->getViewMatrix().applyTransform(worldBounds.getCenter()).length() / camera->getZFar();
        depth = depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth);
    }

    OSDWrapper* wrapper = mesh.osd;
    Material* override = view->getMaterialOverride();
    // Returns the material a primitive would draw with, or null when the wrapper hides its
    // material index or the material fails the view-flag, effect or technique tests.
    auto drawn = [&](const ModelResource::Primitive& primitive) -> Material*
    {
        if (!wrapper->isMaterialVisible(primitive.materialIndex))
            return nullptr;
        Material* material = override ? override : &materials[primitive.materialIndex];
        if ((view->getFlags() & material->getViewFlags()) == 0 || !material->getShaderFx() ||
            material->getTechniqueIndex() == -1)
            return nullptr;
        return material;
    };
    // The sort key needs a material with an effect: a mesh that would draw no material records
    // nothing.
    Material* keyMaterial = nullptr;
    for (const ModelResource::Primitive& primitive : mesh.primitives)
        keyMaterial = drawn(primitive) ? drawn(primitive) : keyMaterial;
    if (!keyMaterial)
        return;

    // The whole mesh becomes one buffer, with the wrapper's begin and end states around the
    // per-material states.
    RenderDispatcher::CommandBuffer commands = m_dispatcher->beginCommands();
    if (OSDDrawBeginState* begin = commands.add<OSDDrawBeginState>())
        begin->wrapper = wrapper;
    for (const ModelResource::Primitive& primitive : mesh.primitives)
    {
        Material* material = drawn(primitive);
        if (!material)
            continue;
        if (SetMaterialState* set = commands.add<SetMaterialState>())
            set->material = material;
        if (SetTransformsState* transforms = commands.add<SetTransformsState>())
        {
            transforms->material = material;
            transforms->world = world;
            transforms->view = camera->getViewMatrix();
            transforms->projection = camera->getProjMatrix();
            transforms->worldView = worldView;
            transforms->worldViewProjection = worldViewProj;
            transforms->normal = normal;
        }
        if (SetShaderState* shader = commands.add<SetShaderState>())
        {
            shader->material = material;
            shader->view = view;
            // The skinning and OSD bits are cleared and OSD is added, so an OSD mesh always draws
            // with the OSD shader variant and never the skinned one.
            shader->flags = (material->getShaderFlags() & ~u32(SCF_SKINNING | SCF_OSD)) + SCF_OSD;
        }
        if (OSDDrawMaterialState* draw = commands.add<OSDDrawMaterialState>())
        {
            draw->wrapper = wrapper;
            draw->material = primitive.materialIndex;
            // The instance's visibility array goes to the wrapper as it is, including when culling
            // is off.
            draw->visibility = visibility;
        }
    }
    if (OSDDrawEndState* end = commands.add<OSDDrawEndState>())
        end->wrapper = wrapper;
    const u64 key = mesh.renderGroup >= 0
                        ? RenderDispatcher::makeSortKey(u32(mesh.renderGroup), keyMaterial, depth)
                        : RenderDispatcher::makeSortKey(keyMaterial, depth);
    m_dispatcher->submit(key, commands);
}
} // namespace ZORBEL
