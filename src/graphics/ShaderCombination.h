#pragma once

#include "core/String.h"
#include "core/Types.h"

namespace ZORBEL
{
// Feature flags a technique's programs are compiled for; GLSL sources test them through the
// preprocessor symbols of the same names. Flags 0 is the default program.
enum EShaderCombinationFlags : u32
{
    SCF_SKINNING = 1,
    SCF_OSD = 2,
    SCF_LIGHTING = 4,
};

// The names of the flags in bit order, as effect files and the GLSL preamble spell them.
constexpr u32 SHADER_COMBINATION_FLAG_COUNT = 3;
extern const char* const shaderCombinationNames[SHADER_COMBINATION_FLAG_COUNT];

// Text of a combination for messages: the names of the set bits joined by "|", "<default>" for
// flags 0. Bits without a name are written in hexadecimal.
String formatShaderCombination(u32 flags);
} // namespace ZORBEL
