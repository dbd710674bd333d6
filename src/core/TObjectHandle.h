#pragma once

#include "core/TArray.h"
#include "core/Types.h"

namespace ZORBEL
{

// A 32-bit handle to an engine object: bits 0 to 15 the slot index in the object manager, bits
// 16 to 31 the serial the slot had when the handle was made. The value 0 names no object. A
// handle resolves only while its slot still carries the same serial, so a freed object's old
// handles go stale at once instead of reaching whatever reuses the slot.
template <typename T> class TObjectHandle
{
public:
    TObjectHandle() = default;
    explicit TObjectHandle(u32 value) : m_value(value) {}

    u32 getValue() const { return m_value; }
    u32 getIndex() const { return m_value & 0xFFFFu; }
    u32 getSerial() const { return m_value >> 16; }
    // A handle can name an object only with a non-zero serial (the invalid handle has none).
    bool isValid() const { return getSerial() != 0; }

    bool operator==(const TObjectHandle& other) const { return m_value == other.m_value; }
    bool operator!=(const TObjectHandle& other) const { return m_value != other.m_value; }

    static u32 makeValue(u32 index, u32 serial) { return (index & 0xFFFFu) | (serial << 16); }

    // The process-wide invalid handle (value 0).
    static const TObjectHandle INVALID;

    u32 m_value = 0;
    // Handles that travel with this one; every handle the object manager hands out has none.
    TArray<TObjectHandle<void>> m_handles;
};

template <typename T> inline const TObjectHandle<T> TObjectHandle<T>::INVALID{};

} // namespace ZORBEL
