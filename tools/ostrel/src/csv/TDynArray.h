#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

// The statistics library's own growable array {data, count, capacity}. It is kept apart from the
// engine's containers so that the library builds without the engine core (the core links us).
// Growth never throws: a failed allocation leaves the array as it was and reports false.
template <typename T> class TDynArray
{
public:
    constexpr TDynArray() = default;
    ~TDynArray() { deallocate(); }

    TDynArray(const TDynArray& other) { copyFrom(other); }
    TDynArray& operator=(const TDynArray& other)
    {
        if (this != &other)
        {
            deallocate();
            copyFrom(other);
        }
        return *this;
    }
    TDynArray(TDynArray&& other) noexcept
        : m_data(other.m_data), m_count(other.m_count), m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_count = 0;
        other.m_capacity = 0;
    }
    TDynArray& operator=(TDynArray&& other) noexcept
    {
        if (this != &other)
        {
            deallocate();
            m_data = other.m_data;
            m_count = other.m_count;
            m_capacity = other.m_capacity;
            other.m_data = nullptr;
            other.m_count = 0;
            other.m_capacity = 0;
        }
        return *this;
    }

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](uint32_t index) { return m_data[index]; }
    const T& operator[](uint32_t index) const { return m_data[index]; }

    // Makes room for at least `capacity` elements; the count is unchanged.
    bool reserve(uint32_t capacity)
    {
        if (capacity <= m_capacity)
            return true;
        T* data = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(capacity)));
        if (!data)
            return false;
        for (uint32_t i = 0; i < m_count; ++i)
        {
            new (&data[i]) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        std::free(m_data);
        m_data = data;
        m_capacity = capacity;
        return true;
    }

    // Sets the count, default-constructing new elements and destroying dropped ones. Growth
    // doubles the capacity from the needed size so that repeated growth stays cheap.
    bool resize(uint32_t count)
    {
        if (count > m_capacity && !reserve(grownCapacity(count)))
            return false;
        for (uint32_t i = m_count; i < count; ++i)
            new (&m_data[i]) T();
        for (uint32_t i = count; i < m_count; ++i)
            m_data[i].~T();
        m_count = count;
        return true;
    }

    bool pushBack(const T& value)
    {
        if (m_count == m_capacity)
        {
            // The value may live inside this array: copy it before the storage moves.
            T copy(value);
            if (!reserve(grownCapacity(m_count + 1)))
                return false;
            new (&m_data[m_count]) T(std::move(copy));
        }
        else
        {
            new (&m_data[m_count]) T(value);
        }
        ++m_count;
        return true;
    }

    // Removes the element at `index`, keeping the order of the rest.
    void removeAt(uint32_t index)
    {
        if (index >= m_count)
            return;
        for (uint32_t i = index; i + 1 < m_count; ++i)
            m_data[i] = std::move(m_data[i + 1]);
        --m_count;
        m_data[m_count].~T();
    }

    // Index of the first element equal to `value`, or -1.
    int64_t find(const T& value) const
    {
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_data[i] == value)
                return i;
        return -1;
    }

    bool removeValue(const T& value)
    {
        const int64_t index = find(value);
        if (index < 0)
            return false;
        removeAt(static_cast<uint32_t>(index));
        return true;
    }

    // Empties the array and keeps its storage.
    void clear()
    {
        for (uint32_t i = 0; i < m_count; ++i)
            m_data[i].~T();
        m_count = 0;
    }

    // Empties the array and frees its storage.
    void deallocate()
    {
        clear();
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

private:
    static uint32_t grownCapacity(uint32_t needed)
    {
        const uint64_t doubled = static_cast<uint64_t>(needed) * 2;
        return doubled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(doubled);
    }

    void copyFrom(const TDynArray& other)
    {
        if (other.m_count == 0 || !reserve(other.m_count))
            return;
        for (uint32_t i = 0; i < other.m_count; ++i)
            new (&m_data[i]) T(other.m_data[i]);
        m_count = other.m_count;
    }

    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
