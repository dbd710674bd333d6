/*
 * Converts between the engine's render-state values and OpenGL ES constants, and reads a context's
 * current fixed-function state back into a RenderState. A single table, indexed by the engine
 * value, serves both directions. toGL reads the table directly after a range check, while fromGL
 * searches it. capture queries each piece of state from the current context and maps enum-valued
 * answers through fromGL, so the result describes whatever context is current on the calling
 * thread.
 */
#include "graphics/gl/RenderStateGL.h"

namespace ZORBEL
{
namespace
{
// Indexed by engine value, so the order must match ERenderStateValue exactly. The trailing
// GL_INVALID_ENUM entries mark values that have no API constant.
const GLenum s_toGL[RSV_COUNT] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_DST_COLOR,
    GL_DST_ALPHA,
    GL_ONE_MINUS_SRC_COLOR,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_ONE_MINUS_DST_COLOR,
    GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
    GL_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA,
    GL_FUNC_ADD,
    GL_FUNC_SUBTRACT,
    GL_FUNC_REVERSE_SUBTRACT,
    GL_MIN,
    GL_MAX,
    GL_NEVER,
    GL_ALWAYS,
    GL_LESS,
    GL_LEQUAL,
    GL_GREATER,
    GL_GEQUAL,
    GL_NOTEQUAL,
    GL_KEEP,
    GL_REPLACE,
    GL_INVERT,
    GL_INCR,
    GL_DECR,
    GL_FRONT,
    GL_BACK,
    GL_FRONT_AND_BACK,
    GL_CW,
    GL_CCW,
    GL_INVALID_ENUM,
    GL_INVALID_ENUM,
    GL_INVALID_ENUM,
};

GLint getInteger(GLenum name)
{
    // Starts at 0 so the result stays 0 if the query writes nothing, for example for a name this
    // context does not know.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

u32 getValue(GLenum name)
{
    // Constants missing from the table come back as 0, the same value GL_ZERO maps to.
    return RenderStateGL::fromGL(static_cast<GLenum>(getInteger(name)));
}
} // namespace

GLenum RenderStateGL::toGL(u32 value)
{
    // Checking the range first means an out-of-range number never indexes past the table.
    return RenderState::isValidValue(value) ? s_toGL[value] : GL_INVALID_ENUM;
}

// Searches linearly and returns the first match. Index 0 is skipped because it is the fallback
// result anyway, so GL_ZERO and unknown constants both give 0.
u32 RenderStateGL::fromGL(GLenum constant)
{
    // GL_ZERO and GL_INVALID_ENUM never reach a non-zero value here.
    for (u32 i = 1; i < RSV_COUNT; ++i)
    {
        if (s_toGL[i] == constant && constant != GL_INVALID_ENUM)
            return i;
    }
    return 0;
}

void RenderStateGL::capture(RenderState& out)
{
    out.blendEnable = glIsEnabled(GL_BLEND) == GL_TRUE;
    out.blendSrcRGB = getValue(GL_BLEND_SRC_RGB);
    out.blendSrcAlpha = getValue(GL_BLEND_SRC_ALPHA);
    out.blendDstRGB = getValue(GL_BLEND_DST_RGB);
    out.blendDstAlpha = getValue(GL_BLEND_DST_ALPHA);
    // Fills the four RGBA blend-constant floats directly.
    glGetFloatv(GL_BLEND_COLOR, out.blendColor);
    out.blendEquationRGB = getValue(GL_BLEND_EQUATION_RGB);
    out.blendEquationAlpha = getValue(GL_BLEND_EQUATION_ALPHA);
    out.alphaEnable = false;
    out.alphaFunc = RSV_ALWAYS;
    out.alphaRef = 28.0f;

    out.depthEnable = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    out.depthWrite = depthMask == GL_TRUE;
    out.depthFunc = getValue(GL_DEPTH_FUNC);
    GLfloat range[2] = {0.0f, 0.0f};
    // GL_DEPTH_RANGE returns two floats, near then far.
    glGetFloatv(GL_DEPTH_RANGE, range);
    out.depthNear = range[0];
    out.depthFar = range[1];

    GLboolean colorMask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    out.colorMaskR = colorMask[0] == GL_TRUE;
    out.colorMaskG = colorMask[1] == GL_TRUE;
    out.colorMaskB = colorMask[2] == GL_TRUE;
    out.colorMaskA = colorMask[3] == GL_TRUE;

    out.scissorEnable = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    out.scissorX = box[0];
    out.scissorY = box[1];
    out.scissorWidth = box[2];
    out.scissorHeight = box[3];

    out.stencilEnable = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    // Stencil masks are kept to 8 bits. The default all-ones mask reads back as GLint -1 and is
    // stored as 255.
    out.stencilWrite = static_cast<u32>(getInteger(GL_STENCIL_WRITEMASK)) & 0xFFu;
    out.stencilFunc = getValue(GL_STENCIL_FUNC);
    out.stencilMask = static_cast<u32>(getInteger(GL_STENCIL_VALUE_MASK)) & 0xFFu;
    out.stencilRef = getInteger(GL_STENCIL_REF);
    out.stencilOpFail = getValue(GL_STENCIL_FAIL);
    out.stencilOpZFail = getValue(GL_STENCIL_PASS_DEPTH_FAIL);
    out.stencilOpZPass = getValue(GL_STENCIL_PASS_DEPTH_PASS);

    out.cullingEnable = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    out.cullingMode = getValue(GL_CULL_FACE_MODE);
    out.polyOffsetEnable = glIsEnabled(GL_POLYGON_OFFSET_FILL) == GL_TRUE;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &out.polyOffsetFactor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &out.polyOffsetUnits);
    out.ditherEnable = glIsEnabled(GL_DITHER) == GL_TRUE;
    glGetFloatv(GL_LINE_WIDTH, &out.lineWidth);
}
} // namespace ZORBEL
