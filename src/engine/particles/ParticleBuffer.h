#pragma once

#include "core/NonCopyable.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "math/Matrix4.h"
#include "math/Vector4.h"

#include <cstddef>

namespace ZORBEL
{
class Camera;
class IndexBuffer;
class LightParameters;
class Material;
class VertexBuffer;
struct Particle;
struct ParticleDefinition;

// What one emitter hands the buffer to draw.
struct ParticleDrawInput
{
    const Particle* particles = nullptr;
    u32 count = 0;
    const ParticleDefinition* definition = nullptr;
    Material* material = nullptr;
    // The emitter node's world matrix; world-space systems draw with the identity instead.
    Matrix4 emitterWorld;
    Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
    // The render manager's lights, for lit materials; may be null.
    const LightParameters* lights = nullptr;
};

// One corner of a particle's quad, as the particle shader reads it ("a_pos", "a_size", "a_col",
// "a_frame").
struct ParticleVertex
{
    f32 position[3];
    f32 corner;    // 0.1, 1.1, 1.0, 0.0 for corners 0 to 3
    f32 offset[2]; // half the size, signed by the corner
    f32 rotation;  // radians
    f32 normalizedAge;
    u8 color[4];
    u8 frame[4]; // frame, next frame, blend (0-255), 0
};
static_assert(sizeof(ParticleVertex) == 40);
static_assert(offsetof(ParticleVertex, offset) == 16 && offsetof(ParticleVertex, color) == 32 &&
              offsetof(ParticleVertex, frame) == 36);

// Draws an emitter's live particles as camera-facing quads, in batches of at most capacity
// particles written alternately into two vertex buffers (one may still be in use by the GPU
// while the next is filled). One per loaded particle system, shared by its emitters.
class ParticleBuffer : public NonCopyable
{
public:
    // 16-bit indices reach 4 * 16384 - 1.
    static constexpr u32 MAX_CAPACITY = 16384;
    static constexpr u32 VERTICES_PER_PARTICLE = 4;
    static constexpr u32 INDICES_PER_PARTICLE = 6;

    // A capacity of 0 or above MAX_CAPACITY is taken as MAX_CAPACITY.
    explicit ParticleBuffer(u32 capacity);
    ~ParticleBuffer();

    u32 getCapacity() const { return m_capacity; }
    // Whether both vertex buffers and the index buffer exist on the device.
    bool isReady() const { return m_vertexBuffers[0] && m_vertexBuffers[1] && m_indexBuffer; }
    // The vertex buffer the next batch writes (0 or 1).
    u32 getCurrentVertexBuffer() const { return m_current; }
    VertexBuffer* getVertexBuffer(u32 i) const { return i < 2 ? m_vertexBuffers[i] : nullptr; }
    IndexBuffer* getIndexBuffer() const { return m_indexBuffer; }
    const ParticleVertex* getVertices() const { return m_vertices.data(); }

    // Nothing when the particles switch is off, the material has no effect or the buffers are
    // missing; drawing stops at a batch whose program cannot be had.
    void draw(const Camera* camera, const ParticleDrawInput& input);

    // The four vertices of count particles from first into out (4 * count entries). worldView
    // turns velocities to screen directions for velocity-aligned systems.
    static void fillVertices(const Particle* first, u32 count, const ParticleDefinition& def,
                             const Matrix4& worldView, ParticleVertex* out);

private:
    VertexBuffer* m_vertexBuffers[2] = {nullptr, nullptr}; // owned through the render device
    TArray<ParticleVertex> m_vertices;
    u32 m_capacity = 0;
    IndexBuffer* m_indexBuffer = nullptr; // owned through the render device
    u32 m_current = 0;
};
} // namespace ZORBEL
