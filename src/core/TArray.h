#pragma once

#include "core/Types.h"

#include <functional>
#include <new>
#include <utility>

namespace ZORBEL
{
// Growable array. Storage is made with new[], so every slot is default-constructed;
// vacated slots are reset to a value-initialised T. Out-of-range indices are ignored.
template <typename T> class TArray
{
public:
    static constexpr u32 INVALID_INDEX = 0xFFFFFFFFu;

    TArray() = default;
    TArray(const TArray& other) { copy(other); }
    TArray(TArray&& other) noexcept
        : m_data(other.m_data), m_count(other.m_count), m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_count = 0;
        other.m_capacity = 0;
    }
    ~TArray() { deallocate(); }

    TArray& operator=(const TArray& other)
    {
        copy(other);
        return *this;
    }
    TArray& operator=(TArray&& other) noexcept
    {
        if (this != &other)
        {
            deallocate();
            std::swap(m_data, other.m_data);
            std::swap(m_count, other.m_count);
            std::swap(m_capacity, other.m_capacity);
        }
        return *this;
    }

    u32 count() const { return m_count; }
    u32 capacity() const { return m_capacity; }
    bool isEmpty() const { return m_count == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](u32 index) { return m_data[index]; }
    const T& operator[](u32 index) const { return m_data[index]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Sets the count after reserve() for callers that fill the slots themselves; never past capacity.
    void setCount(u32 count) { m_count = count <= m_capacity ? count : m_capacity; }

    void pushBack(const T& value) { insertAfter(value, m_count ? m_count - 1 : 0); }

    // The value becomes element index + 1 (element 0 of an empty array). An index equal to a
    // non-zero count appends; larger indices are ignored.
    void insertAfter(const T& value, u32 index)
    {
        if (index > m_count)
            return;
        u32 position = m_count ? index + 1 : 0;
        if (position > m_count)
            position = m_count;
        insertAt(value, position, m_capacity ? m_capacity * 2 : 1);
    }

    // The value becomes element index; the later elements move up.
    void insertBefore(const T& value, u32 index)
    {
        if (index > m_count)
            return;
        insertAt(value, index, m_capacity ? m_capacity * 2 + 1 : 2);
    }

    void remove(u32 index)
    {
        if (index >= m_count)
            return;
        for (u32 i = index + 1; i < m_count; ++i)
            m_data[i - 1] = m_data[i];
        --m_count;
        m_data[m_count] = T();
    }

    // Moves the last element into the hole; only that element changes place.
    void swapRemove(u32 index)
    {
        if (index >= m_count)
            return;
        if (m_count >= 2 && index != m_count - 1)
            m_data[index] = m_data[m_count - 1];
        --m_count;
        m_data[m_count] = T();
    }

    // Returns the last element and removes it; a default T for an empty array.
    T popBack()
    {
        if (m_count == 0)
            return T();
        T value = m_data[m_count - 1];
        remove(m_count - 1);
        return value;
    }

    T& back() { return m_data[m_count - 1]; }
    const T& back() const { return m_data[m_count - 1]; }

    // Resets slots [first, last) to the default value; count and storage stay.
    void destroyRange(u32 first, u32 last)
    {
        if (!m_data || first >= last)
            return;
        if (last > m_capacity)
            last = m_capacity;
        for (u32 i = first; i < last; ++i)
            m_data[i] = T();
    }

    void clear()
    {
        destroyRange(0, m_count);
        m_count = 0;
    }

    // Grows the storage to exactly n slots when it is smaller, keeping the elements when keep is
    // set. After a growth the count is 0: callers set it (setCount) once they fill the slots.
    void reserve(u32 n, bool keep)
    {
        if (m_capacity >= n)
            return;
        T* block = new (std::nothrow) T[n];
        if (!block)
            return;
        if (keep)
        {
            for (u32 i = 0; i < m_count; ++i)
                block[i] = std::move(m_data[i]);
        }
        delete[] m_data;
        m_data = block;
        m_capacity = n;
        m_count = 0;
    }

    void copy(const TArray& other)
    {
        if (&other == this)
            return;
        const u32 oldCount = m_count;
        if (m_capacity < other.m_count)
        {
            deallocate();
            m_data = new (std::nothrow) T[other.m_count];
            if (!m_data)
                return;
            m_capacity = other.m_count;
        }
        for (u32 i = 0; i < other.m_count; ++i)
            m_data[i] = other.m_data[i];
        m_count = other.m_count;
        // Slots the copy no longer uses must not keep what they held.
        if (oldCount > m_count)
            destroyRange(m_count, oldCount);
    }

    void deallocate()
    {
        delete[] m_data;
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    // Appends n items after the existing elements.
    void merge(const T* items, u32 n)
    {
        if (!items || n == 0)
            return;
        if (aliases(items))
        {
            // Growing would free the items before they are copied.
            TArray copyOfItems;
            copyOfItems.reserve(n, false);
            if (copyOfItems.m_capacity < n)
                return;
            for (u32 i = 0; i < n; ++i)
                copyOfItems.m_data[i] = items[i];
            copyOfItems.m_count = n;
            merge(copyOfItems.m_data, n);
            return;
        }
        const u32 oldCount = m_count;
        reserve(oldCount + n, true);
        if (m_capacity < oldCount + n)
            return;
        m_count = oldCount + n;
        for (u32 i = 0; i < n; ++i)
            m_data[oldCount + i] = items[i];
    }

    // Index of the first element equal to value, INVALID_INDEX when there is none.
    template <typename TValue> u32 findIndex(const TValue& value) const
    {
        for (u32 i = 0; i < m_count; ++i)
        {
            if (m_data[i] == value)
                return i;
        }
        return INVALID_INDEX;
    }

private:
    bool aliases(const T* p) const
    {
        return m_data && std::less_equal<const T*>()(m_data, p) &&
               std::less<const T*>()(p, m_data + m_capacity);
    }

    void insertAt(const T& value, u32 position, u32 grownCapacity)
    {
        if (m_count == m_capacity)
        {
            T* block = new (std::nothrow) T[grownCapacity];
            if (!block)
                return;
            // The value may be one of our elements: take it before any element is moved out.
            block[position] = value;
            for (u32 i = 0; i < position; ++i)
                block[i] = std::move(m_data[i]);
            for (u32 i = position; i < m_count; ++i)
                block[i + 1] = std::move(m_data[i]);
            delete[] m_data;
            m_data = block;
            m_capacity = grownCapacity;
        }
        else if (aliases(&value))
        {
            // The shift below would move the referenced element before it is read.
            T copyOfValue(value);
            insertAt(copyOfValue, position, grownCapacity);
            return;
        }
        else
        {
            for (u32 i = m_count; i > position; --i)
                m_data[i] = std::move(m_data[i - 1]);
            m_data[position] = value;
        }
        ++m_count;
    }

    T* m_data = nullptr;
    u32 m_count = 0;
    u32 m_capacity = 0;
};
} // namespace ZORBEL
