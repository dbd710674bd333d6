#pragma once

#include "core/NonCopyable.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "graphics/osd/OsdKernels.h"
#include "graphics/osd/OsdTables.h"
#include "math/Matrix4.h"

#include <memory>

namespace ZORBEL
{
// The static skinning palette holds this many matrices; a bone map may not be longer.
constexpr u32 OSDW_MAX_TRANSFORMS = 1024;

// The arrays of a model mesh a subdivision mesh is skinned from. Not owned: the model mesh keeps
// them for as long as the wrapper lives.
struct OsdMeshSource
{
    const float* weights = nullptr;     // 4 per vertex
    const float* indices = nullptr;     // 4 per vertex, positions in the bone map
    const float* positions = nullptr;   // 3 per vertex
    const float* normals = nullptr;     // 3 per vertex, or null
    const float* texcoords = nullptr;   // 2 per vertex, or null
    const float* inverseBind = nullptr; // 16 per bone-map entry
    int inverseBindCount = 0;
    const u16* boneMap = nullptr; // model transform per palette entry
    int boneMapCount = 0;
    int vertexCount = 0;
    // The model's transform count: bone map entries and partition frame indices name transforms.
    int transformCount = 0;
};

// One material's share of the finest triangles.
struct MaterialAttribute
{
    enum EVisibility : i32
    {
        VISIBILITY_ALL = 0,
        VISIBILITY_NONE = 1,
        VISIBILITY_SOME = 2,
    };
    struct Partition
    {
        u32 number = 0;
        u32 firstTriangle = 0;
        u32 triangleCount = 0;
        i32 frameIndex = -1;
    };

    i32 materialIndex = -1; // -1 while no partition uses it
    u32 firstTriangle = 0;
    u32 triangleCount = 0;
    i32 positionLocation = -1;
    i32 normalLocation = -1;
    i32 texcoordLocation = -1;
    i32 visibility = VISIBILITY_NONE;
    TArray<Partition> partitions;

    // Looks the attributes up in the current program the first time, then enables and points them
    // into the bound array buffer (stride in floats).
    void setVertexAttributes(i32 stride);
    void unsetVertexAttributes() const;
};

// The device's view of one subdivision mesh.
class OSDMeshInterface : NonCopyable
{
public:
    virtual ~OSDMeshInterface() = default;
    virtual const TArray<i32>& getPartitionTable() const = 0;
    virtual void beginDraw() = 0;
    virtual void setVisibility(const bool* visible) = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMaterialVisible(int material) const = 0;
    virtual void draw(int material, const bool* visible) = 0;
    virtual void endDraw() = 0;
    virtual void update(const float (*bones)[16], const float (*model)[16]) = 0;
    virtual bool setupFromMesh(const OsdMeshSource& source) = 0;

    // A uniform mesh for type 0 (the blob already read and checked); null for any other type.
    static std::unique_ptr<OSDMeshInterface> create(osdSubdivisionType_e type, OsdBlob&& blob);

    TArray<MaterialAttribute>& getMaterials() { return m_materials; }
    const TArray<MaterialAttribute>& getMaterials() const { return m_materials; }

protected:
    TArray<MaterialAttribute> m_materials;
};

// A uniformly refined mesh: skinned control vertices refined on the processor into the finest
// level, whose vertices and triangles are drawn from GL buffers of its own.
class Uniform final : public OSDMeshInterface
{
public:
    explicit Uniform(OsdBlob&& blob);
    ~Uniform() override;

    const TArray<i32>& getPartitionTable() const override { return m_blob.partitions; }
    void beginDraw() override;
    void setVisibility(const bool* visible) override;
    bool isVisible() const override { return m_ready && m_visible; }
    bool isMaterialVisible(int material) const override;
    void draw(int material, const bool* visible) override;
    void endDraw() override {}
    void update(const float (*bones)[16], const float (*model)[16]) override;
    bool setupFromMesh(const OsdMeshSource& source) override;

    // Skinning, refinement and the seam copy, timed apart by the benchmark.
    void skin(const float (*bones)[16], const float (*model)[16]);
    void refine();
    void copySeams();

    bool isReady() const { return m_ready; }
    bool isDrawable() const { return m_blob.mesh != nullptr; }
    const float* vertices() const { return m_vertices.data(); }
    u32 vertexCount() const { return m_blob.vertexCount(); }
    const OsdBlob& blob() const { return m_blob; }
    u32 getHeaderWord() const { return m_blob.header.m_word20; }
    // The GL buffers, 0 until a context was current at construction or the first draw.
    u32 getVertexBuffer() const { return m_vertexBuffer; }
    u32 getElementBuffer() const { return m_elementBuffer; }
    static const Matrix4* getPalette();

private:
    void createDeviceObjects();

    OsdBlob m_blob;
    OsdMeshSource m_source;
    TArray<float> m_vertices; // 8 floats per vertex
    std::unique_ptr<OsdCpuComputeContext> m_context;
    u32 m_vertexBuffer = 0;
    u32 m_elementBuffer = 0;
    bool m_dirty = true;
    bool m_visible = true;
    bool m_ready = false; // set up from a mesh that passed its checks
};

// The engine's handle on one subdivision mesh: reads the blob, takes the model mesh's arrays once,
// and each frame skins, refines and draws it.
class OSDWrapper : NonCopyable
{
public:
    // Reads the blob when size >= 1; a refused blob leaves no mesh (getError says why).
    OSDWrapper(const unsigned char* data, int size);
    ~OSDWrapper();

    static void initialize();
    static void shutdown();
    static bool isInitialized();

    bool deserialize(const unsigned char* data, int size);
    // False (nothing drawn or refined afterwards) when the arrays do not fit the blob.
    bool setupFromMesh(const OsdMeshSource& source);
    void setUpdateData(const float* bones, const float* model);
    void update();
    void setVisibility(const bool* visible);
    bool isVisible() const;
    bool isMaterialVisible(int material) const;
    void beginDraw();
    void draw(int material, const bool* visible);
    void endDraw();
    static void processBatches() {}
    void destroy() { m_mesh.reset(); }

    bool hasMesh() const { return m_mesh != nullptr; }
    OSDMeshInterface* getMesh() const { return m_mesh.get(); }
    const char* getError() const { return m_error; }

private:
    bool createStructure(OsdBlob&& blob);
    bool usable() const;

    const float* m_bones = nullptr; // not owned: the model instance's matrices
    Matrix4 m_model;
    std::unique_ptr<OSDMeshInterface> m_mesh;
    const char* m_error = nullptr;
};
} // namespace ZORBEL
