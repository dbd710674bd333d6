/*
 * Fixed-size set of N flags packed into 32-bit words, zeroed by the member initialiser. Bit i
 * lives in word i >> 5 at position i & 31. set, reset and test ignore any index at or past N, and
 * count adds up the popcount of each word.
 */
#pragma once

#include "core/Types.h"

#include <bit>

namespace ZORBEL
{
// N bits in 32-bit words. Indices at or past N are ignored (test answers false).
template <u32 N> class TBitSet
{
public:
    // Rounds up, so N = 33 needs 2 words. The 31 spare bits of the last word stay zero because set
    // never writes past N.
    static constexpr u32 WORDS = (N + 31) / 32;

    void set(u32 index)
    {
        if (index < N)
            m_words[index >> 5] |= 1u << (index & 31);
    }
    void set(u32 index, bool value)
    {
        if (value)
            set(index);
        else
            reset(index);
    }
    void reset(u32 index)
    {
        if (index < N)
            m_words[index >> 5] &= ~(1u << (index & 31));
    }
    bool test(u32 index) const { return index < N && (m_words[index >> 5] & (1u << (index & 31))) != 0; }
    void clear()
    {
        for (u32 i = 0; i < WORDS; ++i)
            m_words[i] = 0;
    }

    // Number of set bits.
    u32 count() const
    {
        u32 total = 0;
        for (u32 i = 0; i < WORDS; ++i)
            total += static_cast<u32>(std::popcount(m_words[i]));
        return total;
    }

    static constexpr u32 size() { return N; }
    static constexpr u32 wordCount() { return WORDS; }
    u32 word(u32 index) const { return m_words[index]; }

private:
    u32 m_words[WORDS]{};
};
} // namespace ZORBEL
