/*
 * Executes each recorded render command's payload against the device and lights held in a
 * RenderCommandContext. Most commands push state into the material's ShaderFx (matrices, bone
 * palette, vertex data) and do nothing when the material has no effect. SetShaderState writes the
 * frame-wide uniforms, binds the program and reports whether one was found, so the dispatcher can
 * skip the next draw. Draw and subdivision commands hand off to the device, the OSD manager or a
 * registered engine hook.
 */
#include "engine/render/RenderCommands.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/String.h"
#include "core/Time.h"
#include "engine/EngineHooks.h"
#include "engine/render/RenderView.h"
#include "engine/resources/Material.h"
#include "graphics/LightParameters.h"
#include "graphics/OSDManager.h"
#include "graphics/Shader.h"
#include "graphics/ShaderCombination.h"
#include "graphics/ShaderFx.h"
#include "graphics/Technique.h"
#include "math/Vector2.h"

namespace ZORBEL
{
namespace
{
// The shader's own effect, or null when the material has none (yet).
ShaderFx* effectOf(Material* material)
{
    return material ? material->getShaderFx() : nullptr;
}

// Seconds of the first clock of the global time service, or 0 when the service or that clock is
// absent, so shaders still get a defined u_time.
f32 globalSeconds()
{
    GlobalTime* clocks = Locator::m_cachedGlobalTime;
    const Time* time = clocks ? clocks->getTime(0) : nullptr;
    return time ? time->getSeconds() : 0.0f;
}

// The frame-wide uniforms every program may declare, hashed once.
struct FrameUniforms
{
    u32 time = hashstr("u_time");
    u32 screenSize = hashstr("u_screenSize");
    u32 aspectRatio = hashstr("u_aspectRatio");
    u32 gamma = hashstr("u_gamma");
    u32 invGamma = hashstr("u_invGamma");
};

const FrameUniforms& frameUniforms()
{
    // Function-local static: the five names are hashed on first use rather than per command, and
    // the language runs its initialisation only once.
    static const FrameUniforms s_uniforms;
    return s_uniforms;
}

constexpr f32 GAMMA = 2.2f;
// The float reciprocal of GAMMA, passed to shaders so they need not divide.
constexpr f32 INV_GAMMA = 0.45454544f;
} // namespace

void DrawPrimitiveState::execute(const RenderCommandContext& context) const
{
    // Without a device in the context the draw is skipped silently; the payload's u32 type is
    // converted back to the enum here.
    if (context.device)
        context.device->drawPrimitive(EPrimitiveType(type), indices, start, count);
}

void DrawParticleSystemState::execute(const RenderCommandContext& /*context*/) const
{
    // Emitters live above the render layer and draw themselves with the camera.
    if (emitter && EngineHooks::registered().drawParticleEmitter)
        EngineHooks::registered().drawParticleEmitter(emitter, camera);
}

bool SetShaderState::execute(const RenderCommandContext& context) const
{
    ShaderFx* fx = effectOf(material);
    if (!fx)
        return false;
    const int technique = material->getTechniqueIndex();
    ShaderParamBlock& block = fx->getParameters();
    const FrameUniforms& names = frameUniforms();

    const f32 seconds = globalSeconds();
    // Uniforms are written into the effect's parameter block first; syncParameters below uploads
    // them once the program is bound, so this order must be kept.
    block.set({names.time}, &seconds, 1);
    const Viewport viewport = view ? view->getViewport() : Viewport{};
    const Vector2 screenSize(f32(viewport.width), f32(viewport.height));
    block.set({names.screenSize}, &screenSize, 1);
    // A zero width yields 0 instead of a division; 1280 by 720 gives about 1.778.
    const f32 aspect = viewport.width != 0 ? f32(viewport.width) / f32(viewport.height) : 0.0f;
    block.set({names.aspectRatio}, &aspect, 1);
    if ((flags & SCF_LIGHTING) && context.lights)
        context.lights->applyToShader(block);
    block.set({names.gamma}, &GAMMA, 1);
    block.set({names.invGamma}, &INV_GAMMA, 1);

    // When the effect has no program for this technique and flag combination, the function returns
    // false after the parameters are written but before anything is bound.
    Shader* shader = fx->getShader(technique, flags);
    Technique* techniqueRecord = fx->getTechnique(technique);
    if (!shader || !techniqueRecord)
        return false;
    shader->set();
    // Subdivision meshes bind their own vertex buffers.
    if (!(flags & SCF_OSD))
        shader->syncBuffers();
    shader->syncTextures(techniqueRecord->samplerStates);
    shader->syncParameters();
    if (context.device)
        context.device->setRenderState(techniqueRecord->renderState, false);
    return true;
}

void SetBlendPaletteState::execute(const RenderCommandContext& /*context*/) const
{
    // count is clamped to MAX_BONES, the palette array's length, so a recorded count of 60 passes
    // only 51 matrices and nothing is read past the payload.
    if (ShaderFx* fx = effectOf(material))
        fx->setBlendPalette(palette, count < MAX_BONES ? count : MAX_BONES);
}

void SetVertexDataState::execute(const RenderCommandContext& /*context*/) const
{
    ShaderFx* fx = effectOf(material);
    if (fx && vertexData)
        fx->setVertexData(*vertexData);
}

void SetMaterialState::execute(const RenderCommandContext& /*context*/) const
{
    if (material)
        material->applyToShader();
}

void SetTransformsState::execute(const RenderCommandContext& /*context*/) const
{
    ShaderFx* fx = effectOf(material);
    if (!fx)
        return;
    // All six matrices were computed when the command was recorded; none is derived from another
    // here.
    fx->setWorldMatrix(world);
    fx->setViewMatrix(view);
    fx->setProjMatrix(projection);
    fx->setWorldViewMatrix(worldView);
    fx->setWorldViewProjMatrix(worldViewProjection);
    fx->setNormalMatrix(normal);
}

void OSDDrawBeginState::execute(const RenderCommandContext& context) const
{
    OSDManager::beginDraw(wrapper, context.device);
}

void OSDDrawEndState::execute(const RenderCommandContext& context) const
{
    OSDManager::endDraw(wrapper, context.device);
}

void OSDDrawMaterialState::execute(const RenderCommandContext& /*context*/) const
{
    OSDManager::drawMaterial(wrapper, material, visibility);
}
} // namespace ZORBEL
