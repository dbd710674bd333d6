/*
 * Parses the render-state and sampler-state blocks of effect files into RenderState and
 * SamplerState records. It reads tokens from m_tokens and reports errors and warnings through
 * m_compiler. Each block starts from the DEFAULT record and then reads key = value pairs while the
 * current token is an identifier, stopping at "}" or at the end of input. Each value reader
 * consumes its own tokens, and continueBlock then steps past the separator to the next key. A
 * reader that fails reports an error and returns a fallback, so a block with errors still yields a
 * complete record.
 */
#include "graphics/RenderStateParser.h"

#include "graphics/EffectTokenStream.h"
#include "graphics/RenderState.h"
#include "graphics/SamplerState.h"
#include "graphics/ShaderFxCompiler.h"

#include <strings.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace ZORBEL
{
namespace
{
// Keys of render-state blocks, in the order they are tested.
enum ERenderStateKey : u32
{
    RSK_BLEND_ENABLE,
    RSK_BLEND_SRC,
    RSK_BLEND_DST,
    RSK_BLEND_SRC_RGB,
    RSK_BLEND_DST_RGB,
    RSK_BLEND_SRC_ALPHA,
    RSK_BLEND_DST_ALPHA,
    RSK_BLEND_COLOR,
    RSK_BLEND_EQUATION_RGB,
    RSK_BLEND_EQUATION_ALPHA,
    RSK_DEPTH_ENABLE,
    RSK_DEPTH_WRITE,
    RSK_DEPTH_FUNC,
    RSK_DEPTH_NEAR,
    RSK_DEPTH_FAR,
    RSK_ALPHA_ENABLE,
    RSK_ALPHA_FUNC,
    RSK_ALPHA_REF,
    RSK_SCISSOR_ENABLE,
    RSK_SCISSOR_X,
    RSK_SCISSOR_Y,
    RSK_SCISSOR_WIDTH,
    RSK_SCISSOR_HEIGHT,
    RSK_STENCIL_ENABLE,
    RSK_STENCIL_WRITE,
    RSK_STENCIL_FUNC,
    RSK_STENCIL_MASK,
    RSK_STENCIL_REF,
    RSK_STENCIL_OP_FAIL,
    RSK_STENCIL_OP_ZFAIL,
    RSK_STENCIL_OP_ZPASS,
    RSK_CULLING_ENABLE,
    RSK_CULLING_MODE,
    RSK_POLYGON_MODE,
    RSK_COLOR_MASK_R,
    RSK_COLOR_MASK_G,
    RSK_COLOR_MASK_B,
    RSK_COLOR_MASK_A,
    RSK_POLY_OFFSET_ENABLE,
    RSK_POLY_OFFSET_FACTOR,
    RSK_POLY_OFFSET_UNITS,
    RSK_DITHER_ENABLE,
    RSK_LINE_WIDTH,
    RSK_COUNT
};

// Indexed by ERenderStateKey. A new key needs its enumerator and its string at the same position,
// or every later key would map to the wrong field.
const char* const s_renderStateKeys[RSK_COUNT] = {
    "blendEnable",     "blendSrc",      "blendDst",      "blendSrcRGB",      "blendDstRGB",
    "blendSrcAlpha",   "blendDstAlpha", "blendColor",    "blendEquationRGB", "blendEquationAlpha",
    "depthEnable",     "depthWrite",    "depthFunc",     "depthNear",        "depthFar",
    "alphaEnable",     "alphaFunc",     "alphaRef",      "scissorEnable",    "scissorX",
    "scissorY",        "scissorWidth",  "scissorHeight", "stencilEnable",    "stencilWrite",
    "stencilFunc",     "stencilMask",   "stencilRef",    "stencilOpFail",    "stencilOpZFail",
    "stencilOpZPass",  "cullingEnable", "cullingMode",   "polygonMode",      "colorMaskR",
    "colorMaskG",      "colorMaskB",    "colorMaskA",    "polyOffsetEnable", "polyOffsetFactor",
    "polyOffsetUnits", "ditherEnable",  "lineWidth",
};

enum ESamplerStateKey : u32
{
    SSK_FILTER_MODE_MIN,
    SSK_FILTER_MODE_MAG,
    SSK_FILTER_MODE_MIP,
    SSK_ADDRESS_MODE_S,
    SSK_ADDRESS_MODE_T,
    SSK_ADDRESS_MODE_R,
    SSK_MAX_ANISOTROPY,
    SSK_COUNT
};

// Indexed by ESamplerStateKey in the same way.
const char* const s_samplerStateKeys[SSK_COUNT] = {
    "filterModeMin", "filterModeMag", "filterModeMip", "addressModeS",
    "addressModeT",  "addressModeR",  "maxAnisotropy",
};

// Matching ignores case, so "DEPTHENABLE" finds "depthEnable". No match returns count, which
// callers treat as the unknown-key case.
u32 findKey(const char* const* keys, u32 count, const char* text)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (strcasecmp(keys[i], text) == 0)
            return i;
    }
    return count;
}

// A reader that failed keeps the default record's value rather than an invalid number.
u32 valueOr(u32 value, u32 fallback)
{
    return value == RenderStateParser::INVALID_VALUE ? fallback : value;
}
} // namespace

bool RenderStateParser::expectAssignment()
{
    if (m_tokens.nextIs(LEX_OPERATOR, "="))
        return true;
    m_compiler.error(0, "assignment expected");
    return false;
}

// Reads the token after a value. It returns false at the end of input or at "}", and otherwise
// advances once more onto what should be the next key. For an unknown key no value reader ran, so
// the token it first reads is the "=" itself, and passedAssignment reports that.
bool RenderStateParser::continueBlock(bool* passedAssignment)
{
    if (!m_tokens.next())
        return false;
    if (passedAssignment)
        *passedAssignment = m_tokens.is(LEX_OPERATOR, "=");
    if (m_tokens.is(LEX_PUNCTUATION, "}"))
        return false;
    // ";" and any other token alike: the next key follows the token after it.
    return m_tokens.next();
}

void RenderStateParser::parseRenderState(RenderState& out)
{
    // A key missing from the block keeps its DEFAULT value. def supplies the fallbacks for readers
    // that return INVALID_VALUE.
    out = RenderState::DEFAULT;
    const RenderState& def = RenderState::DEFAULT;
    if (!m_tokens.next())
        return;
    // True while the current identifier is the value that followed an unknown key's "=", so that
    // value gets no warning of its own.
    bool valueOfUnknownKey = false;
    while (m_tokens.is(LEX_IDENTIFIER))
    {
        const u32 key = findKey(s_renderStateKeys, RSK_COUNT, m_tokens.text());
        // Only known keys require "=". A missing one ends the block, keeping what was read so far.
        if (key != RSK_COUNT && !expectAssignment())
            return;
        switch (key)
        {
        case RSK_BLEND_ENABLE:
            out.blendEnable = parseBoolean() != 0;
            break;
        case RSK_BLEND_SRC:
            // Sets both the RGB and the alpha factor. Keys apply in order, so a later blendSrcRGB
            // or blendSrcAlpha overrides one of them.
            out.blendSrcRGB = out.blendSrcAlpha = parseBlendFactor();
            break;
        case RSK_BLEND_DST:
            out.blendDstRGB = out.blendDstAlpha = parseBlendFactor();
            break;
        case RSK_BLEND_SRC_RGB:
            out.blendSrcRGB = parseBlendFactor();
            break;
        case RSK_BLEND_DST_RGB:
            out.blendDstRGB = parseBlendFactor();
            break;
        case RSK_BLEND_SRC_ALPHA:
            out.blendSrcAlpha = parseBlendFactor();
            break;
        case RSK_BLEND_DST_ALPHA:
            out.blendDstAlpha = parseBlendFactor();
            break;
        case RSK_BLEND_COLOR:
            parseColor(out.blendColor);
            break;
        case RSK_BLEND_EQUATION_RGB:
            out.blendEquationRGB = parseBlendEquation();
            break;
        case RSK_BLEND_EQUATION_ALPHA:
            out.blendEquationAlpha = parseBlendEquation();
            break;
        case RSK_DEPTH_ENABLE:
            out.depthEnable = parseBoolean() != 0;
            break;
        case RSK_DEPTH_WRITE:
            out.depthWrite = parseBoolean() != 0;
            break;
        case RSK_DEPTH_FUNC:
            // Comparison functions, stencil ops, culling and polygon modes fall back to DEFAULT's
            // field when the word is bad. Blend factors and equations get the reader's 0 instead.
            out.depthFunc = valueOr(parseFuncOp(), def.depthFunc);
            break;
        case RSK_DEPTH_NEAR:
            out.depthNear = parseFloat();
            break;
        case RSK_DEPTH_FAR:
            out.depthFar = parseFloat();
            break;
        case RSK_ALPHA_ENABLE:
            out.alphaEnable = parseBoolean() != 0;
            break;
        case RSK_ALPHA_FUNC:
            out.alphaFunc = valueOr(parseFuncOp(), def.alphaFunc);
            break;
        case RSK_ALPHA_REF:
            out.alphaRef = parseFloat();
            break;
        case RSK_SCISSOR_ENABLE:
            out.scissorEnable = parseBoolean() != 0;
            break;
        case RSK_SCISSOR_X:
            out.scissorX = parseInteger();
            break;
        case RSK_SCISSOR_Y:
            out.scissorY = parseInteger();
            break;
        case RSK_SCISSOR_WIDTH:
            out.scissorWidth = parseInteger();
            break;
        case RSK_SCISSOR_HEIGHT:
            out.scissorHeight = parseInteger();
            break;
        case RSK_STENCIL_ENABLE:
            out.stencilEnable = parseBoolean() != 0;
            break;
        // The write mask becomes 1 or 0, not all bits: effect files rely on that.
        case RSK_STENCIL_WRITE:
            out.stencilWrite = parseBoolean();
            break;
        case RSK_STENCIL_FUNC:
            out.stencilFunc = valueOr(parseFuncOp(), def.stencilFunc);
            break;
        case RSK_STENCIL_MASK:
            // A negative integer wraps: -1 becomes 0xFFFFFFFF, which sets every mask bit.
            out.stencilMask = static_cast<u32>(parseInteger());
            break;
        case RSK_STENCIL_REF:
            out.stencilRef = parseInteger();
            break;
        case RSK_STENCIL_OP_FAIL:
            out.stencilOpFail = valueOr(parseStencilOp(), def.stencilOpFail);
            break;
        case RSK_STENCIL_OP_ZFAIL:
            out.stencilOpZFail = valueOr(parseStencilOp(), def.stencilOpZFail);
            break;
        case RSK_STENCIL_OP_ZPASS:
            out.stencilOpZPass = valueOr(parseStencilOp(), def.stencilOpZPass);
            break;
        case RSK_CULLING_ENABLE:
            out.cullingEnable = parseBoolean() != 0;
            break;
        case RSK_CULLING_MODE:
            out.cullingMode = valueOr(parseCullingMode(), def.cullingMode);
            break;
        case RSK_POLYGON_MODE:
            out.polygonMode = valueOr(parsePolygonMode(), def.polygonMode);
            break;
        case RSK_COLOR_MASK_R:
            out.colorMaskR = parseBoolean() != 0;
            break;
        case RSK_COLOR_MASK_G:
            out.colorMaskG = parseBoolean() != 0;
            break;
        case RSK_COLOR_MASK_B:
            out.colorMaskB = parseBoolean() != 0;
            break;
        case RSK_COLOR_MASK_A:
            out.colorMaskA = parseBoolean() != 0;
            break;
        case RSK_POLY_OFFSET_ENABLE:
            out.polyOffsetEnable = parseBoolean() != 0;
            break;
        case RSK_POLY_OFFSET_FACTOR:
            out.polyOffsetFactor = parseFloat();
            break;
        case RSK_POLY_OFFSET_UNITS:
            out.polyOffsetUnits = parseFloat();
            break;
        case RSK_DITHER_ENABLE:
            out.ditherEnable = parseBoolean() != 0;
            break;
        case RSK_LINE_WIDTH:
            out.lineWidth = parseFloat();
            break;
        default:
            // Not a key: it and the token after it are passed over, but a misspelt key would
            // otherwise change nothing without a word. The value after an unknown key's "=" is
            // passed over the same way, and is no key to warn of.
            if (!valueOfUnknownKey)
                m_compiler.warning("unknown render-state key \"%s\" is ignored", m_tokens.text());
            break;
        }
        bool passedAssignment = false;
        const bool more = continueBlock(&passedAssignment);
        // Example: in "blendEnabel = true;" the misspelt key warns, and continueBlock passes "="
        // and lands on "true". That token is looked up silently, and then the ";" leads on to the
        // next key. The !valueOfUnknownKey term keeps a silenced value from arming the flag again.
        valueOfUnknownKey = key == RSK_COUNT && !valueOfUnknownKey && passedAssignment;
        if (!more)
            return;
    }
}

void RenderStateParser::parseSamplerState(SamplerState& out)
{
    // Same loop as parseRenderState, but over the sampler keys. The filter and address readers
    // fall back to 0, not to DEFAULT's value.
    out = SamplerState::DEFAULT;
    if (!m_tokens.next())
        return;
    bool valueOfUnknownKey = false;
    while (m_tokens.is(LEX_IDENTIFIER))
    {
        const u32 key = findKey(s_samplerStateKeys, SSK_COUNT, m_tokens.text());
        if (key != SSK_COUNT && !expectAssignment())
            return;
        switch (key)
        {
        case SSK_FILTER_MODE_MIN:
            out.filterModeMin = parseFilterMode();
            break;
        case SSK_FILTER_MODE_MAG:
            out.filterModeMag = parseFilterMode();
            break;
        case SSK_FILTER_MODE_MIP:
            out.filterModeMip = parseFilterMode();
            break;
        case SSK_ADDRESS_MODE_S:
            out.addressModeS = parseAddressMode();
            break;
        case SSK_ADDRESS_MODE_T:
            out.addressModeT = parseAddressMode();
            break;
        case SSK_ADDRESS_MODE_R:
            out.addressModeR = parseAddressMode();
            break;
        case SSK_MAX_ANISOTROPY:
            out.maxAnisotropy = parseFloat();
            break;
        default:
            if (!valueOfUnknownKey)
                m_compiler.warning("unknown sampler-state key \"%s\" is ignored", m_tokens.text());
            break;
        }
        bool passedAssignment = false;
        const bool more = continueBlock(&passedAssignment);
        valueOfUnknownKey = key == SSK_COUNT && !valueOfUnknownKey && passedAssignment;
        if (!more)
            return;
    }
}

// Consumes the next token and returns the value of the first word that matches it, ignoring case.
// A token that is not an identifier, or that matches no word, reports message and returns
// fallback. The message goes through "%s", so a "%" in it is printed rather than read as a format.
u32 RenderStateParser::parseWord(const Word* words, u32 count, const char* message, u32 fallback)
{
    if (m_tokens.nextIs(LEX_IDENTIFIER))
    {
        for (u32 i = 0; i < count; ++i)
        {
            if (strcasecmp(words[i].text, m_tokens.text()) == 0)
                return words[i].value;
        }
    }
    m_compiler.error(0, "%s", message);
    return fallback;
}

u32 RenderStateParser::parseBoolean()
{
    static const Word s_words[] = {{"true", 1}, {"false", 0}};
    // Any other word, such as "yes", is an error and reads as false.
    return parseWord(s_words, 2, "boolean value expected", 0);
}

// Expects the possible sign to be the current token. Without a sign, the token is left for the
// caller to check as the number. With a sign, the lexer is stepped back and re-read so that the
// digits become the current token, and -1 or 1 is returned.
int RenderStateParser::parseSign()
{
    const bool minus = m_tokens.is(LEX_OPERATOR, "-");
    if (!minus && !m_tokens.is(LEX_OPERATOR, "+"))
        return 1;
    // The operator consumed the number's first character.
    m_tokens.lexer().giveBack();
    m_tokens.next();
    return minus ? -1 : 1;
}

int RenderStateParser::parseInteger()
{
    // The token after "=" is either the number or its sign.
    m_tokens.next();
    const int sign = parseSign();
    // Any other token kind reports an error and yields 0.
    if (!m_tokens.is(LEX_INTEGER))
    {
        m_compiler.error(0, "integer expected");
        return 0;
    }
    // Token texts are short, but may still be more digits than 64 bits hold: strtoll saturates
    // and the result wraps to 32 bits like any other conversion.
    const long long value = std::strtoll(m_tokens.text(), nullptr, 10) * sign;
    // Example: 4294967297 becomes 1, and 2147483648 becomes -2147483648, after the 32-bit wrap.
    return static_cast<int>(static_cast<u32>(static_cast<unsigned long long>(value)));
}

f32 RenderStateParser::parseFloat()
{
    m_tokens.next();
    const int sign = parseSign();
    // Any other token kind reports an error and yields 0.0f.
    if (!m_tokens.is(LEX_FLOAT))
    {
        m_compiler.error(0, "float expected");
        return 0.0f;
    }
    const double value = std::strtod(m_tokens.text(), nullptr) * sign;
    // Beyond f32's range the conversion itself would be undefined.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<f32>(value);
}

void RenderStateParser::parseColor(f32 out[4])
{
    // Zeroed first, so each error path leaves all four components at 0. The parsed values are
    // copied only after all four have been read.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!m_tokens.nextIs(LEX_PUNCTUATION, "{"))
    {
        m_compiler.error(0, "color block expected");
        return;
    }
    f32 color[4];
    color[0] = parseFloat();
    for (u32 i = 1; i < 4; ++i)
    {
        // Components are separated by commas, as in {1, 0.5, 0, 1}.
        if (!m_tokens.nextIs(LEX_PUNCTUATION, ","))
        {
            m_compiler.error(0, "comma expected");
            return;
        }
        color[i] = parseFloat();
    }
    // Taken as the closing brace, whatever it is.
    m_tokens.next();
    for (u32 i = 0; i < 4; ++i)
        out[i] = color[i];
}

u32 RenderStateParser::parseBlendFactor()
{
    static const Word s_words[] = {
        {"zero", RSV_ZERO},
        {"one", RSV_ONE},
        {"src_color", RSV_SRC_COLOR},
        {"src_alpha", RSV_SRC_ALPHA},
        {"dst_color", RSV_DST_COLOR},
        {"dst_alpha", RSV_DST_ALPHA},
        {"inv_src_color", RSV_INV_SRC_COLOR},
        {"inv_src_alpha", RSV_INV_SRC_ALPHA},
        {"inv_dst_color", RSV_INV_DST_COLOR},
        {"inv_dst_alpha", RSV_INV_DST_ALPHA},
        {"src_alpha_saturate", RSV_SRC_ALPHA_SATURATE},
    };
    // The fallback 0 equals RSV_ZERO, so a bad word leaves the factor at zero.
    return parseWord(s_words, sizeof(s_words) / sizeof(s_words[0]), "blend factor expected", 0);
}

u32 RenderStateParser::parseBlendEquation()
{
    static const Word s_words[] = {
        {"constantColor", RSV_CONSTANT_COLOR},
        {"constantAlpha", RSV_CONSTANT_ALPHA},
        {"add", RSV_ADD},
        {"subtract", RSV_SUBTRACT},
        {"inv_subtract", RSV_INV_SUBTRACT},
        {"min", RSV_MIN},
        {"max", RSV_MAX},
    };
    return parseWord(s_words, sizeof(s_words) / sizeof(s_words[0]), "blend equation expected", 0);
}

u32 RenderStateParser::parseFuncOp()
{
    static const Word s_words[] = {
        {"never", RSV_NEVER},   {"less", RSV_LESS},         {"lequal", RSV_LEQUAL}, {"greater", RSV_GREATER},
        {"gequal", RSV_GEQUAL}, {"notequal", RSV_NOTEQUAL}, {"always", RSV_ALWAYS},
    };
    // INVALID_VALUE lets the caller substitute DEFAULT's field through valueOr.
    return parseWord(s_words, sizeof(s_words) / sizeof(s_words[0]), "function parameter expected",
                     INVALID_VALUE);
}

u32 RenderStateParser::parseStencilOp()
{
    static const Word s_words[] = {
        {"keep", RSV_KEEP},           {"zero", RSV_ZERO},           {"replace", RSV_REPLACE},
        {"increment", RSV_INCREMENT}, {"decrement", RSV_DECREMENT}, {"invert", RSV_INVERT},
    };
    // "zero" yields RSV_ZERO, the same number as the blend factor of that name, since all fields
    // share one numbering.
    return parseWord(s_words, sizeof(s_words) / sizeof(s_words[0]), "stencil op parameter expected",
                     INVALID_VALUE);
}

u32 RenderStateParser::parseCullingMode()
{
    static const Word s_words[] = {
        {"front", RSV_FRONT}, {"back", RSV_BACK}, {"front_and_back", RSV_FRONT_AND_BACK}};
    // The word counts in these calls are written out, so they must change whenever the arrays do.
    return parseWord(s_words, 3, "culling mode parameter expected (front, back, front_and_back)",
                     INVALID_VALUE);
}

u32 RenderStateParser::parsePolygonMode()
{
    static const Word s_words[] = {{"point", RSV_POINT}, {"line", RSV_LINE}, {"fill", RSV_FILL}};
    return parseWord(s_words, 3, "function parameter expected", INVALID_VALUE);
}

u32 RenderStateParser::parseFilterMode()
{
    static const Word s_words[] = {{"linear", SAMPLER_FILTER_LINEAR}, {"nearest", SAMPLER_FILTER_NEAREST}};
    // The fallback 0 is stored by the caller unchanged, not replaced with DEFAULT's value.
    return parseWord(s_words, 2, "function parameter expected", 0);
}

u32 RenderStateParser::parseAddressMode()
{
    static const Word s_words[] = {
        {"wrap", SAMPLER_ADDRESS_WRAP},
        {"clamp", SAMPLER_ADDRESS_CLAMP},
        {"mirror", SAMPLER_ADDRESS_MIRROR},
        {"clamptoborder", SAMPLER_ADDRESS_CLAMP_TO_BORDER},
    };
    // Matching ignores case, so "clampToBorder" also finds "clamptoborder".
    return parseWord(s_words, 4, "function parameter expected", 0);
}
} // namespace ZORBEL
