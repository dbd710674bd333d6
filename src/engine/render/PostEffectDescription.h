#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "engine/resources/ResourceHandle.h"
#include "graphics/PixelFormat.h"

namespace ZORBEL
{
class RenderTarget;

// Where a post-effect input takes its texture from. The numbers are what scripts write in a
// pass's "inputBindings" "type".
enum EPostEffectInput : u32
{
    POST_EFFECT_INPUT_VIEW_TARGET = 0,   // the view's own target, attachment arg0
    POST_EFFECT_INPUT_PASS = 1,          // colour attachment 0 of the earlier pass named arg0
    POST_EFFECT_INPUT_PREVIOUS = 2,      // the output so far
    POST_EFFECT_INPUT_TEXTURE = 3,       // the texture resource of URI arg0
    POST_EFFECT_INPUT_RENDER_TARGET = 4, // render target arg0, attachment arg1
};

// One texture input of a pass; input i is bound to texture unit i of the pass's effect.
struct PostEffectInput
{
    // A pass input's effect index before its pass is found.
    static constexpr u32 NO_EFFECT = 0xFFFFFFFFu;

    u32 kind = POST_EFFECT_INPUT_PREVIOUS;
    String name;                          // pass name or texture URI
    u32 effectIndex = NO_EFFECT;          // the named pass's position in its chain
    ResourceHandle texture;               // the texture resource
    RenderTarget* renderTarget = nullptr; // not owned
    u32 attachment = 0;
};

// One post-effect pass as a script describes it: the effect and technique it draws with, its
// output's format, mip count and size as divisors of the view's, and up to eight inputs.
struct PostEffectDescription
{
    static constexpr u32 MAX_INPUTS = 8;

    String name;
    String shaderUri;
    String techniqueName;
    u32 widthDivisor = 1;
    u32 heightDivisor = 1;
    EPixelFormat outputPixelFormat = PF_RGBA8;
    u32 outputMipCount = 1;
    u32 inputCount = 0;
    PostEffectInput inputs[MAX_INPUTS];
};
} // namespace ZORBEL
