#pragma once

#include "core/Types.h"

namespace ZORBEL::test
{
// The byte the stream holds at a position: misplaced, repeated or lost bytes change it.
inline u8 patternAt(u64 position)
{
    const u64 mixed = (position + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<u8>(mixed >> 56);
}

inline void fillPattern(char* out, u32 size, u64 position)
{
    for (u32 i = 0; i < size; ++i)
        out[i] = static_cast<char>(patternAt(position + i));
}
} // namespace ZORBEL::test
