#pragma once

#include "core/Types.h"
#include "graphics/osd/OsdTables.h"

namespace ZORBEL
{
// The layout of one vertex: the engine's are 8 floats (position, normal, texture coordinates)
// with no varying data.
struct OsdVertexDescriptor
{
    i32 numVertexElements = 0;
    i32 numVaryingElements = 0;

    // Floats a kernel clears and accumulates: with the engine's layout only position and normal,
    // so texture coordinates already in a slot survive refinement.
    i32 refinedElements() const
    {
        return numVertexElements == 8 && numVaryingElements == 0 ? 6 : numVertexElements;
    }
    void Clear(float* vertex, float* varying, i32 index) const;
    void AddWithWeight(float* vertex, i32 dst, i32 src, float weight) const;
    void AddVaryingWithWeight(float* varying, i32 dst, i32 src, float weight) const;
};

enum EOsdErrorType : u32
{
    OSD_ERROR_TABLE_ID = 1,
};

// Table lookup errors go here; the engine's callback ignores them.
using OsdErrorCallback = void (*)(EOsdErrorType type);
void OsdSetErrorCallback(OsdErrorCallback callback);

// One mesh's refinement state: its tables and the arrays being refined.
class OsdCpuComputeContext
{
public:
    explicit OsdCpuComputeContext(const FarMesh* mesh) : m_mesh(mesh) {}

    // Sets the arrays kernels read and write; the descriptor is made at the first bind.
    void Bind(float* vertices, i32 vertexElements, float* varying, i32 varyingElements);
    void Unbind();

    const FarMesh* GetMesh() const { return m_mesh; }
    // The entries of table id (0..6) at level; null (and the error callback) for an unknown id.
    const void* GetTable(u32 id, i32 level, u32* count = nullptr) const;
    float* GetCurrentVertexBuffer() const { return m_vertices; }
    float* GetCurrentVaryingBuffer() const { return m_varying; }
    const OsdVertexDescriptor& GetVertexDescriptor() const { return m_descriptor; }

private:
    const FarMesh* m_mesh = nullptr; // not owned
    float* m_vertices = nullptr;
    float* m_varying = nullptr;
    OsdVertexDescriptor m_descriptor;
    bool m_hasDescriptor = false;
};

// The refinement kernels. Stateless; one shared instance. Every record range and vertex index is
// trusted here: readOsdBlob checked them when the blob was read.
class OsdCpuKernelDispatcher
{
public:
    static OsdCpuKernelDispatcher& GetInstance();

    // Levels 1 .. maxLevel (all when negative or too large), each followed by its vertex edits.
    void Refine(const FarMesh* mesh, i32 maxLevel, OsdCpuComputeContext* context);

    void ApplyBilinearFaceVerticesKernel(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                         OsdCpuComputeContext* context) const;
    void ApplyBilinearEdgeVerticesKernel(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                         OsdCpuComputeContext* context) const;
    void ApplyBilinearVertexVerticesKernel(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                           OsdCpuComputeContext* context) const;
    void ApplyCatmarkFaceVerticesKernel(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                        OsdCpuComputeContext* context) const;
    void ApplyCatmarkEdgeVerticesKernel(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                        OsdCpuComputeContext* context) const;
    void ApplyCatmarkVertexVerticesKernelB(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                           OsdCpuComputeContext* context) const;
    void ApplyCatmarkVertexVerticesKernelA(const FarMesh* mesh, i32 offset, bool pass, i32 level, i32 start,
                                           i32 end, OsdCpuComputeContext* context) const;
    void ApplyLoopEdgeVerticesKernel(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                     OsdCpuComputeContext* context) const;
    void ApplyLoopVertexVerticesKernelB(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                                        OsdCpuComputeContext* context) const;
    void ApplyLoopVertexVerticesKernelA(const FarMesh* mesh, i32 offset, bool pass, i32 level, i32 start,
                                        i32 end, OsdCpuComputeContext* context) const;
    void ApplyVertexEdits(const FarMesh* mesh, i32 offset, i32 level, OsdCpuComputeContext* context) const;
};

// Where the kernel A output of a level starts, after the B records (with their multiplicity on the
// last level). Shared with the reader's checks.
i64 osdKernelAStart(const FarCatmarkSubdivisionTables& tables, i32 level, i64 offsetAfterEdges);
// The number of edge vertices a level reserves.
i64 osdEdgeOutputCount(const FarCatmarkSubdivisionTables& tables, i32 level);
} // namespace ZORBEL
