/*
 * Drives a subdivision-surface mesh read from a serialized blob, from CPU skinning to drawing with
 * OpenGL ES. OSDWrapper deserializes the blob, and createStructure builds a Uniform mesh and its
 * material list from the blob's partitions. setupFromMesh checks and stores the skinning source.
 * Each frame, update skins the control vertices, refines them through the shared controller and
 * copies the seam vertices; beginDraw then uploads the finest level, and draw issues one material
 * at a time. The controller, guarded by a mutex, and the bone palette are file-wide state shared
 * by every mesh.
 */
#include "graphics/osd/OSDWrapper.h"

#include "graphics/gl/GLHeaders.h"
#include "math/Vector3.h"

#include <EGL/egl.h>

#include <cmath>
#include <mutex>

namespace ZORBEL
{
namespace
{
// Eight floats per vertex: position in 0-2, normal in 3-5 and texture coordinate in 6-7, matching
// the byte offsets 0, 12 and 24 that setVertexAttributes uses. A vertex is 32 bytes, and
// TRIANGLE_BYTES turns a triangle index into a byte offset in the element buffer.
constexpr i32 VERTEX_ELEMENTS = 8;
constexpr u32 VERTEX_BYTES = VERTEX_ELEMENTS * sizeof(float);
constexpr u32 TRIANGLE_BYTES = 3 * sizeof(u32);

// Stateless: refines one bound context through the shared dispatcher.
class OsdCpuComputeController
{
public:
    void Refine(OsdCpuComputeContext& context) const
    {
        // Hands the context's mesh and the context itself to the dispatcher singleton, which
        // writes the refined vertices into the buffer the context has bound.
        OsdCpuKernelDispatcher::GetInstance().Refine(context.GetMesh(), -1, &context);
    }
    void Synchronize() const {}
};

// Wrappers are made on the "load" thread as well as the main one.
std::mutex s_controllerMutex;
// Created by initialize and reset by shutdown; refine returns early while it is null, so after
// shutdown meshes keep their skinned control vertices but no longer refine.
std::unique_ptr<OsdCpuComputeController> s_controller;

// The palette is one fixed array, as the device's was: meshes are skinned one at a time on the
// main thread.
Matrix4 s_palette[OSDW_MAX_TRANSFORMS];

bool hasCurrentContext()
{
    // GL calls need a current context, so buffer creation and deletion are skipped whenever none
    // is current.
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}
} // namespace

// ---- MaterialAttribute -------------------------------------------------------------------------

void MaterialAttribute::setVertexAttributes(i32 stride)
{
    // Locations are looked up lazily against the program current at the first draw; -1 means not
    // yet resolved, and setupFromMesh resets all three to -1.
    if (positionLocation < 0)
    {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        // With no program bound there is nothing to query, so the lookup is tried again on the
        // next draw.
        if (program == 0)
            return;
        positionLocation = glGetAttribLocation(GLuint(program), "a_position");
        normalLocation = glGetAttribLocation(GLuint(program), "a_normal");
        texcoordLocation = glGetAttribLocation(GLuint(program), "a_texcoord");
        // A program without a_position cannot draw this mesh; draw sees the negative location and
        // skips the material.
        if (positionLocation < 0)
            return;
    }
    // The stride arrives in floats and GL wants bytes: 8 floats give 32.
    const GLsizei bytes = GLsizei(stride) * GLsizei(sizeof(float));
    glEnableVertexAttribArray(GLuint(positionLocation));
    glVertexAttribPointer(GLuint(positionLocation), 3, GL_FLOAT, GL_FALSE, bytes, nullptr);
    if (normalLocation >= 0)
    {
        glEnableVertexAttribArray(GLuint(normalLocation));
        // The normal starts after the three position floats (12 bytes), and the texture coordinate
        // after six floats (24 bytes).
        glVertexAttribPointer(GLuint(normalLocation), 3, GL_FLOAT, GL_FALSE, bytes,
                              reinterpret_cast<const void*>(uintptr_t(12)));
    }
    if (texcoordLocation >= 0)
    {
        glEnableVertexAttribArray(GLuint(texcoordLocation));
        glVertexAttribPointer(GLuint(texcoordLocation), 2, GL_FLOAT, GL_FALSE, bytes,
                              reinterpret_cast<const void*>(uintptr_t(24)));
    }
}

// Disables each array that setVertexAttributes enabled, so later draws that use other buffers do
// not read this layout.
void MaterialAttribute::unsetVertexAttributes() const
{
    for (i32 location : {positionLocation, normalLocation, texcoordLocation})
    {
        if (location >= 0)
            glDisableVertexAttribArray(GLuint(location));
    }
}

// ---- OSDMeshInterface --------------------------------------------------------------------------

std::unique_ptr<OSDMeshInterface> OSDMeshInterface::create(osdSubdivisionType_e type, OsdBlob&& blob)
{
    // Any type other than uniform gives null, which createStructure reports as an error.
    if (type != OSD_UNIFORM)
        return nullptr;
    return std::make_unique<Uniform>(std::move(blob));
}

// ---- Uniform -----------------------------------------------------------------------------------

Uniform::Uniform(OsdBlob&& blob) : m_blob(std::move(blob))
{
    const u32 count = m_blob.vertexCount();
    // If the resize fails, m_vertices keeps its old size, and both createDeviceObjects and
    // setupFromMesh then refuse because the count does not match.
    if (resizeArray(m_vertices, count * VERTEX_ELEMENTS))
    {
        for (float& f : m_vertices)
            f = 0.0f;
        // Texture coordinates belong to the last vertices of the buffer; refinement never touches
        // them.
        const u32 pairs = m_blob.split.texcoords.count() / 2;
        // Example: 100 vertices with 10 texcoord floats give 5 pairs, which are written into
        // vertices 95 to 99.
        for (u32 k = 0; k < pairs; ++k)
        {
            float* v = m_vertices.data() + u64(count - pairs + k) * VERTEX_ELEMENTS;
            v[6] = m_blob.split.texcoords[2 * k];
            v[7] = m_blob.split.texcoords[2 * k + 1];
        }
    }
    // A refinement context exists only when the blob carries refinement tables; refine does
    // nothing without one.
    if (m_blob.mesh)
        m_context = std::make_unique<OsdCpuComputeContext>(m_blob.mesh.get());
    // Without a current context the buffers are made later, by beginDraw.
    if (hasCurrentContext())
        createDeviceObjects();
}

Uniform::~Uniform()
{
    // Names of another context's share group are released by that group; with no context current
    // there is nothing to call.
    if (hasCurrentContext())
    {
        if (m_vertexBuffer)
            glDeleteBuffers(1, &m_vertexBuffer);
        if (m_elementBuffer)
            glDeleteBuffers(1, &m_elementBuffer);
    }
}

const Matrix4* Uniform::getPalette()
{
    // Every mesh writes the same array in skin, so one mesh's palette lasts only until the next
    // mesh is skinned.
    return s_palette;
}

void Uniform::createDeviceObjects()
{
    // Creation runs at most once, and never while the vertex array has the wrong size.
    if (m_vertexBuffer || m_elementBuffer || m_vertices.count() != m_blob.vertexCount() * VERTEX_ELEMENTS)
        return;
    // The current bindings are saved and restored so that the caller's buffer state is unchanged
    // afterwards.
    GLint previousArray = 0;
    GLint previousElements = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArray);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previousElements);
    glGenBuffers(1, &m_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // The vertex buffer is allocated empty for dynamic use; setting m_dirty makes the next
    // beginDraw fill it.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_vertices.count() * sizeof(float)), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &m_elementBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elementBuffer);
    // Triangle indices never change after loading, so they are uploaded once as static data.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_blob.split.triangles.count() * sizeof(u32)),
                 m_blob.split.triangles.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(previousElements));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousArray));
    m_dirty = true;
}

bool Uniform::setupFromMesh(const OsdMeshSource& s)
{
    // Both flags are cleared first, so any failed check leaves the mesh neither drawable nor
    // visible.
    m_ready = false;
    m_visible = false;
    // Without refinement tables there is no finest level to draw.
    if (!m_blob.mesh)
        return false;
    for (MaterialAttribute& material : m_materials)
    {
        // Resetting the locations makes the next draw look them up again.
        material.positionLocation = material.normalLocation = material.texcoordLocation = -1;
        for (const MaterialAttribute::Partition& partition : material.partitions)
        {
            // Each partition's frame index must lie within the source's transforms; setVisibility
            // and draw later index the visibility flags with it.
            if (partition.frameIndex < 0 || partition.frameIndex >= s.transformCount)
                return false;
        }
    }
    // The source may supply at most as many vertices as the blob has control vertices, and never a
    // negative count.
    if (m_vertices.count() != m_blob.vertexCount() * VERTEX_ELEMENTS || s.vertexCount < 0 ||
        u32(s.vertexCount) > m_blob.controlVertexCount())
        return false;
    if (s.vertexCount > 0 && (!s.weights || !s.indices || !s.positions))
        return false;
    // The bone map must fit the fixed palette and must pair one inverse bind matrix with each
    // entry.
    if (s.boneMapCount < 0 || u32(s.boneMapCount) > OSDW_MAX_TRANSFORMS ||
        s.inverseBindCount != s.boneMapCount || (s.boneMapCount > 0 && (!s.boneMap || !s.inverseBind)))
        return false;
    for (int k = 0; k < s.boneMapCount; ++k)
    {
        // Each mapped bone indexes the bone matrices that update passes to skin.
        if (s.boneMap[k] >= s.transformCount)
            return false;
    }
    // Every bone the blend uses (the first always, the others when weighted) must be in the map.
    for (int v = 0; v < s.vertexCount; ++v)
    {
        const float* w = s.weights + 4 * v;
        const float* b = s.indices + 4 * v;
        for (int j = 0; j < 4; ++j)
        {
            if (std::isnan(w[j]) || std::isnan(b[j]))
                return false;
            if ((j == 0 || w[j] != 0.0f) && !(b[j] >= 0.0f && b[j] < float(s.boneMapCount)))
                return false;
        }
    }
    // Copying the source keeps the caller's arrays by pointer, so skin reads them again on every
    // update.
    m_source = s;
    for (int v = 0; v < s.vertexCount; ++v)
    {
        // The bind-pose positions and normals are copied so that an upload before the first update
        // still draws the unskinned mesh.
        float* dst = m_vertices.data() + u64(v) * VERTEX_ELEMENTS;
        for (int k = 0; k < 3; ++k)
        {
            dst[k] = s.positions[3 * v + k];
            dst[3 + k] = s.normals ? s.normals[3 * v + k] : 0.0f;
        }
    }
    m_dirty = true;
    m_ready = true;
    m_visible = true;
    return true;
}

void Uniform::skin(const float (*bones)[16], const float (*model)[16])
{
    const OsdMeshSource& s = m_source;
    // With no bone matrices the vertices keep their last values, and update still refines them.
    if (!bones)
        return;
    for (int k = 0; k < s.boneMapCount; ++k)
        s_palette[k] = Matrix4(s.inverseBind + 16 * k) * Matrix4(bones[s.boneMap[k]]);
    // Without a model matrix, a default-constructed Matrix4 is used.
    const Matrix4 modelMatrix = model ? Matrix4(model[0]) : Matrix4();
    for (int v = 0; v < s.vertexCount; ++v)
    {
        const float* w = s.weights + 4 * v;
        const float* b = s.indices + 4 * v;
        // The vertex matrix is the weighted sum of its bones' palette entries; the first bone is
        // always included, the others only when their weight is non-zero.
        Matrix4 m = s_palette[int(b[0])] * w[0];
        for (int j = 1; j < 4; ++j)
        {
            if (w[j] != 0.0f)
                m = m + s_palette[int(b[j])] * w[j];
        }
        const Vector3 p(s.positions[3 * v], s.positions[3 * v + 1], s.positions[3 * v + 2]);
        const Vector3 position = m.applyTransform(p);
        float* dst = m_vertices.data() + u64(v) * VERTEX_ELEMENTS;
        dst[0] = position.x;
        dst[1] = position.y;
        dst[2] = position.z;
        if (s.normals)
        {
            const Vector3 n(s.normals[3 * v], s.normals[3 * v + 1], s.normals[3 * v + 2]);
            // Normals are rotated by the skin matrix and then by the model matrix, while positions
            // get only the skin matrix.
            const Vector3 normal = modelMatrix.applyRotation(m.applyRotation(n));
            dst[3] = normal.x;
            dst[4] = normal.y;
            dst[5] = normal.z;
        }
    }
}

void Uniform::refine()
{
    // The lock is held through the whole refinement, so shutdown cannot reset the controller in
    // the middle of it.
    const std::lock_guard<std::mutex> lock(s_controllerMutex);
    if (!m_context || !s_controller)
        return;
    // The vertex array is bound with 8 floats per vertex; refinement reads the control vertices at
    // its front and writes the refined levels after them.
    m_context->Bind(m_vertices.data(), VERTEX_ELEMENTS, nullptr, 0);
    s_controller->Refine(*m_context);
    s_controller->Synchronize();
    m_context->Unbind();
}

void Uniform::copySeams()
{
    const OsdVertexSplitData& split = m_blob.split;
    // Split vertices are the last splitCount ones; each copies position and normal (floats 0-5)
    // from its source and keeps its own texture coordinate. Example: 120 total and 5 split put
    // source k into vertex 115 + k.
    const u32 first = u32(split.totalVertices - split.splitCount);
    for (u32 k = 0; k < split.sources.count(); ++k)
    {
        const float* src = m_vertices.data() + u64(split.sources[k]) * VERTEX_ELEMENTS;
        float* dst = m_vertices.data() + u64(first + k) * VERTEX_ELEMENTS;
        for (u32 e = 0; e < 6; ++e)
            dst[e] = src[e];
    }
}

void Uniform::update(const float (*bones)[16], const float (*model)[16])
{
    // The order matters: skin fills the control vertices, refine derives the finer levels from
    // them, and copySeams copies from the refined result.
    if (!m_ready)
        return;
    skin(bones, model);
    m_dirty = true;
    refine();
    copySeams();
}

void Uniform::setVisibility(const bool* visible)
{
    // Frame indices are known to fit the flags only once the mesh passed its checks.
    if (!m_ready)
    {
        m_visible = false;
        return;
    }
    bool any = false;
    for (MaterialAttribute& material : m_materials)
    {
        u32 shown = 0;
        for (const MaterialAttribute::Partition& partition : material.partitions)
        {
            // A null visibility array counts every partition as shown. Example: a material where 2
            // of its 3 partitions are shown becomes VISIBILITY_SOME.
            if (!visible || visible[partition.frameIndex])
                ++shown;
        }
        if (shown == 0)
            material.visibility = MaterialAttribute::VISIBILITY_NONE;
        else if (shown == material.partitions.count())
            material.visibility = MaterialAttribute::VISIBILITY_ALL;
        else
            material.visibility = MaterialAttribute::VISIBILITY_SOME;
        any = any || shown > 0;
    }
    // The mesh is visible when any material shows at least one partition.
    m_visible = any;
}

bool Uniform::isMaterialVisible(int material) const
{
    return material >= 0 && u32(material) < m_materials.count() &&
           m_materials[u32(material)].visibility != MaterialAttribute::VISIBILITY_NONE;
}

void Uniform::beginDraw()
{
    if (!m_blob.mesh || !m_ready)
        return;
    // Creates the buffers here when the constructor had no current context.
    createDeviceObjects();
    if (!m_vertexBuffer)
        return;
    const u32 offset = m_blob.finestOffset();
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Example: 500 vertices with the finest level at offset 380 upload 120 * 32 = 3840 bytes
    // starting at byte 12160.
    if (m_dirty)
    {
        // Only the finest level is drawn, so only it is uploaded.
        const u32 count = m_blob.vertexCount() - offset;
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(u64(offset) * VERTEX_BYTES),
                        GLsizeiptr(u64(count) * VERTEX_BYTES),
                        m_vertices.data() + u64(offset) * VERTEX_ELEMENTS);
        m_dirty = false;
    }
    // The element buffer stays bound for the draw calls that follow; neither binding is restored
    // here.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elementBuffer);
}

void Uniform::draw(int index, const bool* visible)
{
    if (!m_blob.mesh || !m_ready || !m_vertexBuffer || !isMaterialVisible(index))
        return;
    MaterialAttribute& material = m_materials[u32(index)];
    material.setVertexAttributes(VERTEX_ELEMENTS);
    if (material.positionLocation < 0)
        return;
    // A fully shown material, or a call with no visibility array, needs one draw over the
    // material's whole range. Example: firstTriangle 40 gives byte offset 480.
    if (material.visibility == MaterialAttribute::VISIBILITY_ALL || !visible)
    {
        glDrawElements(
            GL_TRIANGLES, GLsizei(material.triangleCount * 3), GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(uintptr_t(u64(material.firstTriangle) * TRIANGLE_BYTES)));
    }
    else
    {
        for (const MaterialAttribute::Partition& partition : material.partitions)
        {
            // Otherwise each shown partition is drawn on its own range.
            if (!visible[partition.frameIndex])
                continue;
            glDrawElements(
                GL_TRIANGLES, GLsizei(partition.triangleCount * 3), GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(uintptr_t(u64(partition.firstTriangle) * TRIANGLE_BYTES)));
        }
    }
    material.unsetVertexAttributes();
}

// ---- OSDWrapper --------------------------------------------------------------------------------

OSDWrapper::OSDWrapper(const unsigned char* data, int size)
{
    initialize();
    // A size below 1 skips deserializing, which leaves no mesh, so usable stays false.
    if (size >= 1)
        deserialize(data, size);
}

OSDWrapper::~OSDWrapper() = default;

void OSDWrapper::initialize()
{
    const std::lock_guard<std::mutex> lock(s_controllerMutex);
    if (!s_controller)
        s_controller = std::make_unique<OsdCpuComputeController>();
}

void OSDWrapper::shutdown()
{
    const std::lock_guard<std::mutex> lock(s_controllerMutex);
    s_controller.reset();
}

bool OSDWrapper::isInitialized()
{
    const std::lock_guard<std::mutex> lock(s_controllerMutex);
    return s_controller != nullptr;
}

bool OSDWrapper::deserialize(const unsigned char* data, int size)
{
    initialize();
    m_mesh.reset();
    m_error = nullptr;
    OsdBlob blob;
    // A failed read that set no message still reports OSD_ERROR_BUFFER_OVERRUN, so m_error is
    // never null after a failure.
    if (!data || size < 0 || !readOsdBlob(data, size_t(size), blob, &m_error))
    {
        if (!m_error)
            m_error = OSD_ERROR_BUFFER_OVERRUN;
        return false;
    }
    return createStructure(std::move(blob));
}

bool OSDWrapper::createStructure(OsdBlob&& blob)
{
    // Partitions and frame indices are copied because the blob is moved into the mesh on the next
    // line.
    const TArray<i32> partitions = blob.partitions;
    const TArray<i32> frames = blob.frameIndices;
    std::unique_ptr<OSDMeshInterface> mesh =
        OSDMeshInterface::create(osdSubdivisionType_e(blob.header.m_subdivType), std::move(blob));
    if (!mesh)
    {
        m_error = "only uniform subdivision is supported";
        return false;
    }
    u32 materials = 0;
    // Partitions are triples of packed id, first triangle and triangle count; the high 16 bits of
    // the id are the material and the low 16 bits the partition number. Example: 0x00020005 is
    // material 2, partition 5, and the list gets the largest material plus one.
    for (u32 p = 0; p < partitions.count(); p += 3)
    {
        const u32 m = u32(partitions[p]) >> 16;
        materials = m + 1 > materials ? m + 1 : materials;
    }
    TArray<MaterialAttribute>& list = mesh->getMaterials();
    if (!resizeArray(list, materials))
    {
        m_error = "out of memory";
        return false;
    }
    for (u32 p = 0; p < partitions.count(); p += 3)
    {
        const u32 m = u32(partitions[p]) >> 16;
        MaterialAttribute& material = list[m];
        // A negative materialIndex is taken as an entry not filled yet. A material's range is its
        // first partition's start plus the sum of all its counts, so one draw covers its
        // partitions only when they are consecutive in the index buffer.
        if (material.materialIndex < 0)
        {
            material.materialIndex = i32(m);
            material.firstTriangle = u32(partitions[p + 1]);
            material.triangleCount = u32(partitions[p + 2]);
            material.visibility = MaterialAttribute::VISIBILITY_ALL;
        }
        else
        {
            material.triangleCount += u32(partitions[p + 2]);
        }
        MaterialAttribute::Partition partition;
        partition.number = u32(partitions[p]) & 0xFFFF;
        partition.firstTriangle = u32(partitions[p + 1]);
        partition.triangleCount = u32(partitions[p + 2]);
        // The reader made sure every partition number has an entry.
        partition.frameIndex = frames[partition.number];
        material.partitions.pushBack(partition);
    }
    m_mesh = std::move(mesh);
    return true;
}

bool OSDWrapper::usable() const
{
    return m_mesh != nullptr;
}

bool OSDWrapper::setupFromMesh(const OsdMeshSource& source)
{
    if (!usable())
        return false;
    if (!m_mesh->setupFromMesh(source))
    {
        m_error = "the mesh does not fit its subdivision table";
        return false;
    }
    return true;
}

void OSDWrapper::setUpdateData(const float* bones, const float* model)
{
    // The bone array is kept by pointer and read at the next update; the model matrix is copied,
    // and a null model keeps the previous one.
    m_bones = bones;
    if (model)
        m_model = Matrix4(model);
}

void OSDWrapper::update()
{
    // Both pointers are viewed as arrays of 16-float matrices.
    if (usable())
        m_mesh->update(reinterpret_cast<const float(*)[16]>(m_bones),
                       reinterpret_cast<const float(*)[16]>(m_model.m));
}

void OSDWrapper::setVisibility(const bool* visible)
{
    if (usable())
        m_mesh->setVisibility(visible);
}

bool OSDWrapper::isVisible() const
{
    return usable() && m_mesh->isVisible();
}

bool OSDWrapper::isMaterialVisible(int material) const
{
    return usable() && m_mesh->isMaterialVisible(material);
}

void OSDWrapper::beginDraw()
{
    if (usable())
        m_mesh->beginDraw();
}

void OSDWrapper::draw(int material, const bool* visible)
{
    if (usable())
        m_mesh->draw(material, visible);
}

void OSDWrapper::endDraw()
{
    if (usable())
        m_mesh->endDraw();
}
} // namespace ZORBEL
