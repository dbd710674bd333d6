/*
 * Loads, validates, saves and uploads models: materials, a transform hierarchy with two name
 * lists, meshes with per-vertex attribute arrays, and bone groups that map skinned meshes to
 * transforms. onLoad reads the whole file into memory, read parses it through BinaryArrays, and
 * validate checks every cross-index. Then materials are prefetched, transform influencers and mesh
 * bounds are computed, and onLoadDevice moves plain meshes into device buffers and builds
 * subdivision wrappers for the rest. write mirrors read field for field and refuses a model that
 * the u16 counts cannot hold. Drawing is handed to a renderer set on the class.
 */
#include "engine/resources/ModelResource.h"

#include "application/Application.h"
#include "core/FileStream.h"
#include "core/FileSystemLocator.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/UriManager.h"
#include "engine/resources/BinaryArrays.h"
#include "core/CheckedStream.h"
#include "graphics/RenderDevice.h"
#include "graphics/osd/OSDWrapper.h"

#include <cmath>
#include <cstring>

namespace ZORBEL
{
// Class-wide and shared by every model; draw does nothing while s_renderer is null.
u32 ModelResource::s_maxRenderModels = 0;
IModelRenderer* ModelResource::s_renderer = nullptr;

namespace
{
// Ten attribute blocks, in file order; their element sizes are VertexData::AttributeSizes.
constexpr u32 ATTRIBUTE_COUNT = VA_COUNT;

bool fitsU16(u32 count)
{
    // The file stores most counts as u16, so any count above MAX_U16_COUNT cannot be written.
    return count <= ModelResource::MAX_U16_COUNT;
}

bool writeCount16(Stream* stream, u32 count)
{
    // A count that does not fit fails without writing anything, so the stream never gets a
    // truncated count.
    return fitsU16(count) && BinaryArrays::writeValue(stream, u16(count));
}
} // namespace

// ---- Mesh -----------------------------------------------------------------------------------

const void* ModelResource::Mesh::attributeData(u32 a) const
{
    // Maps a vertex attribute index to its array; the four texcoord attributes index texcoords by
    // a - VA_TEXCOORD0, so VA_TEXCOORD2 is texcoords[2], and an unknown index gives null.
    switch (a)
    {
    case VA_POSITION:
        return positions.data();
    case VA_NORMAL:
        return normals.data();
    case VA_TANGENT:
        return tangents.data();
    case VA_TEXCOORD0:
    case VA_TEXCOORD1:
    case VA_TEXCOORD2:
    case VA_TEXCOORD3:
        return texcoords[a - VA_TEXCOORD0].data();
    case VA_COLOR:
        return colors.data();
    case VA_BLEND_WEIGHTS:
        return blendWeights.data();
    case VA_BLEND_INDICES:
        return blendIndices.data();
    default:
        return nullptr;
    }
}

u32 ModelResource::Mesh::attributeCount(u32 a) const
{
    // Same mapping as attributeData; an unknown index counts 0, so writeMesh and onLoadDevice
    // treat it as absent.
    switch (a)
    {
    case VA_POSITION:
        return positions.count();
    case VA_NORMAL:
        return normals.count();
    case VA_TANGENT:
        return tangents.count();
    case VA_TEXCOORD0:
    case VA_TEXCOORD1:
    case VA_TEXCOORD2:
    case VA_TEXCOORD3:
        return texcoords[a - VA_TEXCOORD0].count();
    case VA_COLOR:
        return colors.count();
    case VA_BLEND_WEIGHTS:
        return blendWeights.count();
    case VA_BLEND_INDICES:
        return blendIndices.count();
    default:
        return 0;
    }
}

void ModelResource::Mesh::clearAttribute(u32 a)
{
    switch (a)
    {
    case VA_POSITION:
        positions.deallocate();
        break;
    case VA_NORMAL:
        normals.deallocate();
        break;
    case VA_TANGENT:
        tangents.deallocate();
        break;
    case VA_TEXCOORD0:
    case VA_TEXCOORD1:
    case VA_TEXCOORD2:
    case VA_TEXCOORD3:
        texcoords[a - VA_TEXCOORD0].deallocate();
        break;
    case VA_COLOR:
        colors.deallocate();
        break;
    case VA_BLEND_WEIGHTS:
        blendWeights.deallocate();
        break;
    case VA_BLEND_INDICES:
        blendIndices.deallocate();
        break;
    default:
        break;
    }
}

void ModelResource::Mesh::clear()
{
    // Empties every attribute array and the indices; onLoadDevice calls it once a mesh's geometry
    // is uploaded.
    for (u32 a = 0; a < ATTRIBUTE_COUNT; ++a)
        clearAttribute(a);
    indices.deallocate();
}

namespace
{
// Reads one present attribute block of count elements into the mesh's array of that attribute.
bool readAttribute(Stream* stream, ModelResource::Mesh& mesh, u32 a, u32 count)
{
    // Each array is read with BinaryArrays::read, so a count larger than the remaining data fails
    // instead of being allocated up front.
    switch (a)
    {
    case VA_POSITION:
        return BinaryArrays::read(stream, mesh.positions, count);
    case VA_NORMAL:
        return BinaryArrays::read(stream, mesh.normals, count);
    case VA_TANGENT:
        return BinaryArrays::read(stream, mesh.tangents, count);
    case VA_TEXCOORD0:
    case VA_TEXCOORD1:
    case VA_TEXCOORD2:
    case VA_TEXCOORD3:
        return BinaryArrays::read(stream, mesh.texcoords[a - VA_TEXCOORD0], count);
    case VA_COLOR:
        return BinaryArrays::read(stream, mesh.colors, count);
    case VA_BLEND_WEIGHTS:
        return BinaryArrays::read(stream, mesh.blendWeights, count);
    case VA_BLEND_INDICES:
        return BinaryArrays::read(stream, mesh.blendIndices, count);
    default:
        return false;
    }
}
} // namespace

// ---- Lifetime -------------------------------------------------------------------------------

ModelResource::ModelResource() = default;

ModelResource::~ModelResource()
{
    // Only the device side is released here: buffers and subdivision wrappers made through the
    // render device.
    onUnloadDevice();
}

bool ModelResource::onLoad(const char* path, u32 group)
{
    // The whole file is read into memory from the default file system before parsing.
    MemoryStream file;
    if (!file.load(FileSystemLocator::getDefault(), path))
        return false;
    // Rewinds to the start, where read expects the header.
    file.setPosition(0);
    if (!read(&file))
    {
        Log::error("model \"%s\" is damaged and was not loaded", path);
        return false;
    }
    // The name is set only after a successful read; constructOSD's warnings print it.
    m_name = String(path);
    // Bounds are computed before onLoadDevice, which drops the position arrays of meshes without
    // subdivision.
    prefetchMaterials(group);
    computeTransformInfluencers();
    computeModelBounds();
    return onLoadDevice();
}

void ModelResource::onUnload()
{
    // Device data goes first, while the meshes that record it still exist.
    onUnloadDevice();
    destroy();
}

void ModelResource::destroy()
{
    m_materials.deallocate();
    m_transforms.deallocate();
    m_transformNames.deallocate();
    m_secondNames.deallocate();
    m_secondMatrices.deallocate();
    m_parents.deallocate();
    m_boneGroups.deallocate();
    m_meshes.deallocate();
    m_transformInfluencers.deallocate();
}

bool ModelResource::save(const Uri& uri)
{
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    // The URI is resolved to a file path through the URI manager; without one, or for an empty
    // path, nothing is saved.
    const UriManager::UriInfo* info = uris ? uris->addUriToCache(uri) : nullptr;
    if (!info || info->path.length() == 0)
        return false;
    // Written to memory first: a model the format cannot hold leaves no partial file behind.
    MemoryStream bytes;
    if (!write(&bytes))
    {
        Log::error("model \"%s\" cannot be written in the model format", info->path.c_str());
        return false;
    }
    FileStream file;
    if (!file.open(FileSystemLocator::getDefault(), info->path.c_str(), "wb"))
        return false;
    // Success needs every byte written and the flush to succeed; the file is closed either way.
    const bool written = file.writeBuffer(bytes.data(), 1, bytes.size()) == bytes.size();
    const bool flushed = file.flush();
    file.close();
    return written && flushed;
}

// ---- Reading --------------------------------------------------------------------------------

bool ModelResource::read(Stream* stream)
{
    // Device data and contents are dropped first, so a failed read leaves an empty model rather
    // than a mix of old and new.
    onUnloadDevice();
    destroy();
    CheckedStream in(stream);
    // Only FILE_VERSION is accepted, and the outcome is judged by isShort alone.
    readBinaryHeader(&in, FILE_VERSION, FILE_VERSION);
    if (in.isShort())
        return false;

    bool ok = true;
    u16 materialCount = 0;
    // ok chains every later step, so the first failure skips the rest and reaches the destroy
    // below.
    ok = ok && BinaryArrays::readValue(&in, materialCount);
    for (u32 i = 0; ok && i < materialCount; ++i)
    {
        Material material;
        ok = material.read(&in) && !in.isShort();
        if (ok)
        {
            m_materials.pushBack(material);
            // Comparing the count catches a pushBack that could not grow the array.
            ok = m_materials.count() == i + 1;
        }
    }

    u16 transformCount = 0;
    ok = ok && BinaryArrays::readValue(&in, transformCount);
    if (ok && transformCount > 0)
    {
        ok = BinaryArrays::read(&in, m_transforms, transformCount);
        // Transform names, then second names, each exactly transformCount strings; both lists
        // exist only when there are transforms.
        for (TArray<String>* names : {&m_transformNames, &m_secondNames})
        {
            for (u32 i = 0; ok && i < transformCount; ++i)
            {
                String name;
                // A name holding a zero byte would be cut there and not write back as it came.
                ok = name.read(&in) == name.length() && !in.isShort();
                names->pushBack(name);
                ok = ok && names->count() == i + 1;
            }
        }
    }

    // The second matrices and the parents carry their own counts; whether the parents match the
    // transforms is left to validate.
    u16 secondCount = 0;
    ok = ok && BinaryArrays::readValue(&in, secondCount) &&
         BinaryArrays::read(&in, m_secondMatrices, secondCount);
    u16 parentCount = 0;
    ok = ok && BinaryArrays::readValue(&in, parentCount) && BinaryArrays::read(&in, m_parents, parentCount);

    u16 meshCount = 0;
    ok = ok && BinaryArrays::readValue(&in, meshCount);
    for (u32 i = 0; ok && i < meshCount; ++i)
    {
        // Each mesh is appended empty and read in place, so its arrays are filled directly inside
        // m_meshes.
        m_meshes.pushBack(Mesh());
        ok = m_meshes.count() == i + 1 && readMesh(&in, m_meshes[i]);
    }

    u16 groupCount = 0;
    ok = ok && BinaryArrays::readValue(&in, groupCount);
    for (u32 i = 0; ok && i < groupCount; ++i)
    {
        m_boneGroups.pushBack(BoneGroup());
        u16 n = 0;
        // Each group is a u16 count followed by that many u16 transform indices.
        ok = m_boneGroups.count() == i + 1 && BinaryArrays::readValue(&in, n) &&
             BinaryArrays::read(&in, m_boneGroups[i].transforms, n);
    }

    // A stream that ran short anywhere, or an index pointing outside its array, fails the whole
    // read.
    ok = ok && !in.isShort() && validate();
    if (!ok)
        destroy();
    return ok;
}

bool ModelResource::readMesh(Stream* in, Mesh& mesh)
{
    u16 refCount = 0;
    u32 vertexCount = 0;
    // Mesh layout: render group, transform refs, vertex count, a present byte and block per
    // attribute, bone group, bind matrices, indices, subdivision table and primitives.
    if (!BinaryArrays::readValue(in, mesh.renderGroup) || !BinaryArrays::readValue(in, refCount) ||
        !BinaryArrays::read(in, mesh.transformRefs, refCount) || !BinaryArrays::readValue(in, vertexCount))
        return false;
    // Every present attribute holds vertexCount elements: with vertexCount 100 and positions and
    // normals present, 100 of each are read, and absent attributes stay empty.
    for (u32 a = 0; a < ATTRIBUTE_COUNT; ++a)
    {
        u8 present = 0;
        if (!BinaryArrays::readValue(in, present))
            return false;
        if (present && !readAttribute(in, mesh, a, vertexCount))
            return false;
    }
    // Positions set the vertex count; a file with attributes but no positions has nothing to
    // draw them at and would not write back the same.
    if (vertexCount > 0 && mesh.positions.count() != vertexCount)
        return false;
    u16 bindCount = 0;
    u16 indexCount = 0;
    u32 subdivisionSize = 0;
    u16 primitiveCount = 0;
    // The subdivision size is read as a u32, unlike the u16 counts around it.
    return BinaryArrays::readValue(in, mesh.boneGroup) && BinaryArrays::readValue(in, bindCount) &&
           BinaryArrays::read(in, mesh.bindMatrices, bindCount) && BinaryArrays::readValue(in, indexCount) &&
           BinaryArrays::read(in, mesh.indices, indexCount) && BinaryArrays::readValue(in, subdivisionSize) &&
           BinaryArrays::read(in, mesh.subdivision, subdivisionSize) &&
           BinaryArrays::readValue(in, primitiveCount) &&
           BinaryArrays::read(in, mesh.primitives, primitiveCount);
}

bool ModelResource::validate() const
{
    const u32 transformCount = m_transforms.count();
    // Each transform needs exactly one parent entry; a negative parent marks a root.
    if (m_parents.count() != transformCount)
        return false;
    // Example: transform 3 may have parent 0, 1 or 2, while parent 3 or 5 is refused.
    for (u32 i = 0; i < transformCount; ++i)
    {
        // A parent after its child would be read before it is computed in a pass over the list.
        if (m_parents[i] >= 0 && u32(m_parents[i]) >= i)
            return false;
    }
    for (const BoneGroup& group : m_boneGroups)
    {
        // A group of more than MAX_BONES_PER_GROUP transforms is refused, and each entry must name
        // an existing transform.
        if (group.transforms.count() > MAX_BONES_PER_GROUP)
            return false;
        for (u16 t : group.transforms)
        {
            if (t >= transformCount)
                return false;
        }
    }
    for (const Mesh& mesh : m_meshes)
    {
        // Negative refs are allowed; non-negative ones must name a transform.
        for (i16 r : mesh.transformRefs)
        {
            if (r >= 0 && u32(r) >= transformCount)
                return false;
        }
        const u32 vertexCount = mesh.positions.count();
        // Indices address positions, so with 100 positions any index of 100 or more is refused.
        for (u16 index : mesh.indices)
        {
            if (index >= vertexCount)
                return false;
        }
        for (const Primitive& primitive : mesh.primitives)
        {
            // The sum is taken in u64 so two large u32 values cannot wrap past the check;
            // firstIndex 10 with indexCount 6 needs at least 16 indices.
            if (primitive.materialIndex >= m_materials.count() || primitive.type > PT_POINTS ||
                u64(primitive.firstIndex) + primitive.indexCount > mesh.indices.count())
                return false;
        }
        // The bone group must be -1 or a valid group index; anything below -1 is refused.
        if (mesh.boneGroup < -1 || (mesh.boneGroup >= 0 && u32(mesh.boneGroup) >= m_boneGroups.count()))
            return false;
        // Skinned meshes are checked against their bone group; an unskinned mesh may have no bind
        // matrices.
        if (mesh.isSkinned())
        {
            const u32 bones = m_boneGroups[u32(mesh.boneGroup)].transforms.count();
            // Bind matrices are optional, but when present there is exactly one per bone of the
            // group.
            if (!mesh.bindMatrices.isEmpty() && mesh.bindMatrices.count() != bones)
                return false;
            // Blend indices are floats naming a bone in the group: with 4 bones each component
            // must lie in [0, 4), so 3.0 passes and 4.0 fails.
            for (const Vector4& b : mesh.blendIndices)
            {
                // Negated comparisons also refuse NaN.
                if (!(b.x >= 0.0f && b.x < f32(bones)) || !(b.y >= 0.0f && b.y < f32(bones)) ||
                    !(b.z >= 0.0f && b.z < f32(bones)) || !(b.w >= 0.0f && b.w < f32(bones)))
                    return false;
            }
        }
        else if (!mesh.bindMatrices.isEmpty())
            return false;
    }
    return true;
}

// ---- Writing --------------------------------------------------------------------------------

bool ModelResource::write(Stream* stream) const
{
    const u32 transformCount = m_transforms.count();
    // Every count stored as u16 is checked before a byte is written, so an oversized model writes
    // nothing.
    if (!fitsU16(m_materials.count()) || !fitsU16(transformCount) || !fitsU16(m_secondMatrices.count()) ||
        !fitsU16(m_parents.count()) || !fitsU16(m_meshes.count()) || !fitsU16(m_boneGroups.count()))
        return false;
    // Both name lists need one entry per transform, because read takes exactly transformCount of
    // each.
    if (transformCount > 0 &&
        (m_transformNames.count() != transformCount || m_secondNames.count() != transformCount))
        return false;

    CheckedStream out(stream);
    // Fields follow the order read expects, and ok stops at the first short write.
    bool ok = writeBinaryHeader(&out, FILE_VERSION);
    ok = ok && writeCount16(&out, m_materials.count());
    for (u32 i = 0; ok && i < m_materials.count(); ++i)
        ok = m_materials[i].write(&out);
    ok = ok && writeCount16(&out, transformCount);
    if (ok && transformCount > 0)
    {
        ok = BinaryArrays::write(&out, m_transforms);
        // Each name's write must report its full length, matching the check in read.
        for (const TArray<String>* names : {&m_transformNames, &m_secondNames})
        {
            for (u32 i = 0; ok && i < transformCount; ++i)
                ok = (*names)[i].write(&out) == (*names)[i].length();
        }
    }
    ok = ok && writeCount16(&out, m_secondMatrices.count()) && BinaryArrays::write(&out, m_secondMatrices);
    ok = ok && writeCount16(&out, m_parents.count()) && BinaryArrays::write(&out, m_parents);
    ok = ok && writeCount16(&out, m_meshes.count());
    for (u32 i = 0; ok && i < m_meshes.count(); ++i)
        ok = writeMesh(&out, m_meshes[i]);
    ok = ok && writeCount16(&out, m_boneGroups.count());
    for (u32 i = 0; ok && i < m_boneGroups.count(); ++i)
    {
        const TArray<u16>& list = m_boneGroups[i].transforms;
        ok = writeCount16(&out, list.count()) && BinaryArrays::write(&out, list);
    }
    return ok && !out.isShort();
}

bool ModelResource::writeMesh(Stream* out, const Mesh& mesh) const
{
    // Each present attribute needs one element per position: 100 positions with 99 normals are
    // refused, and so are normals with no positions.
    const u32 vertexCount = mesh.positions.count();
    for (u32 a = 0; a < ATTRIBUTE_COUNT; ++a)
    {
        const u32 n = mesh.attributeCount(a);
        if (n != 0 && n != vertexCount)
            return false;
    }
    bool ok = BinaryArrays::writeValue(out, mesh.renderGroup) &&
              writeCount16(out, mesh.transformRefs.count()) && BinaryArrays::write(out, mesh.transformRefs) &&
              BinaryArrays::writeValue(out, vertexCount);
    for (u32 a = 0; ok && a < ATTRIBUTE_COUNT; ++a)
    {
        const u32 n = mesh.attributeCount(a);
        // An empty attribute is written as absent, with no block after it.
        const u8 present = n != 0 ? 1 : 0;
        ok = BinaryArrays::writeValue(out, present);
        // The block holds vertexCount elements of the attribute's size from
        // VertexData::AttributeSizes.
        if (ok && present)
            ok = out->writeBuffer(mesh.attributeData(a), VertexData::AttributeSizes[a], n) == n;
    }
    // The subdivision size goes through writeValue, not writeCount16, so it has no MAX_U16_COUNT
    // limit.
    return ok && BinaryArrays::writeValue(out, mesh.boneGroup) &&
           writeCount16(out, mesh.bindMatrices.count()) && BinaryArrays::write(out, mesh.bindMatrices) &&
           writeCount16(out, mesh.indices.count()) && BinaryArrays::write(out, mesh.indices) &&
           BinaryArrays::writeValue(out, mesh.subdivision.count()) &&
           BinaryArrays::write(out, mesh.subdivision) && writeCount16(out, mesh.primitives.count()) &&
           BinaryArrays::write(out, mesh.primitives);
}

// ---- After reading --------------------------------------------------------------------------

void ModelResource::prefetchMaterials(u32 group)
{
    // Group 0 asks for no prefetch.
    if (group == 0)
        return;
    for (Material& material : m_materials)
        material.prefetch(group);
}

void ModelResource::computeTransformInfluencers()
{
    // One flag per transform, all false to start.
    m_transformInfluencers.clear();
    for (u32 i = 0; i < m_transforms.count(); ++i)
        m_transformInfluencers.pushBack(false);
    for (const Mesh& mesh : m_meshes)
    {
        // Only skinned meshes with an existing bone group mark their group's transforms, and
        // out-of-range entries are skipped.
        if (!mesh.isSkinned() || u32(mesh.boneGroup) >= m_boneGroups.count())
            continue;
        for (u16 t : m_boneGroups[u32(mesh.boneGroup)].transforms)
        {
            if (t < m_transformInfluencers.count())
                m_transformInfluencers[t] = true;
        }
    }
}

void ModelResource::computeModelBounds()
{
    for (Mesh& mesh : m_meshes)
    {
        // Starts from the empty box and grows by every position; a mesh without positions keeps
        // the empty box.
        mesh.bounds = AABBox::getEmpty();
        for (const Vector3& p : mesh.positions)
            mesh.bounds.grow(p);
    }
}

bool ModelResource::hasSubdivisionMeshes() const
{
    for (const Mesh& mesh : m_meshes)
    {
        if (mesh.hasSubdivision())
            return true;
    }
    return false;
}

void ModelResource::constructOSD()
{
    // Old wrappers are destroyed and every mesh's pointer dropped first, so no mesh is left
    // pointing at a freed wrapper.
    m_osdWrappers.clear();
    for (Mesh& mesh : m_meshes)
        mesh.osd = nullptr;
    // Switched off on the command line ("-osd off"), subdivision meshes are neither refined nor
    // drawn.
    if (Application::s_instance && !Application::s_instance->m_osd)
        return;
    for (u32 i = 0; i < m_meshes.count(); ++i)
    {
        Mesh& mesh = m_meshes[i];
        if (!mesh.hasSubdivision())
            continue;
        // The wrapper is built from the mesh's subdivision table, and getError then reports a
        // table it cannot use.
        auto wrapper = std::make_unique<OSDWrapper>(mesh.subdivision.data(), int(mesh.subdivision.count()));
        const char* why = wrapper->getError();
        if (!why && !mesh.isSkinned())
            why = "the mesh has no bone group";
        if (!why)
        {
            const BoneGroup& bones = m_boneGroups[u32(mesh.boneGroup)];
            OsdMeshSource source;
            // Skinning arrays are passed as pointers to their first float, null when empty;
            // onLoadDevice keeps these arrays alive for subdivision meshes.
            source.weights = mesh.blendWeights.isEmpty() ? nullptr : &mesh.blendWeights[0].x;
            source.indices = mesh.blendIndices.isEmpty() ? nullptr : &mesh.blendIndices[0].x;
            source.positions = mesh.positions.isEmpty() ? nullptr : &mesh.positions[0].x;
            source.normals = mesh.normals.isEmpty() ? nullptr : &mesh.normals[0].x;
            source.texcoords = mesh.texcoords[0].isEmpty() ? nullptr : &mesh.texcoords[0][0].x;
            source.inverseBind = mesh.bindMatrices.isEmpty() ? nullptr : mesh.bindMatrices[0].m;
            source.inverseBindCount = int(mesh.bindMatrices.count());
            // The bone map turns the group's bone slots into transform indices.
            source.boneMap = bones.transforms.data();
            source.boneMapCount = int(bones.transforms.count());
            source.vertexCount = int(mesh.positions.count());
            source.transformCount = int(m_transforms.count());
            // Arrays of another length than the positions cannot be skinned.
            if (mesh.blendWeights.count() != mesh.positions.count() ||
                mesh.blendIndices.count() != mesh.positions.count() || !wrapper->setupFromMesh(source))
                why =
                    wrapper->getError() ? wrapper->getError() : "the mesh does not fit its subdivision table";
        }
        if (why)
        {
            Log::warning("model %s: subdivision mesh %u is not drawn: %s", m_name.c_str(), i, why);
            continue;
        }
        // The mesh keeps a plain pointer while m_osdWrappers owns the wrapper; onUnloadDevice
        // clears both together.
        mesh.osd = wrapper.get();
        m_osdWrappers.push_back(std::move(wrapper));
    }
}

bool ModelResource::onLoadDevice()
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    // Subdivision wrappers are built first, while the meshes still hold the arrays they read.
    constructOSD();
    for (Mesh& mesh : m_meshes)
    {
        // Subdivision meshes keep their arrays for the refinement that will own them.
        if (mesh.hasSubdivision())
            continue;
        const u32 vertexCount = mesh.positions.count();
        // One bit per present attribute: a mesh with positions and normals gets (1 << VA_POSITION)
        // | (1 << VA_NORMAL).
        u32 flags = 0;
        for (u32 a = 0; a < ATTRIBUTE_COUNT; ++a)
        {
            if (mesh.attributeCount(a) != 0)
                flags |= 1u << a;
        }
        // No buffers are made without a render device or for a mesh with no vertices.
        if (device && vertexCount > 0 && mesh.vertexData.createVertexBuffer(device, flags, vertexCount))
        {
            for (u32 a = 0; a < ATTRIBUTE_COUNT; ++a)
            {
                if (flags & (1u << a))
                    mesh.vertexData.updateVertexBuffer(device, EVertexAttribute(a), mesh.attributeData(a),
                                                       vertexCount, 0);
            }
            // The index buffer takes u16 elements and is filled only when there are indices.
            if (mesh.vertexData.createIndexBuffer(device, sizeof(u16), mesh.indices.count()) &&
                !mesh.indices.isEmpty())
                mesh.vertexData.updateIndexBuffer(device, mesh.indices.data(), mesh.indices.count(), 0);
            // Marks the buffers for onUnloadDevice to destroy.
            mesh.hasDeviceData = true;
        }
        // The mesh's arrays are dropped here, so positions and indices are empty after load for
        // meshes without subdivision.
        mesh.clear();
    }
    // The load succeeds even where no device buffers could be made.
    return true;
}

void ModelResource::onUnloadDevice()
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    // hasDeviceData is cleared even without a device, so a later onLoadDevice starts afresh.
    m_osdWrappers.clear();
    for (Mesh& mesh : m_meshes)
    {
        mesh.osd = nullptr;
        if (mesh.hasDeviceData && device)
            mesh.vertexData.destroy(device);
        mesh.hasDeviceData = false;
    }
}

i16 ModelResource::findTransformIndexByName(const char* name) const
{
    if (!name)
        return -1;
    // Linear search by exact string in which the first match wins; the bound keeps any returned
    // index within the positive range of i16.
    for (u32 i = 0; i < m_transformNames.count() && i < 0x7FFF; ++i)
    {
        if (std::strcmp(m_transformNames[i].c_str(), name) == 0)
            return i16(i);
    }
    return -1;
}

i32 ModelResource::findMaterialIndexByName(const char* name) const
{
    if (!name)
        return -1;
    // Compared by name hash, so the first material with the same hash wins.
    const u32 hash = hashstr(name);
    for (u32 i = 0; i < m_materials.count(); ++i)
    {
        if (m_materials[i].getNameHash() == hash)
            return i32(i);
    }
    return -1;
}

// ---- Drawing --------------------------------------------------------------------------------

void ModelResource::draw(RenderView* view, const Matrix4& world, const AABBox& bounds,
                         const Matrix4* transformMatrices, int transformCount, Material* materials,
                         bool* visibility) const
{
    // Drawing is left to the renderer set on the class; without one the call draws nothing.
    if (s_renderer)
        s_renderer->drawModel(*this, view, world, bounds, transformMatrices, transformCount, materials,
                              visibility);
}

} // namespace ZORBEL
