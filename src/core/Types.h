#pragma once

#include <cstddef>
#include <cstdint>

// Put before a printf-style function's declaration so the compiler checks its format string against
// the arguments; indices count from 1, and a method's `this` is 1.
#if defined(__GNUC__) || defined(__clang__)
#define ZORBEL_PRINTF_FORMAT(fmtIndex, firstArg) [[gnu::format(printf, fmtIndex, firstArg)]]
#else
#define ZORBEL_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

namespace ZORBEL
{
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using f32 = float;
using f64 = double;

// The smallest power of two at or above n (n from 1 to 2^31); strings and buffers grow by it.
constexpr u32 nextPowerOfTwo(u32 n)
{
    u32 v = n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}
static_assert(nextPowerOfTwo(96) == 128 && nextPowerOfTwo(128) == 128 && nextPowerOfTwo(1) == 1);

static_assert(sizeof(f32) == 4 && sizeof(f64) == 8, "the engine's file formats assume IEEE float sizes");
} // namespace ZORBEL
