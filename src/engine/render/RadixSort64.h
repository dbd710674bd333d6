#pragma once

#include "core/Types.h"

#include <cstring>

namespace ZORBEL
{
// Stable least-significant-digit radix sort of elements by a 64-bit key, in six passes of 11, 11,
// 11, 11, 11 and 9 bits. The histograms live in the object, so a sort allocates nothing; keep
// one per user. Passes alternate between the two arrays; a digit that is the same in every key
// (the high digits of keys that use only their low bits) needs no pass. After the sort dst holds
// the sorted order; src holds either the same order or a partly sorted one.
class RadixSort64
{
public:
    static constexpr u32 DIGIT_COUNT = 6;
    static constexpr u32 BUCKET_COUNT = 2048;

    template <typename T, typename KeyFn> void sort(T* dst, T* src, u32 n, KeyFn key)
    {
        if (n == 0)
            return;
        if (n == 1)
        {
            dst[0] = src[0];
            return;
        }
        std::memset(m_histograms, 0, sizeof(m_histograms));
        for (u32 i = 0; i < n; ++i)
        {
            const u64 k = key(src[i]);
            for (u32 d = 0; d < DIGIT_COUNT; ++d)
                ++m_histograms[d][digit(k, d)];
        }
        bool trivial[DIGIT_COUNT];
        for (u32 d = 0; d < DIGIT_COUNT; ++d)
        {
            trivial[d] = m_histograms[d][digit(key(src[0]), d)] == n;
            u64 total = 0;
            for (u32 b = 0; b < BUCKET_COUNT; ++b)
            {
                const u64 count = m_histograms[d][b];
                m_histograms[d][b] = total;
                total += count;
            }
        }
        T* from = src;
        T* to = dst;
        for (u32 d = 0; d < DIGIT_COUNT; ++d)
        {
            if (trivial[d])
                continue;
            u64* starts = m_histograms[d];
            for (u32 i = 0; i < n; ++i)
                to[starts[digit(key(from[i]), d)]++] = from[i];
            T* swap = from;
            from = to;
            to = swap;
        }
        if (from != dst)
            std::memcpy(static_cast<void*>(dst), static_cast<const void*>(from), sizeof(T) * n);
    }

private:
    static u32 digit(u64 key, u32 d) { return u32(key >> (11 * d)) & (d == DIGIT_COUNT - 1 ? 0x1FFu : 0x7FFu); }

    u64 m_histograms[DIGIT_COUNT][BUCKET_COUNT];
};
} // namespace ZORBEL
