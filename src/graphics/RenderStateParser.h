#pragma once

#include "core/Types.h"

namespace ZORBEL
{
class EffectTokenStream;
class ShaderFxCompiler;
struct RenderState;
struct SamplerState;

// Reads the render-state and sampler-state blocks of effect files and the value words inside
// them. A value that does not parse is reported through the compiler and replaced by the
// reader's fallback; the block goes on. Only a key without "=" ends a block early.
class RenderStateParser
{
public:
    // Fallback of the readers whose words are render-state values; never stored as such.
    static constexpr u32 INVALID_VALUE = 0xFFFFFFFF;

    RenderStateParser(ShaderFxCompiler& compiler, EffectTokenStream& tokens)
        : m_compiler(compiler), m_tokens(tokens)
    {
    }

    // Both read after the opening "{" and start from the default record.
    void parseRenderState(RenderState& out);
    void parseSamplerState(SamplerState& out);

    // Each reads its tokens itself, starting with the next one.
    u32 parseBoolean();
    int parseInteger();
    f32 parseFloat();
    void parseColor(f32 out[4]);
    u32 parseBlendFactor();
    u32 parseBlendEquation();
    u32 parseFuncOp();
    u32 parseStencilOp();
    u32 parseCullingMode();
    u32 parsePolygonMode();
    u32 parseFilterMode();
    u32 parseAddressMode();

private:
    struct Word
    {
        const char* text;
        u32 value;
    };

    // Reads a word of the table; the message and the fallback otherwise.
    u32 parseWord(const Word* words, u32 count, const char* message, u32 fallback);
    // After the token just read: -1 for "-", +1 otherwise; a sign moves on to the number.
    int parseSign();
    // After a key: "=" or the block ends.
    bool expectAssignment();
    // Steps over the token after a value; false when the block ends there. passedAssignment
    // tells whether the token stepped over was "=".
    bool continueBlock(bool* passedAssignment = nullptr);

    ShaderFxCompiler& m_compiler;
    EffectTokenStream& m_tokens;
};
} // namespace ZORBEL
