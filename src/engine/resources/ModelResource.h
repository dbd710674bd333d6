#pragma once

#include "core/RTTI.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "engine/resources/Material.h"
#include "engine/resources/Resource.h"
#include "graphics/VertexData.h"
#include "math/AABBox.h"
#include "math/Matrix4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <memory>
#include <vector>

namespace ZORBEL
{
class ModelResource;
class OSDWrapper;
class RenderView;
class Stream;
class Uri;

// Records a model's draw batches for a view. Drawing lives above the resources, so the render
// layer implements it and registers one with ModelResource::setRenderer.
class IModelRenderer
{
public:
    virtual ~IModelRenderer() = default;
    virtual void drawModel(const ModelResource& model, RenderView* view, const Matrix4& world,
                           const AABBox& bounds, const Matrix4* transformMatrices, int transformCount,
                           Material* materials, bool* visibility) = 0;
};

// One model file: materials, a hierarchy of named transforms with their initial pose, meshes
// with per-vertex attribute arrays, index lists and draw ranges, and the bone groups skinned
// meshes are drawn with. The engine writes the format as well as reads it (tools and tests make
// their models through write or save).
//
// Reading checks every count, index and range against the data it refers to, so a damaged file
// fails to load instead of being drawn out of bounds. Meshes that carry a subdivision table keep
// its bytes and their arrays untouched (they save back as they came) and are skinned, refined and
// drawn through a subdivision wrapper; a table the wrapper refuses leaves that mesh undrawn.
class ModelResource : public Resource
{
    ZORBEL_RTTI(ModelResource, Resource)

public:
    static constexpr u32 FILE_VERSION = 0x20010;
    // The blend palette of one draw: a bone group may name at most this many transforms.
    static constexpr u32 MAX_BONES_PER_GROUP = 51;
    static constexpr u32 MAX_U16_COUNT = 0xFFFF;

    // File form and draw range: 12 bytes.
    struct Primitive
    {
        u16 materialIndex = 0;
        u16 type = 0; // EPrimitiveType
        u32 firstIndex = 0;
        u32 indexCount = 0;
    };

    struct BoneGroup
    {
        TArray<u16> transforms;
    };

    struct Mesh
    {
        // The transforms the mesh is drawn at, once per entry; below 0 the model matrix alone.
        TArray<i16> transformRefs;
        TArray<Vector3> positions;
        TArray<Vector3> normals;
        TArray<Vector3> tangents;
        TArray<Vector2> texcoords[4];
        TArray<Vector4> colors;
        TArray<Vector4> blendWeights;
        // Positions in the bone group's list, as floats.
        TArray<Vector4> blendIndices;
        i16 boneGroup = -1;           // -1: not skinned
        i32 renderGroup = -1;         // negative: the material's own group
        TArray<Matrix4> bindMatrices; // empty or one per bone-group entry
        TArray<Primitive> primitives;
        AABBox bounds = AABBox::getEmpty();
        TArray<u16> indices;
        // The serialised subdivision table; empty for an ordinary mesh.
        TArray<u8> subdivision;
        VertexData vertexData;
        bool hasDeviceData = false;
        // The subdivision wrapper while the model is loaded; owned by the model, null when the
        // table was refused or the mesh does not fit it.
        OSDWrapper* osd = nullptr;

        bool isSkinned() const { return boneGroup >= 0; }
        bool hasSubdivision() const { return !subdivision.isEmpty(); }
        // Frees the processor-side vertex arrays and indices once they live on the device.
        void clear();
        // The raw bytes and element count of attribute a (VA_POSITION ... VA_BLEND_INDICES).
        const void* attributeData(u32 a) const;
        u32 attributeCount(u32 a) const;
        void clearAttribute(u32 a);
    };

    ModelResource();
    ~ModelResource() override;

    // Reads the file whole, then parses, prefetches the materials' resources in the group,
    // computes influencers and bounds and moves the vertex data to the device.
    bool onLoad(const char* path, u32 group) override;
    void onUnload() override;
    // Writes the file to the URI's resolved path. False when it cannot be opened or any write
    // fails or the model holds something the format cannot (see write).
    virtual bool save(const Uri& uri);
    // Frees every array of the model and its meshes.
    virtual void destroy();

    // The file format. read replaces the model's contents and is false (the model left empty)
    // for a stream that ends early or holds counts, indices or ranges that do not fit the data.
    bool read(Stream* stream);
    // False when a count does not fit its field, a vertex attribute's length differs from the
    // position count, the name lists do not match the transforms, or a write comes up short.
    bool write(Stream* stream) const;

    void prefetchMaterials(u32 group);
    void computeTransformInfluencers();
    void computeModelBounds();
    // Builds the subdivision wrappers, uploads ordinary meshes and frees their processor-side
    // arrays.
    bool onLoadDevice();
    // One wrapper per mesh with a subdivision table, set up from the mesh's arrays; a refused
    // table or mesh is logged once (model and mesh named) and leaves that mesh without one.
    void constructOSD();
    void onUnloadDevice();

    // First transform of that name, -1 when none.
    i16 findTransformIndexByName(const char* name) const;
    // First material whose name hash matches, -1 when none.
    i32 findMaterialIndexByName(const char* name) const;

    // Records the draw batches of every mesh through the registered renderer (nothing without
    // one). transformMatrices are the instance's model-space matrices, materials its copies of the
    // model's materials and visibility one flag per transform (null: all visible).
    void draw(RenderView* view, const Matrix4& world, const AABBox& bounds, const Matrix4* transformMatrices,
              int transformCount, Material* materials, bool* visibility) const;
    // The renderer draw hands the model to; null clears it. Not owned.
    static void setRenderer(IModelRenderer* renderer) { s_renderer = renderer; }
    static IModelRenderer* getRenderer() { return s_renderer; }

    // Models drawn per scene render at most (0: no limit); the renderer counts them.
    static u32 s_maxRenderModels;

    TArray<Material>& getMaterials() { return m_materials; }
    const TArray<Material>& getMaterials() const { return m_materials; }
    TArray<Matrix4>& getTransforms() { return m_transforms; }
    const TArray<Matrix4>& getTransforms() const { return m_transforms; }
    TArray<String>& getTransformNames() { return m_transformNames; }
    const TArray<String>& getTransformNames() const { return m_transformNames; }
    // Kept with the file and written back; nothing else reads them.
    TArray<String>& getSecondNames() { return m_secondNames; }
    TArray<Matrix4>& getSecondMatrices() { return m_secondMatrices; }
    TArray<i16>& getParents() { return m_parents; }
    const TArray<i16>& getParents() const { return m_parents; }
    TArray<BoneGroup>& getBoneGroups() { return m_boneGroups; }
    const TArray<BoneGroup>& getBoneGroups() const { return m_boneGroups; }
    TArray<Mesh>& getMeshes() { return m_meshes; }
    const TArray<Mesh>& getMeshes() const { return m_meshes; }
    const TArray<bool>& getTransformInfluencers() const { return m_transformInfluencers; }
    u32 getTransformCount() const { return m_transforms.count(); }
    const AABBox& getModelBounds() const { return m_modelBounds; }
    bool hasSubdivisionMeshes() const;

private:
    bool readMesh(Stream* stream, Mesh& mesh);
    bool writeMesh(Stream* stream, const Mesh& mesh) const;
    // The checks of read that need the whole file (bone groups come after the meshes).
    bool validate() const;

    static IModelRenderer* s_renderer;

    TArray<Material> m_materials;
    TArray<Matrix4> m_transforms;
    TArray<String> m_transformNames;
    TArray<String> m_secondNames;
    TArray<Matrix4> m_secondMatrices;
    TArray<i16> m_parents;
    TArray<BoneGroup> m_boneGroups;
    TArray<Mesh> m_meshes;
    AABBox m_modelBounds{Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};
    TArray<bool> m_transformInfluencers;
    // The path the model was loaded from, for log lines.
    String m_name;
    std::vector<std::unique_ptr<OSDWrapper>> m_osdWrappers;
};

static_assert(sizeof(ModelResource::Primitive) == 12);
} // namespace ZORBEL
