// The model reader over untrusted files: whatever it accepts refers only to what it holds (every
// index, range and bone inside its arrays) and writes back to bytes that read and write again
// unchanged; whatever it refuses leaves an empty model.

#include "FuzzSupport.h"

#include "core/MemoryStream.h"
#include "engine/resources/ModelResource.h"

#include <cstdint>
#include <cstring>

using namespace ZORBEL;

namespace
{
bool readModel(ModelResource& model, const void* data, u32 size)
{
    MemoryStream in;
    if (size > 0)
        in.writeBuffer(data, 1, size);
    in.setPosition(0);
    return model.read(&in);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    ModelResource model;
    if (!readModel(model, data, u32(size)))
    {
        FUZZ_CHECK(model.getMeshes().isEmpty() && model.getTransformCount() == 0 &&
                   model.getMaterials().isEmpty());
        return 0;
    }
    const u32 transforms = model.getTransformCount();
    FUZZ_CHECK(model.getParents().count() == transforms);
    for (const ModelResource::BoneGroup& group : model.getBoneGroups())
    {
        FUZZ_CHECK(group.transforms.count() <= ModelResource::MAX_BONES_PER_GROUP);
        for (u16 t : group.transforms)
            FUZZ_CHECK(t < transforms);
    }
    for (const ModelResource::Mesh& mesh : model.getMeshes())
    {
        const u32 vertices = mesh.positions.count();
        for (u32 a = 0; a < VA_COUNT; ++a)
            FUZZ_CHECK(mesh.attributeCount(a) == 0 || mesh.attributeCount(a) == vertices);
        for (u16 index : mesh.indices)
            FUZZ_CHECK(index < vertices);
        for (const ModelResource::Primitive& primitive : mesh.primitives)
        {
            FUZZ_CHECK(primitive.materialIndex < model.getMaterials().count());
            FUZZ_CHECK(u64(primitive.firstIndex) + primitive.indexCount <= mesh.indices.count());
        }
        FUZZ_CHECK(mesh.boneGroup < 0 || u32(mesh.boneGroup) < model.getBoneGroups().count());
    }
    model.computeTransformInfluencers();
    model.computeModelBounds();

    // Materials name their resources by URI; without a resource manager the handles read back
    // empty, so the first write may differ from the input but must then be stable.
    MemoryStream first;
    FUZZ_CHECK(model.write(&first));
    ModelResource again;
    FUZZ_CHECK(readModel(again, first.data(), first.size()));
    MemoryStream second;
    FUZZ_CHECK(again.write(&second));
    FUZZ_CHECK(first.size() == second.size() && std::memcmp(first.data(), second.data(), first.size()) == 0);
    return 0;
}
