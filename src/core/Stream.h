#pragma once

#include "core/Types.h"

namespace ZORBEL
{
// Counted reads and writes of items; every binary format of the engine goes through one.
class Stream
{
public:
    virtual ~Stream() = default;

    // Both return the number of whole items transferred.
    virtual u32 readBuffer(void* dst, u32 size, u32 count) = 0;
    virtual u32 writeBuffer(const void* src, u32 size, u32 count) = 0;
};
} // namespace ZORBEL
