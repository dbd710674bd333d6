/*
 * Maps ERenderStateValue numbers to and from the keywords that effect files use, and checks that a
 * state's enumerated fields hold numbers inside that table. s_keywords must stay in enumeration
 * order, because both lookups index it by value.
 */
#include "graphics/RenderState.h"

#include <cstring>

namespace ZORBEL
{
RenderState RenderState::DEFAULT;

namespace
{
// Indexed by ERenderStateValue; the winding values have no keyword.
const char* const s_keywords[RSV_COUNT] = {
    "zero",
    "one",
    "src_color",
    "src_alpha",
    "dst_color",
    "dst_alpha",
    "inv_src_color",
    "inv_src_alpha",
    "inv_dst_color",
    "inv_dst_alpha",
    "src_alpha_saturate",
    "constantColor",
    "constantAlpha",
    "add",
    "subtract",
    "inv_subtract",
    "min",
    "max",
    "never",
    "always",
    "less",
    "lequal",
    "greater",
    "gequal",
    "notequal",
    "keep",
    "replace",
    "invert",
    "increment",
    "decrement",
    "front",
    "back",
    "front_and_back",
    nullptr,
    nullptr,
    "point",
    "line",
    "fill",
};
} // namespace

bool RenderState::hasValidValues() const
{
    // Only the fields that hold table numbers are listed. stencilWrite and stencilMask are masks,
    // so any value they hold passes.
    const u32 values[] = {blendSrcRGB,        blendSrcAlpha,  blendDstRGB, blendDstAlpha, blendEquationRGB,
                          blendEquationAlpha, alphaFunc,      depthFunc,   stencilFunc,   stencilOpFail,
                          stencilOpZFail,     stencilOpZPass, polygonMode, cullingMode};
    for (u32 value : values)
    {
        if (!isValidValue(value))
            return false;
    }
    return true;
}

bool RenderState::valueFromKeyword(const char* text, u32& out)
{
    if (!text)
        return false;
    for (u32 i = 0; i < RSV_COUNT; ++i)
    {
        // The null entries for RSV_CW and RSV_CCW are skipped, so no keyword ever yields a winding
        // value. The comparison is case-sensitive, unlike the parser's strcasecmp.
        if (s_keywords[i] && std::strcmp(s_keywords[i], text) == 0)
        {
            out = i;
            return true;
        }
    }
    return false;
}

const char* RenderState::keyword(u32 value)
{
    // The range is checked before indexing. For the winding values the result is still null,
    // because their entries are null.
    return isValidValue(value) ? s_keywords[value] : nullptr;
}
} // namespace ZORBEL
