/*
 * Names the combination flags and turns a flag word into readable text for log messages.
 */
#include "graphics/ShaderCombination.h"

namespace ZORBEL
{
const char* const shaderCombinationNames[SHADER_COMBINATION_FLAG_COUNT] = {
    "SCF_SKINNING",
    "SCF_OSD",
    "SCF_LIGHTING",
};

String formatShaderCombination(u32 flags)
{
    if (flags == 0)
        return String("<default>");
    String out;
    for (u32 bit = 0; bit < SHADER_COMBINATION_FLAG_COUNT; ++bit)
    {
        if ((flags & (1u << bit)) == 0)
            continue;
        if (out.hasText())
            out.append("|");
        out.append(shaderCombinationNames[bit]);
    }
    // Masks the bits at and above the named count (~7 here): flags 9 gives "SCF_SKINNING|0x8", and
    // flags 8 alone gives "0x8".
    const u32 unnamed = flags & ~((1u << SHADER_COMBINATION_FLAG_COUNT) - 1);
    if (unnamed)
    {
        String hex;
        hex.format("%s0x%x", out.hasText() ? "|" : "", unnamed);
        out.append(hex);
    }
    return out;
}
} // namespace ZORBEL
