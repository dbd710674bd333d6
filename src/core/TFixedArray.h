#pragma once

#include "core/Types.h"

#include <utility>

namespace ZORBEL
{
// Array of at most N elements stored in place; allocates nothing.
template <typename T, u32 N> class TFixedArray
{
public:
    u32 count() const { return m_count; }
    static constexpr u32 capacity() { return N; }
    bool isFull() const { return m_count == N; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](u32 index) { return m_data[index]; }
    const T& operator[](u32 index) const { return m_data[index]; }

    void pushBack(const T& value) { insertAfter(value, m_count ? m_count - 1 : 0); }

    // The value becomes element index + 1 (element 0 when empty); an index equal to a non-zero
    // count appends. Ignored when full or when index is past the count.
    void insertAfter(const T& value, u32 index)
    {
        if (m_count == N || index > m_count)
            return;
        u32 position = m_count ? index + 1 : 0;
        if (position > m_count)
            position = m_count;
        T copyOfValue(value); // value may live in this array
        for (u32 i = m_count; i > position; --i)
            m_data[i] = std::move(m_data[i - 1]);
        m_data[position] = std::move(copyOfValue);
        ++m_count;
    }

    void remove(u32 index)
    {
        if (index >= m_count)
            return;
        for (u32 i = index + 1; i < m_count; ++i)
            m_data[i - 1] = std::move(m_data[i]);
        --m_count;
        m_data[m_count] = T();
    }

    void clear()
    {
        for (u32 i = 0; i < m_count; ++i)
            m_data[i] = T();
        m_count = 0;
    }

private:
    T m_data[N]{};
    u32 m_count = 0;
};
} // namespace ZORBEL
