/*
 * Builds post-effect passes from descriptions and runs them in order over a view's target.
 * addEffect resolves every input once: it makes texture resources and finds earlier passes by name
 * hash, and it sizes the new pass's target from the last size given to resize. resize follows the
 * view's size through each pass's divisors and test-binds each target. draw hands each pass's
 * output on as the "previous" input of the next. The per-pass failure flag is shared: draw sets it
 * to log a failure once, and resize clears it or sets it again.
 */
#include "engine/render/PostEffectChain.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/Time.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/resources/TextureResource.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTarget.h"
#include "graphics/ShaderFx.h"
#include "graphics/Texture.h"
#include "math/Vector2.h"

namespace ZORBEL
{
namespace
{
u32 dividedSize(u32 size, u32 divisor)
{
    // 1920 with divisor 3 gives 640; 1 with divisor 2 gives 0 and a divisor of 0 gives 0, and both
    // then become 1, so a target is never empty.
    const u32 divided = divisor ? size / divisor : 0;
    return divided ? divided : 1;
}

f32 globalSeconds()
{
    GlobalTime* clocks = Locator::m_cachedGlobalTime;
    // The time comes from global clock 0, or is 0 seconds when no clock is available.
    const Time* clock = clocks ? clocks->getTime(0) : nullptr;
    return clock ? clock->getSeconds() : 0.0f;
}
} // namespace

PostEffectChain::PostEffectChain(RenderDevice* device) : m_device(device) {}

PostEffectChain::~PostEffectChain()
{
    clear();
}

PostEffect* PostEffectChain::addEffect(const PostEffectDescription& desc)
{
    if (!m_device)
        return nullptr;
    const char* name = desc.name.c_str();
    if (desc.inputCount > PostEffectDescription::MAX_INPUTS)
    {
        Log::error("PostEffect '%s': %u inputs given, a pass takes at most %u", name, desc.inputCount,
                   PostEffectDescription::MAX_INPUTS);
        return nullptr;
    }

    // Inputs are resolved into a local copy, so a failure partway through leaves the chain as it
    // was.
    PostEffectInput inputs[PostEffectDescription::MAX_INPUTS];
    for (u32 i = 0; i < desc.inputCount; ++i)
    {
        PostEffectInput& input = inputs[i];
        input = desc.inputs[i];
        if (input.kind == POST_EFFECT_INPUT_TEXTURE)
        {
            ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
            input.texture = manager ? manager->make(Uri(input.name.c_str()), TextureResource::_RTTI()->hash)
                                    : ResourceHandle();
            if (!input.texture)
            {
                Log::error("PostEffect '%s': input %u: no texture resource for '%s'", name, i,
                           input.name.c_str());
                return nullptr;
            }
        }
        else if (input.kind == POST_EFFECT_INPUT_PASS)
        {
            const u32 hash = hashstr(input.name.c_str());
            // The first pass with a matching name hash wins.
            for (u32 p = 0; p < m_effects.size(); ++p)
            {
                if (m_effects[p]->m_passNameHash == hash)
                {
                    input.effectIndex = p;
                    break;
                }
            }
            // Only a pass already in the chain has drawn by the time this one reads it.
            if (input.effectIndex >= m_effects.size())
            {
                Log::error("PostEffect '%s': input %u names no earlier pass ('%s')", name, i,
                           input.name.c_str());
                return nullptr;
            }
        }
    }

    // Before the first resize the chain's size is 0 x 0, so the target comes out 1 x 1.
    const u32 width = dividedSize(m_width, desc.widthDivisor);
    const u32 height = dividedSize(m_height, desc.heightDivisor);
    RenderTarget* target = m_device->createRenderTarget(width, height);
    if (!target)
    {
        Log::error("PostEffect '%s': the device makes no %ux%u render target", name, width, height);
        return nullptr;
    }
    // The pass is created before the surface is added so that, if addSurface fails, unique_ptr
    // destroys the pass and the pass destroys the target through the device.
    auto effect = std::make_unique<PostEffect>(m_device, target);
    if (!target->addSurface(RTA_COLOR0, desc.outputPixelFormat, RTT_TEXTURE_2D, desc.outputMipCount, 1))
    {
        Log::error("PostEffect '%s': its target refuses an output of format %d", name,
                   int(desc.outputPixelFormat));
        return nullptr;
    }
    effect->setName(desc.name);
    effect->setShader(Uri(desc.shaderUri.c_str()), desc.techniqueName.c_str());
    effect->m_passNameHash = hashstr(name);
    effect->m_enabled = 1;
    effect->m_inputCount = desc.inputCount;
    effect->m_widthDivisor = desc.widthDivisor;
    effect->m_heightDivisor = desc.heightDivisor;
    for (u32 i = 0; i < desc.inputCount; ++i)
        effect->m_inputs[i] = inputs[i];
    m_effects.push_back(std::move(effect));
    // The pointer stays valid while the chain keeps the pass, even after later additions, because
    // the vector holds unique_ptrs.
    return m_effects.back().get();
}

void PostEffectChain::resize(u32 width, u32 height)
{
    for (const std::unique_ptr<PostEffect>& effect : m_effects)
    {
        RenderTarget* target = effect->m_renderTarget;
        target->resize(dividedSize(width, effect->m_widthDivisor),
                       dividedSize(height, effect->m_heightDivisor));
        // Building the frame buffer now keeps it out of the frame; a size that works again may
        // also mend a pass that failed.
        effect->m_failureReported = false;
        if (target->bind())
            target->unbind();
        else
        {
            effect->m_failureReported = true;
            Log::error("PostEffect '%s': its %ux%u target cannot be made; the pass is skipped",
                       effect->getName().c_str(), target->getWidth(), target->getHeight());
        }
    }
    m_width = width;
    m_height = height;
}

const Texture* PostEffectChain::resolveInput(const PostEffectInput& input, u32 pass,
                                             const RenderTarget* source, const Texture* output) const
{
    switch (input.kind)
    {
    case POST_EFFECT_INPUT_VIEW_TARGET:
        return source && input.attachment < RTA_COUNT
                   ? source->getTexture(static_cast<ERenderTargetAttachment>(input.attachment))
                   : nullptr;
    case POST_EFFECT_INPUT_PASS:
        // Only a pass earlier in the order can feed this one; any other index yields no texture.
        return input.effectIndex < pass ? m_effects[input.effectIndex]->m_renderTarget->getTexture(RTA_COLOR0)
                                        : nullptr;
    case POST_EFFECT_INPUT_PREVIOUS:
        return output;
    case POST_EFFECT_INPUT_TEXTURE:
    {
        TextureResource* resource = input.texture.getResource<TextureResource>();
        return resource ? resource->getTexture() : nullptr;
    }
    case POST_EFFECT_INPUT_RENDER_TARGET:
        return input.renderTarget && input.attachment < RTA_COUNT
                   ? input.renderTarget->getTexture(static_cast<ERenderTargetAttachment>(input.attachment))
                   : nullptr;
    default:
        return nullptr;
    }
}

Texture* PostEffectChain::draw(const RenderTarget* source)
{
    if (!m_device)
        return nullptr;
    // The parameter name hashes are worked out once, on the first draw.
    static const u32 TIME_HASH = hashstr("u_time");
    static const u32 ASPECT_RATIO_HASH = hashstr("u_aspectRatio");
    static const u32 TEXTURE_SIZE_HASH = hashstr("u_textureSize");
    static const u32 TEXEL_SIZE_HASH = hashstr("u_texelSize");
    const f32 seconds = globalSeconds();

    Texture* output = source ? source->getTexture(RTA_COLOR0) : nullptr;
    for (u32 pass = 0; pass < m_effects.size(); ++pass)
    {
        PostEffect& effect = *m_effects[pass];
        if (!effect.isEnabled())
            continue;
        ShaderFx* fx = effect.getShaderFx();
        const int technique = effect.getTechniqueIndex();
        if (!fx || technique < 0)
        {
            if (!effect.m_failureReported)
            {
                effect.m_failureReported = true;
                Log::error(
                    "PostEffect '%s': effect '%s' or its technique '%s' is missing; the pass is skipped",
                    effect.getName().c_str(), effect.getShaderUri().text(),
                    effect.getTechniqueName().c_str());
            }
            continue;
        }
        effect.applyToShader();

        Vector2 textureSizes[PostEffectDescription::MAX_INPUTS];
        Vector2 texelSizes[PostEffectDescription::MAX_INPUTS];
        for (u32 i = 0; i < effect.m_inputCount; ++i)
        {
            // A "previous" input receives the output before this pass, which is the source's
            // colour texture when no earlier pass has drawn.
            const Texture* texture = resolveInput(effect.m_inputs[i], pass, source, output);
            // An input without a texture samples the white default, and reports its 1 x 1 size.
            if (!texture)
                texture = RenderDevice::m_defaultTexture;
            fx->setTexture(i, texture);
            // A zero dimension counts as 1 so the texel size never divides by zero. A 1280 x 720
            // input gives a texel size of 1/1280 by 1/720.
            const u32 width = texture && texture->getWidth() ? texture->getWidth() : 1;
            const u32 height = texture && texture->getHeight() ? texture->getHeight() : 1;
            textureSizes[i] = Vector2(f32(width), f32(height));
            texelSizes[i] = Vector2(1.0f / f32(width), 1.0f / f32(height));
        }

        RenderTarget* target = effect.m_renderTarget;
        if (!target->bind())
        {
            if (!effect.m_failureReported)
            {
                effect.m_failureReported = true;
                Log::error("PostEffect '%s': its %ux%u target cannot be made; the pass is skipped",
                           effect.getName().c_str(), target->getWidth(), target->getHeight());
            }
            continue;
        }
        target->setViewport();
        const f32 aspect = f32(target->getWidth()) / f32(target->getHeight());
        ShaderParamBlock& parameters = fx->getParameters();
        parameters.set(THashTable<u32>::Key{TIME_HASH}, &seconds, 1);
        parameters.set(THashTable<u32>::Key{ASPECT_RATIO_HASH}, &aspect, 1);
        if (effect.m_inputCount > 0)
        {
            parameters.set(THashTable<u32>::Key{TEXTURE_SIZE_HASH}, textureSizes, effect.m_inputCount);
            parameters.set(THashTable<u32>::Key{TEXEL_SIZE_HASH}, texelSizes, effect.m_inputCount);
        }
        // Selects pass 0 of the pass's technique before the quad is drawn.
        fx->set(technique, 0);
        m_device->renderScreenAlignedQuad();
        target->unbind();
        // Mipmaps are built after unbinding so that later passes can sample the lower levels of
        // this output.
        target->generateMipmaps();
        output = target->getTexture(RTA_COLOR0);
    }
    return output;
}

void PostEffectChain::clear()
{
    if (!m_device)
        return;
    m_effects.clear();
}
} // namespace ZORBEL
