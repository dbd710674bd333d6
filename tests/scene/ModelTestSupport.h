#pragma once

// Models and animations built in memory, as tools write them, for the file, animator and model
// instance tests.

#include "core/MemoryStream.h"
#include "core/Uri.h"
#include "engine/resources/AnimResource.h"
#include "engine/resources/ModelResource.h"
#include "graphics/RenderDevice.h"
#include "math/Quaternion.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ZORBEL::test
{
template <typename T> TArray<T> arrayOf(std::initializer_list<T> items)
{
    TArray<T> out;
    for (const T& item : items)
        out.pushBack(item);
    return out;
}

inline Matrix4 translation(f32 x, f32 y, f32 z)
{
    Matrix4 m;
    m.setTranslation(Vector3(x, y, z));
    return m;
}

template <typename R> std::vector<u8> bytesOf(const R& resource, bool* written = nullptr)
{
    MemoryStream out;
    const bool ok = resource.write(&out);
    if (written)
        *written = ok;
    return std::vector<u8>(out.data(), out.data() + out.size());
}

template <typename R> bool readBytes(R& resource, const std::vector<u8>& bytes)
{
    MemoryStream in;
    if (!bytes.empty())
        in.writeBuffer(bytes.data(), 1, u32(bytes.size()));
    in.setPosition(0);
    return resource.read(&in);
}

// Two transforms "root" and "root/tip" one unit apart along +Y and a quad of four vertices,
// the lower two on the root and the upper two on the tip, skinned through bone group 0 = {0, 1}.
// The material draws with the effect at shaderUri when one is given.
inline void makeTwoBoneModel(ModelResource& model, const char* shaderUri)
{
    Material material;
    material.setName("skin");
    if (shaderUri)
    {
        material.setShader(Uri(shaderUri), "default");
        material.setTexture(String("u_texture0"), Uri("tex:rgba.dds"));
    }
    model.getMaterials().pushBack(material);
    model.getTransforms() = arrayOf<Matrix4>({Matrix4(), translation(0.0f, 1.0f, 0.0f)});
    model.getTransformNames() = arrayOf<String>({String("root"), String("root/tip")});
    model.getSecondNames() = arrayOf<String>({String("r"), String("t")});
    model.getParents() = arrayOf<i16>({-1, 0});
    ModelResource::BoneGroup group;
    group.transforms = arrayOf<u16>({0, 1});
    model.getBoneGroups().pushBack(group);

    ModelResource::Mesh mesh;
    mesh.transformRefs = arrayOf<i16>({-1});
    mesh.positions =
        arrayOf<Vector3>({{-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}});
    mesh.texcoords[0] = arrayOf<Vector2>({{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    mesh.blendWeights = arrayOf<Vector4>({{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}});
    mesh.blendIndices = arrayOf<Vector4>({{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}});
    // Bind matrices take each vertex from model space into its bone's space.
    mesh.bindMatrices = arrayOf<Matrix4>({Matrix4(), translation(0.0f, -1.0f, 0.0f)});
    mesh.boneGroup = 0;
    mesh.indices = arrayOf<u16>({0, 1, 2, 0, 2, 3});
    mesh.primitives.pushBack(ModelResource::Primitive{0, PT_TRIANGLES, 0, 6});
    model.getMeshes().pushBack(mesh);
}

// Adds a second, unskinned mesh drawn at the tip, and a mesh carrying subdivision bytes.
inline void addOtherMeshes(ModelResource& model)
{
    ModelResource::Mesh plain;
    plain.transformRefs = arrayOf<i16>({1, -1});
    plain.renderGroup = 3;
    plain.positions = arrayOf<Vector3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    plain.normals = arrayOf<Vector3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    plain.colors = arrayOf<Vector4>({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
    plain.indices = arrayOf<u16>({0, 1, 2});
    plain.primitives.pushBack(ModelResource::Primitive{0, PT_TRIANGLES, 0, 3});
    plain.primitives.pushBack(ModelResource::Primitive{0, PT_LINES, 0, 2});
    model.getMeshes().pushBack(plain);

    ModelResource::Mesh subdivided;
    subdivided.transformRefs = arrayOf<i16>({-1});
    subdivided.positions = arrayOf<Vector3>({{0, 0, 0}, {1, 1, 1}});
    subdivided.blendWeights = arrayOf<Vector4>({{1, 0, 0, 0}, {1, 0, 0, 0}});
    subdivided.blendIndices = arrayOf<Vector4>({{0, 0, 0, 0}, {1, 0, 0, 0}});
    subdivided.boneGroup = 0;
    subdivided.subdivision = arrayOf<u8>({0x53, 0x55, 0x42, 0x44, 0, 1, 2, 3, 4, 5});
    model.getMeshes().pushBack(subdivided);
    model.getSecondMatrices().pushBack(translation(2.0f, 3.0f, 4.0f));
}

// Keys of one channel: frame and value bytes.
struct KeySpec
{
    u32 frame;
    std::vector<u8> value;
};

inline std::vector<u8> valueBytes(const Vector3& v)
{
    std::vector<u8> out(12);
    std::memcpy(out.data(), &v.x, 12);
    return out;
}

inline std::vector<u8> valueBytes(const Quaternion& q)
{
    std::vector<u8> out(16);
    std::memcpy(out.data(), &q.x, 16);
    return out;
}

// Appends a track whose channels hold the given keys; each value goes to the end of the block.
inline void addTrack(AnimResource& anim, const char* name, const std::vector<std::vector<KeySpec>>& channels)
{
    AnimResource::Track track;
    track.name = name;
    track.nameHash = hashstr(name);
    for (const std::vector<KeySpec>& keys : channels)
    {
        AnimResource::Channel channel;
        channel.word = 0x100u + track.channels.count();
        for (const KeySpec& key : keys)
        {
            channel.keys.pushBack(AnimResource::Key{key.frame, track.data.count()});
            for (u8 byte : key.value)
                track.data.pushBack(byte);
        }
        track.channels.pushBack(channel);
    }
    anim.getTracks().pushBack(track);
    anim.refreshChecks();
}

// A full track: position keys along X, rotation keys about Z, unit scale, visible.
inline void addMovingTrack(AnimResource& anim, const char* name, std::vector<std::pair<u32, f32>> xs,
                           std::vector<std::pair<u32, Quaternion>> rotations = {})
{
    std::vector<KeySpec> position;
    for (auto [frame, x] : xs)
        position.push_back({frame, valueBytes(Vector3(x, 0.0f, 0.0f))});
    std::vector<KeySpec> rotation;
    for (auto [frame, q] : rotations)
        rotation.push_back({frame, valueBytes(q)});
    if (rotation.empty())
        rotation.push_back({0, valueBytes(Quaternion())});
    addTrack(anim, name,
             {position, rotation, {{0, valueBytes(Vector3(1.0f, 1.0f, 1.0f))}}, {{0, std::vector<u8>{1}}}});
}
} // namespace ZORBEL::test
