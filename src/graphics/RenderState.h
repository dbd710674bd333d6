#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// One numbering for every enumerated render-state field; effect files store these numbers.
enum ERenderStateValue : u32
{
    RSV_ZERO = 0,
    RSV_ONE,
    RSV_SRC_COLOR,
    RSV_SRC_ALPHA,
    RSV_DST_COLOR,
    RSV_DST_ALPHA,
    RSV_INV_SRC_COLOR,
    RSV_INV_SRC_ALPHA,
    RSV_INV_DST_COLOR,
    RSV_INV_DST_ALPHA,
    RSV_SRC_ALPHA_SATURATE, // 10
    RSV_CONSTANT_COLOR,
    RSV_CONSTANT_ALPHA,
    RSV_ADD,
    RSV_SUBTRACT,
    RSV_INV_SUBTRACT,
    RSV_MIN,
    RSV_MAX,
    RSV_NEVER,
    RSV_ALWAYS,
    RSV_LESS, // 20
    RSV_LEQUAL,
    RSV_GREATER,
    RSV_GEQUAL,
    RSV_NOTEQUAL,
    RSV_KEEP,
    RSV_REPLACE,
    RSV_INVERT,
    RSV_INCREMENT,
    RSV_DECREMENT,
    RSV_FRONT, // 30
    RSV_BACK,
    RSV_FRONT_AND_BACK,
    RSV_CW,
    RSV_CCW,
    RSV_POINT,
    RSV_LINE,
    RSV_FILL,
    RSV_COUNT // 38
};

// The fixed-function state, copied by value. Enumerated fields hold ERenderStateValue numbers.
struct RenderState
{
    bool blendEnable = false;
    u32 blendSrcRGB = RSV_ZERO;
    u32 blendSrcAlpha = RSV_ZERO;
    u32 blendDstRGB = RSV_ZERO;
    u32 blendDstAlpha = RSV_ZERO;
    f32 blendColor[4] = {0, 0, 0, 0};
    u32 blendEquationRGB = RSV_ZERO;
    u32 blendEquationAlpha = RSV_ZERO;
    bool alphaEnable = false;
    u32 alphaFunc = RSV_ZERO;
    f32 alphaRef = 0.0f;
    bool depthEnable = false;
    bool depthWrite = false;
    u32 depthFunc = RSV_ZERO;
    f32 depthNear = 0.0f;
    f32 depthFar = 0.0f;
    bool colorMaskR = false;
    bool colorMaskG = false;
    bool colorMaskB = false;
    bool colorMaskA = false;
    bool scissorEnable = false;
    i32 scissorX = 0;
    i32 scissorY = 0;
    i32 scissorWidth = 0;
    i32 scissorHeight = 0;
    bool stencilEnable = false;
    u32 stencilWrite = 0;
    u32 stencilFunc = RSV_ZERO;
    i32 stencilRef = 0;
    u32 stencilMask = 0;
    u32 stencilOpFail = RSV_ZERO;
    u32 stencilOpZFail = RSV_ZERO;
    u32 stencilOpZPass = RSV_ZERO;
    u32 polygonMode = RSV_ZERO;
    bool cullingEnable = false;
    u32 cullingMode = RSV_ZERO;
    bool polyOffsetEnable = false;
    f32 polyOffsetFactor = 0.0f;
    f32 polyOffsetUnits = 0.0f;
    bool ditherEnable = false;
    f32 lineWidth = 0.0f;

    // Filled from the API's state when the render device initialises.
    static RenderState DEFAULT;

    static bool isValidValue(u32 value) { return value < RSV_COUNT; }
    // Whether every enumerated field holds a number of the table. State read from effect files or
    // scripts must pass this before it reaches the device's tables.
    bool hasValidValues() const;
    // The value named by an effect-file keyword ("src_alpha", "lequal" ...); false when unknown.
    static bool valueFromKeyword(const char* keyword, u32& out);
    // The keyword of a value; null for a number outside the table or without a keyword.
    static const char* keyword(u32 value);
};
} // namespace ZORBEL
