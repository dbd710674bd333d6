#pragma once

#include "core/Types.h"
#include "graphics/RenderDevice.h"
#include "math/Matrix4.h"

#include <cstddef>

namespace ZORBEL
{
class Camera;
class IndexBuffer;
class LightParameters;
class Material;
class OSDWrapper;
class RenderView;
class SGParticleEmitter;
class VertexData;

// Ids of the recorded render commands. Fixed: recorded runs and their readers rely on them.
enum ERenderCommand : u32
{
    RC_DRAW_PRIMITIVE = 0,
    RC_DRAW_PARTICLE_SYSTEM = 1,
    RC_SET_SHADER = 2,
    RC_SET_BLEND_PALETTE = 3,
    RC_SET_VERTEX_DATA = 4,
    RC_SET_MATERIAL = 5,
    RC_SET_TRANSFORMS = 6,
    RC_OSD_DRAW_BEGIN = 7,
    RC_OSD_DRAW_END = 8,
    RC_OSD_DRAW_MATERIAL = 9,
    RC_COUNT = 10,
};

// What a command needs at execution besides its payload.
struct RenderCommandContext
{
    RenderDevice* device = nullptr;          // not owned
    const LightParameters* lights = nullptr; // the render manager's, written into lit shaders
};

// The payload of each command, as recorded: plain data with 64-bit pointers at their natural
// alignment. Each has one operation, execute, over the payload.
struct DrawPrimitiveState
{
    static constexpr u32 ID = RC_DRAW_PRIMITIVE;
    u32 type = PT_TRIANGLES; // EPrimitiveType
    const IndexBuffer* indices = nullptr;
    u32 start = 0;
    u32 count = 0;

    void execute(const RenderCommandContext& context) const;
};

struct DrawParticleSystemState
{
    static constexpr u32 ID = RC_DRAW_PARTICLE_SYSTEM;
    SGParticleEmitter* emitter = nullptr;
    const Camera* camera = nullptr;

    void execute(const RenderCommandContext& context) const;
};

struct SetShaderState
{
    static constexpr u32 ID = RC_SET_SHADER;
    Material* material = nullptr;
    RenderView* view = nullptr;
    u32 flags = 0; // shader-combination flags

    // False when the material has no program for the flags: nothing was set, and the batch's next
    // draw must not run with what an earlier batch left bound.
    bool execute(const RenderCommandContext& context) const;
};

struct SetBlendPaletteState
{
    static constexpr u32 ID = RC_SET_BLEND_PALETTE;
    // The shader constant MAX_BONES_PER_GROUP.
    static constexpr u32 MAX_BONES = 51;
    Material* material = nullptr;
    Matrix4 palette[MAX_BONES];
    u32 count = 0;

    void execute(const RenderCommandContext& context) const;
};

struct SetVertexDataState
{
    static constexpr u32 ID = RC_SET_VERTEX_DATA;
    Material* material = nullptr;
    const VertexData* vertexData = nullptr;

    void execute(const RenderCommandContext& context) const;
};

struct SetMaterialState
{
    static constexpr u32 ID = RC_SET_MATERIAL;
    Material* material = nullptr;

    void execute(const RenderCommandContext& context) const;
};

struct SetTransformsState
{
    static constexpr u32 ID = RC_SET_TRANSFORMS;
    Material* material = nullptr;
    Matrix4 world;
    Matrix4 view;
    Matrix4 projection;
    Matrix4 worldView;
    Matrix4 worldViewProjection;
    Matrix4 normal;

    void execute(const RenderCommandContext& context) const;
};

struct OSDDrawBeginState
{
    static constexpr u32 ID = RC_OSD_DRAW_BEGIN;
    OSDWrapper* wrapper = nullptr;

    void execute(const RenderCommandContext& context) const;
};

struct OSDDrawEndState
{
    static constexpr u32 ID = RC_OSD_DRAW_END;
    OSDWrapper* wrapper = nullptr;

    void execute(const RenderCommandContext& context) const;
};

struct OSDDrawMaterialState
{
    static constexpr u32 ID = RC_OSD_DRAW_MATERIAL;
    OSDWrapper* wrapper = nullptr;
    i32 material = 0;
    bool* visibility = nullptr;

    void execute(const RenderCommandContext& context) const;
};

// Recorded runs are read back by these sizes; every one is a multiple of 8, so records that
// start 8-aligned keep their pointers aligned.
static_assert(sizeof(DrawPrimitiveState) == 24 && offsetof(DrawPrimitiveState, indices) == 8);
static_assert(sizeof(DrawParticleSystemState) == 16);
static_assert(sizeof(SetShaderState) == 24 && offsetof(SetShaderState, flags) == 16);
static_assert(sizeof(SetBlendPaletteState) == 3280 && offsetof(SetBlendPaletteState, count) == 3272);
static_assert(sizeof(SetVertexDataState) == 16);
static_assert(sizeof(SetMaterialState) == 8);
static_assert(sizeof(SetTransformsState) == 392);
static_assert(sizeof(OSDDrawBeginState) == 8 && sizeof(OSDDrawEndState) == 8);
static_assert(sizeof(OSDDrawMaterialState) == 24 && offsetof(OSDDrawMaterialState, visibility) == 16);
} // namespace ZORBEL
