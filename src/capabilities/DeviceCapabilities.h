#pragma once

#include "capabilities/Capability.h"
#include "capabilities/CapabilityTypes.h"
#include "core/NonCopyable.h"
#include "core/TFixedArray.h"
#include "core/Types.h"

#include <type_traits>

namespace ZORBEL
{
// The process-wide table of named device facts: graphics limits (added by the render device),
// operating-system facts, and whatever the host overrides or adds with "-cap name=value".
// Created when a story is played and destroyed when it stops; main thread only.
class DeviceCapabilities : public NonCopyable
{
public:
    static constexpr u32 SLOT_COUNT = 34;

    DeviceCapabilities();
    ~DeviceCapabilities();

    // Makes the instance and adds the operating-system facts; nothing when one exists.
    static void create();
    // Destroys the instance and every capability in it.
    static void destroy();
    static DeviceCapabilities* get() { return s_instance; }

    // Lets the render device add its facts, then applies the "-cap" overrides.
    bool parse(const char* commandLine);
    // Applies every "-cap name=value" occurrence in order as a text capability; unknown names
    // and values without "=" are ignored. False when the command line did not parse (the
    // occurrences read before the error still apply).
    bool parseCommandLine(const char* commandLine);

    bool hasCapability(CapabilityType type) const { return find(type) != nullptr; }

    // The stored value; a value stored as another type is read through its text. The default
    // when the slot is empty or the value does not read as T.
    template <typename T> T getCapability(CapabilityType type, T defaultValue) const
    {
        const Capability* capability = find(type);
        if (!capability || !capability->m_valid)
            return defaultValue;
        if (capability->kind() == CapabilityValue<T>::kind)
            return static_cast<const GenericCapability<T>*>(capability)->m_value;
        T value{};
        return convert(*capability, value) ? value : defaultValue;
    }

    // Replaces whatever the slot held (of any type) by a new capability holding value.
    template <typename T> void setCapability(CapabilityType type, const T& value)
    {
        if (!isSlot(type))
            return;
        Capability* capability = new GenericCapability<T>(value);
        delete m_capabilities[static_cast<u32>(type)];
        m_capabilities[static_cast<u32>(type)] = capability;
    }

    static DeviceCapabilities* s_instance;

private:
    // Slot 33 is never used: the name table has 33 entries.
    static bool isSlot(CapabilityType type) { return type >= 0 && type < CAPABILITY_COUNT; }
    const Capability* find(CapabilityType type) const
    {
        return isSlot(type) ? m_capabilities[static_cast<u32>(type)] : nullptr;
    }

    template <typename T> static bool convert(const Capability& capability, T& out)
    {
        if constexpr (std::is_same_v<T, const char*>)
        {
            out = capability.textPointer();
            return out != nullptr;
        }
        else
        {
            String text;
            capability.toText(text);
            return CapabilityValue<T>::fromText(text.c_str(), out);
        }
    }

    TFixedArray<Capability*, SLOT_COUNT> m_capabilities;
};
} // namespace ZORBEL
