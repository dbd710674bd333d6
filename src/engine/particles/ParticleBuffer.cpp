/*
 * Draws particle systems as camera-facing quads. The constructor makes a CPU vertex array, one
 * fixed index buffer of two triangles per quad and two vertex buffers, all sized for the capacity.
 * draw sets the material's matrices and the particle uniforms, then walks the live particles in
 * batches no larger than the capacity: fillVertices expands each batch, which is uploaded to the
 * current vertex buffer and drawn before the buffers swap. fillVertices is static and touches no
 * buffer state.
 */
#include "engine/particles/ParticleBuffer.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/String.h"
#include "core/Time.h"
#include "engine/EngineLocator.h"
#include "engine/particles/ParticleDefinition.h"
#include "engine/resources/Material.h"
#include "engine/resources/TextureResource.h"
#include "graphics/BufferObject.h"
#include "graphics/Camera.h"
#include "graphics/EnableManager.h"
#include "graphics/LightParameters.h"
#include "graphics/RenderDevice.h"
#include "graphics/Shader.h"
#include "graphics/ShaderCombination.h"
#include "graphics/ShaderFx.h"
#include "graphics/Technique.h"
#include "graphics/Texture.h"
#include "graphics/gl/InterleavedVertexData.h"
#include "math/Vector2.h"

#include <cmath>
#include <memory>
#include <new>

namespace ZORBEL
{
namespace
{
// The particle shader's parameters, hashed once.
struct ParticleUniforms
{
    // Hashed once, on the first call to uniforms(), since the struct lives in a function-local
    // static.
    u32 time = hashstr("u_time");
    u32 numFrames = hashstr("u_numFrames");
    u32 textureSize = hashstr("u_textureSize");
    u32 frameSize = hashstr("u_frameSize");
    u32 frameStride = hashstr("u_frameStride");
    u32 frameRatio = hashstr("u_frameRatio");
    u32 frameScale = hashstr("u_frameScale");
    u32 sizeScaleX = hashstr("u_particleSizeScaleX");
    u32 sizeScaleY = hashstr("u_particleSizeScaleY");
    u32 rotation = hashstr("u_particleRotation");
    u32 colors = hashstr("u_particleColors");
    u32 color = hashstr("u_color");
    u32 curvature = hashstr("u_curvature");
    u32 emissive = hashstr("u_emissive");
    u32 gamma = hashstr("u_gamma");
    u32 invGamma = hashstr("u_invGamma");
};

const ParticleUniforms& uniforms()
{
    static const ParticleUniforms s_uniforms;
    return s_uniforms;
}

constexpr f32 GAMMA = 2.2f;
constexpr f32 INV_GAMMA = 0.45454544f;
// Normalized ages are clamped to this, so no vertex carries an age of 1 or more.
constexpr f32 MAX_NORMALIZED_AGE = 0.999f;

struct Corner
{
    f32 code;
    f32 sx;
    f32 sy;
};
// Corners run (-1,-1), (1,-1), (1,1), (-1,1) around the quad, matching the 0,1,2 and 0,2,3 index
// pattern the constructor writes.
constexpr Corner CORNERS[4] = {
    {0.1f, -1.0f, -1.0f}, {1.1f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, -1.0f, 1.0f}};

// The attributes cover the 40-byte vertex in order: position with corner, offset with rotation and
// age, then the color bytes and the frame bytes.
const util::AttributeDesc ATTRIBUTES[4] = {
    {0, "a_pos", 4, 4, false},
    {0, "a_size", 4, 4, false},
    {1, "a_col", 4, 1, true},
    {1, "a_frame", 4, 1, false},
};

// The texture the material's first binding shows, when it has a device texture.
const Texture* firstTexture(Material& material)
{
    const Material::ResourceBinding* binding = material.getResource(0);
    if (!binding)
        return nullptr;
    if (binding->type == Material::BINDING_TEXTURE_OBJECT)
        return binding->texture;
    if (binding->type == Material::BINDING_TEXTURE)
    {
        // A texture resource that yields nothing falls through to null, and draw then uses the
        // default texture.
        if (const TextureResource* texture = binding->resource.getResource<TextureResource>())
            return texture->getTexture();
    }
    return nullptr;
}

f32 globalSeconds()
{
    GlobalTime* clocks = Locator::m_cachedGlobalTime;
    const Time* time = clocks ? clocks->getTime(0) : nullptr;
    return time ? time->getSeconds() : 0.0f;
}
} // namespace

ParticleBuffer::ParticleBuffer(u32 capacity)
    : m_capacity(capacity == 0 || capacity > MAX_CAPACITY ? MAX_CAPACITY : capacity)
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    // The CPU array exists even without a render device, but then no device buffers are made,
    // isReady stays false and draw returns early.
    m_vertices.reserve(m_capacity * VERTICES_PER_PARTICLE, false);
    m_vertices.setCount(m_capacity * VERTICES_PER_PARTICLE);
    if (!device)
        return;
    // A failed nothrow allocation leaves the index buffer null, which also keeps isReady false.
    std::unique_ptr<u16[]> indices(new (std::nothrow) u16[m_capacity * INDICES_PER_PARTICLE]);
    if (indices)
    {
        for (u32 i = 0; i < m_capacity; ++i)
        {
            // Fits 16 bits: the last quad, i = 16383, starts at 65532 and ends at 65535.
            const u16 v = u16(i * VERTICES_PER_PARTICLE);
            u16* quad = &indices[i * INDICES_PER_PARTICLE];
            quad[0] = v;
            quad[1] = u16(v + 1);
            quad[2] = u16(v + 2);
            quad[3] = v;
            quad[4] = u16(v + 2);
            quad[5] = u16(v + 3);
        }
        m_indexBuffer = device->createIndexBuffer(indices.get(), 2, m_capacity * INDICES_PER_PARTICLE);
    }
    // Made empty with room for a full batch; draw uploads each batch's vertices.
    for (VertexBuffer*& buffer : m_vertexBuffers)
        buffer =
            device->createVertexBuffer(nullptr, sizeof(ParticleVertex), m_capacity * VERTICES_PER_PARTICLE);
}

ParticleBuffer::~ParticleBuffer()
{
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    if (!device)
        return;
    for (VertexBuffer* buffer : m_vertexBuffers)
        device->destroyVertexBuffer(buffer);
    device->destroyIndexBuffer(m_indexBuffer);
}

void ParticleBuffer::fillVertices(const Particle* first, u32 count, const ParticleDefinition& def,
                                  const Matrix4& worldView, ParticleVertex* out)
{
    const Vector3 row0 = worldView.getRow(0);
    const Vector3 row1 = worldView.getRow(1);
    for (u32 i = 0; i < count; ++i)
    {
        const Particle& p = first[i];
        f32 rotation = p.rotation;
        if (def.velocityAligned)
        {
            // a and b are the velocity's components along rows 0 and 1 of worldView, and the quad
            // turns by atan2(a, b): a = 1, b = 0 subtracts pi/2.
            const f32 a = p.velocity.dot(row0);
            const f32 b = p.velocity.dot(row1);
            // A zero projected velocity leaves the particle's own rotation unchanged.
            if (a != 0.0f || b != 0.0f)
                rotation -= std::atan2(a, b);
        }
        // A life span of 0 has no fraction of life: it counts as ended.
        f32 age = p.lifeSpan > 0.0f ? p.age / p.lifeSpan : 1.0f;
        // The negated test also catches NaN. Example: age 1.5 with a life span of 1 gives 1.5,
        // clamped to 0.999.
        if (!(age < MAX_NORMALIZED_AGE))
            age = MAX_NORMALIZED_AGE;
        u8 frame[4] = {0, 0, 0, 0};
        if (def.numFrames != 0)
        {
            // Range-checked before any conversion: a frame past what a byte index can reach
            // shows the clamped frame rather than an undefined conversion.
            f32 value = p.frame;
            // Negative values and NaN become 0.
            if (!(value >= 0.0f))
                value = 0.0f;
            if (value > 16777216.0f)
                value = 16777216.0f;
            // Example: frame 2.25 of 4 frames gives frame 2, next frame 3 and blend u32(0.25 *
            // 255) = 63; frame 3 wraps its next to 0, and frame 300 is stored as its low byte, 44.
            const u32 f = u32(value);
            frame[0] = u8(f & 0xFFu);
            frame[1] = u8(((f + 1) % def.numFrames) & 0xFFu);
            frame[2] = u8(u32((value - f32(f)) * 255.0f) & 0xFFu);
        }
        // Half sizes, signed per corner below, so the quad is centered on the particle position.
        const f32 hx = p.size.x * 0.5f;
        const f32 hy = p.size.y * 0.5f;
        for (u32 c = 0; c < VERTICES_PER_PARTICLE; ++c)
        {
            // All four vertices carry the same particle data; only corner and offset differ.
            ParticleVertex& v = out[i * VERTICES_PER_PARTICLE + c];
            v.position[0] = p.position.x;
            v.position[1] = p.position.y;
            v.position[2] = p.position.z;
            v.corner = CORNERS[c].code;
            v.offset[0] = CORNERS[c].sx * hx;
            v.offset[1] = CORNERS[c].sy * hy;
            v.rotation = rotation;
            v.normalizedAge = age;
            v.color[0] = p.color.r;
            v.color[1] = p.color.g;
            v.color[2] = p.color.b;
            v.color[3] = p.color.a;
            for (u32 k = 0; k < 4; ++k)
                v.frame[k] = frame[k];
        }
    }
}

void ParticleBuffer::draw(const Camera* camera, const ParticleDrawInput& input)
{
    const EnableManager* switches = Locator::find<EnableManager>();
    // Without an EnableManager the particles switch counts as on.
    if ((switches && !switches->isEnabled(EnableManager::SWITCH_PARTICLES)) || !camera || !input.definition ||
        !isReady())
        return;
    Material* material = input.material;
    ShaderFx* fx = material ? material->getShaderFx() : nullptr;
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    if (!fx || !device)
        return;
    const ParticleDefinition& def = *input.definition;
    // World-space systems draw with the identity model, so positions pass through the view alone.
    const Matrix4 model = def.worldSpace ? Matrix4::getIdentity() : input.emitterWorld;
    const Matrix4 worldView = model * camera->getViewMatrix();
    // The normal matrix is the inverse transpose of worldView.
    Matrix4 normal;
    worldView.getInverse(normal);
    normal.transpose();

    material->applyToShader();
    fx->setProjMatrix(camera->getProjMatrix());
    fx->setWorldViewMatrix(worldView);
    fx->setViewMatrix(camera->getViewMatrix());
    fx->setNormalMatrix(normal);

    const Texture* texture = firstTexture(*material);
    if (!texture)
        texture = RenderDevice::m_defaultTexture;
    const Vector2 t =
        texture ? Vector2(f32(texture->getWidth()), f32(texture->getHeight())) : Vector2(1.0f, 1.0f);
    // Signed: a size not above 0 means the whole texture.
    Vector2 s(f32(def.frameSize[0]), f32(def.frameSize[1]));
    if (def.frameSize[0] <= 0 || def.frameSize[1] <= 0)
        s = t;

    ShaderParamBlock& block = fx->getParameters();
    const ParticleUniforms& names = uniforms();
    const f32 seconds = globalSeconds();
    const f32 numFrames = f32(def.numFrames);
    // Example: a 512 by 256 texture with 64 by 64 frames gives stride floor(512 / 64) = 8, ratio
    // (0.125, 0.25) and scale (0.984375, 0.984375); a frame size of 0 makes s equal t, giving
    // stride 1 and ratio (1, 1).
    const f32 stride = std::floor(t.x / s.x);
    const Vector2 ratio(s.x / t.x, s.y / t.y);
    const Vector2 scale(1.0f - 1.0f / s.x, 1.0f - 1.0f / s.y);
    const Vector4 sizeX(def.sizeScaleCurve[0].x, def.sizeScaleCurve[1].x, def.sizeScaleCurve[2].x,
                        def.sizeScaleCurve[3].x);
    const Vector4 sizeY(def.sizeScaleCurve[0].y, def.sizeScaleCurve[1].y, def.sizeScaleCurve[2].y,
                        def.sizeScaleCurve[3].y);
    const Vector4 rotation(def.rotationCurve[0], def.rotationCurve[1], def.rotationCurve[2],
                           def.rotationCurve[3]);
    Matrix4 colors;
    // Element 4 * c + k holds component c (x, y, z, w) of curve point k, so each run of four holds
    // one component across the four points.
    for (u32 k = 0; k < 4; ++k)
    {
        colors[k] = def.colorCurve[k].x;
        colors[4 + k] = def.colorCurve[k].y;
        colors[8 + k] = def.colorCurve[k].z;
        colors[12 + k] = def.colorCurve[k].w;
    }
    const Vector4 tint = input.color;
    block.set({names.time}, &seconds, 1);
    block.set({names.numFrames}, &numFrames, 1);
    block.set({names.textureSize}, &t, 1);
    block.set({names.frameSize}, &s, 1);
    block.set({names.frameStride}, &stride, 1);
    block.set({names.frameRatio}, &ratio, 1);
    block.set({names.frameScale}, &scale, 1);
    block.set({names.sizeScaleX}, &sizeX, 1);
    block.set({names.sizeScaleY}, &sizeY, 1);
    block.set({names.rotation}, &rotation, 1);
    block.set({names.colors}, &colors, 1);
    block.set({names.color}, &tint, 1);
    block.set({names.curvature}, &def.curvature, 1);
    block.set({names.emissive}, &def.emissive, 1);
    block.set({names.gamma}, &GAMMA, 1);
    block.set({names.invGamma}, &INV_GAMMA, 1);
    // Lights go only to materials with the lighting flag, and only when the input has them.
    if ((material->getShaderFlags() & SCF_LIGHTING) && input.lights)
        input.lights->applyToShader(block);

    // Null particles draw nothing, whatever count says.
    const u32 live = input.particles ? input.count : 0;
    const int technique = material->getTechniqueIndex();
    // Counted up to the live count, so the loop cannot wrap past it.
    for (u32 start = 0; start < live;)
    {
        // Example: 40000 live particles with capacity 16384 draw batches of 16384, 16384 and 7232,
        // into buffers 0, 1, 0 when m_current starts at 0.
        const u32 n = live - start < m_capacity ? live - start : m_capacity;
        fillVertices(input.particles + start, n, def, worldView, m_vertices.data());
        VertexBuffer* buffer = m_vertexBuffers[m_current];
        device->updateVertexBuffer(buffer, 0, n * VERTICES_PER_PARTICLE * u32(sizeof(ParticleVertex)),
                                   m_vertices.data());
        // Fetched per batch; a missing shader or technique ends the draw, leaving later batches
        // undrawn and m_current unflipped for this one.
        Shader* shader = fx->getShader(technique, material->getShaderFlags());
        Technique* record = fx->getTechnique(technique);
        if (!shader || !record)
            return;
        shader->set();
        shader->syncTextures(record->samplerStates);
        shader->syncParameters();
        device->setRenderState(record->renderState, false);
        util::setInterleavedVertexData(ATTRIBUTES, 4, int(sizeof(ParticleVertex)), buffer->id(), 0);
        device->drawPrimitive(PT_TRIANGLES, m_indexBuffer, 0, n * INDICES_PER_PARTICLE);
        // m_current persists across draws, so the next draw starts on the buffer this one did not
        // use last.
        m_current ^= 1u;
        start += n;
    }
}
} // namespace ZORBEL
