// The subdivision blob reader over untrusted bytes: whatever it accepts is then set up from a
// control mesh of its own size, skinned by two bones, refined and seam-copied on the processor
// (no GL), which must stay inside the mesh's arrays; whatever it refuses builds no mesh.

#include "FuzzSupport.h"

#include "graphics/osd/OSDWrapper.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    OSDWrapper wrapper(data, int(size));
    if (!wrapper.hasMesh())
    {
        FUZZ_CHECK(size == 0 || wrapper.getError() != nullptr);
        return 0;
    }
    Uniform* mesh = static_cast<Uniform*>(wrapper.getMesh());
    const OsdBlob& blob = mesh->blob();
    const int vertices = int(blob.controlVertexCount());
    std::vector<float> weights(size_t(vertices) * 4, 0.0f);
    std::vector<float> indices(size_t(vertices) * 4, 0.0f);
    std::vector<float> positions(size_t(vertices) * 3, 0.0f);
    std::vector<float> normals(size_t(vertices) * 3, 0.0f);
    for (int v = 0; v < vertices; ++v)
    {
        weights[size_t(v) * 4] = 0.75f;
        weights[size_t(v) * 4 + 1] = 0.25f;
        indices[size_t(v) * 4 + 1] = 1.0f;
        positions[size_t(v) * 3] = float(v);
        normals[size_t(v) * 3 + 2] = 1.0f;
    }
    const Matrix4 bind[2];
    const u16 boneMap[2] = {0, 1};
    OsdMeshSource source;
    source.weights = weights.data();
    source.indices = indices.data();
    source.positions = positions.data();
    source.normals = normals.data();
    source.inverseBind = bind[0].m;
    source.inverseBindCount = 2;
    source.boneMap = boneMap;
    source.boneMapCount = 2;
    source.vertexCount = vertices;
    // Frame indices must name transforms: give the mesh as many as its largest one needs.
    int transforms = 2;
    for (i32 f : blob.frameIndices)
        transforms = f >= transforms && f < 4096 ? f + 1 : transforms;
    source.transformCount = transforms;
    if (!wrapper.setupFromMesh(source))
        return 0;
    FUZZ_CHECK(mesh->isReady());
    std::vector<uint8_t> flags(size_t(transforms), 1);
    const Matrix4 bones[2];
    wrapper.setVisibility(reinterpret_cast<const bool*>(flags.data()));
    FUZZ_CHECK(wrapper.isVisible() == !blob.partitions.isEmpty());
    wrapper.setUpdateData(bones[0].m, Matrix4().m);
    wrapper.update();
    // Hiding every partition hides the mesh.
    std::fill(flags.begin(), flags.end(), 0);
    wrapper.setVisibility(reinterpret_cast<const bool*>(flags.data()));
    FUZZ_CHECK(!wrapper.isVisible());
    return 0;
}
