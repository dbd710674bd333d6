#pragma once

#include "core/Types.h"

namespace ZORBEL
{
namespace util
{
// One attribute of an interleaved client layout.
struct AttributeDesc
{
    u32 componentType; // 0 float, 1 unsigned byte
    const char* name;
    u32 componentCount;
    u32 componentSize;
    bool normalized;
};

// Points the current program's attributes, found by name, at an interleaved buffer. Offsets
// advance past every descriptor, found or not, so a missing attribute shifts nothing.
void setInterleavedVertexData(const AttributeDesc* descs, int count, int stride, u32 buffer, u32 offset);
} // namespace util
} // namespace ZORBEL
