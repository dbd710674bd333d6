#pragma once

#include "core/Types.h"

#include <algorithm>
#include <cstring>

namespace ZORBEL
{
// Stable sort of elements by a 64-bit key, chosen by size so that it is fast at every size:
// - up to SMALL_SORT_LIMIT elements, an insertion sort;
// - up to COMPARISON_SORT_LIMIT, when every key leaves its top INDEX_BITS clear (a frame's keys
//   use 40 bits), a comparison sort of each key packed with its index: the packed values are
//   distinct, so equal keys keep their order, and one gather puts the elements in place. Below
//   this size the radix passes' fixed cost (clearing and summing histograms, a pass per digit)
//   loses to a comparison sort, as measured by bench/render_bench;
// - up to NARROW_DIGIT_LIMIT (below it, keys too wide to pack), a least-significant-digit radix
//   sort of eight 8-bit digits, whose histograms (8 KB) cost little to clear;
// - beyond, six digits of 11, 11, 11, 11, 11 and 9 bits: fewer passes over the elements for a
//   larger fixed cost.
// The histograms live in the object, so a sort allocates nothing; keep one per user. Radix passes
// alternate between the two arrays; a digit that is the same in every key (the high digits of
// keys that use only their low bits) needs no pass. After the sort dst holds the sorted order;
// src holds the same order, a partly sorted one or its own.
class RadixSort64
{
public:
    static constexpr u32 SMALL_SORT_LIMIT = 32;
    static constexpr u32 COMPARISON_SORT_LIMIT = 4096;
    static constexpr u32 INDEX_BITS = 12;
    static_assert(COMPARISON_SORT_LIMIT <= (u32(1) << INDEX_BITS));
    static constexpr u32 NARROW_DIGIT_LIMIT = 4096;
    static constexpr u32 NARROW_BITS = 8;
    static constexpr u32 NARROW_DIGITS = (64 + NARROW_BITS - 1) / NARROW_BITS;
    static constexpr u32 WIDE_BITS = 11;
    static constexpr u32 WIDE_DIGITS = (64 + WIDE_BITS - 1) / WIDE_BITS;

    template <typename T, typename KeyFn> void sort(T* dst, T* src, u32 n, KeyFn key)
    {
        if (n <= SMALL_SORT_LIMIT)
            insertionSort(dst, src, n, key);
        else if (n <= COMPARISON_SORT_LIMIT && packedSort(dst, src, n, key))
            return;
        else if (n <= NARROW_DIGIT_LIMIT)
            radixSort<NARROW_BITS, NARROW_DIGITS>(m_narrow, dst, src, n, key);
        else
            radixSort<WIDE_BITS, WIDE_DIGITS>(m_wide, dst, src, n, key);
    }

private:
    template <typename T, typename KeyFn> static void insertionSort(T* dst, const T* src, u32 n, KeyFn key)
    {
        for (u32 i = 0; i < n; ++i)
        {
            const T item = src[i];
            const u64 k = key(item);
            u32 j = i;
            // Strictly greater only: equal keys keep their order.
            while (j > 0 && key(dst[j - 1]) > k)
            {
                dst[j] = dst[j - 1];
                --j;
            }
            dst[j] = item;
        }
    }

    // False, with nothing changed, when a key uses the bits the index needs.
    template <typename T, typename KeyFn> bool packedSort(T* dst, const T* src, u32 n, KeyFn key)
    {
        u64 used = 0;
        for (u32 i = 0; i < n; ++i)
        {
            const u64 k = key(src[i]);
            used |= k;
            m_packed[i] = (k << INDEX_BITS) | i;
        }
        if (used >> (64 - INDEX_BITS) != 0)
            return false;
        std::sort(m_packed, m_packed + n);
        constexpr u64 INDEX_MASK = (u64(1) << INDEX_BITS) - 1;
        for (u32 i = 0; i < n; ++i)
            dst[i] = src[m_packed[i] & INDEX_MASK];
        return true;
    }

    template <u32 BITS, u32 DIGITS, typename T, typename KeyFn>
    static void radixSort(u32 (&histograms)[DIGITS][u32(1) << BITS], T* dst, T* src, u32 n, KeyFn key)
    {
        constexpr u32 BUCKETS = u32(1) << BITS;
        constexpr u64 MASK = BUCKETS - 1;
        std::memset(histograms, 0, sizeof(histograms));
        for (u32 i = 0; i < n; ++i)
        {
            const u64 k = key(src[i]);
            for (u32 d = 0; d < DIGITS; ++d)
                ++histograms[d][(k >> (BITS * d)) & MASK];
        }
        const u64 first = key(src[0]);
        bool trivial[DIGITS];
        for (u32 d = 0; d < DIGITS; ++d)
        {
            trivial[d] = histograms[d][(first >> (BITS * d)) & MASK] == n;
            if (trivial[d])
                continue;
            u32 total = 0;
            for (u32 b = 0; b < BUCKETS; ++b)
            {
                const u32 count = histograms[d][b];
                histograms[d][b] = total;
                total += count;
            }
        }
        T* from = src;
        T* to = dst;
        for (u32 d = 0; d < DIGITS; ++d)
        {
            if (trivial[d])
                continue;
            u32* starts = histograms[d];
            for (u32 i = 0; i < n; ++i)
                to[starts[(key(from[i]) >> (BITS * d)) & MASK]++] = from[i];
            T* swap = from;
            from = to;
            to = swap;
        }
        if (from != dst)
            std::memcpy(static_cast<void*>(dst), static_cast<const void*>(from), sizeof(T) * n);
    }

    u64 m_packed[COMPARISON_SORT_LIMIT];
    u32 m_narrow[NARROW_DIGITS][u32(1) << NARROW_BITS];
    u32 m_wide[WIDE_DIGITS][u32(1) << WIDE_BITS];
};
} // namespace ZORBEL
