#pragma once

#include "core/String.h"
#include "core/Types.h"

namespace ZORBEL
{
// The value types a capability may hold.
enum ECapabilityValueKind : u32
{
    CAPVALUE_I64,
    CAPVALUE_U64,
    CAPVALUE_I32,
    CAPVALUE_F32,
    CAPVALUE_BOOL,
    CAPVALUE_CSTRING, // the pointer is kept, not the text
    CAPVALUE_STRING,  // the text is copied
};

// How each value type is told apart, printed and read back from text. Facts given on the command
// line are text, while readers ask for numbers: a value is only ever read as the type it was
// stored with, or converted through its text, never reinterpreted.
template <typename T> struct CapabilityValue;

#define ZORBEL_CAPABILITY_NUMBER(TYPE, KIND)                                                                 \
    template <> struct CapabilityValue<TYPE>                                                                 \
    {                                                                                                        \
        static constexpr u32 kind = KIND;                                                                    \
        static void toText(const TYPE& value, String& out);                                                  \
        static bool fromText(const char* text, TYPE& out);                                                   \
        static const char* pointer(const TYPE&) { return nullptr; }                                          \
    };

ZORBEL_CAPABILITY_NUMBER(i64, CAPVALUE_I64)
ZORBEL_CAPABILITY_NUMBER(u64, CAPVALUE_U64)
ZORBEL_CAPABILITY_NUMBER(i32, CAPVALUE_I32)
ZORBEL_CAPABILITY_NUMBER(f32, CAPVALUE_F32)
ZORBEL_CAPABILITY_NUMBER(bool, CAPVALUE_BOOL)
#undef ZORBEL_CAPABILITY_NUMBER

template <> struct CapabilityValue<const char*>
{
    static constexpr u32 kind = CAPVALUE_CSTRING;
    static void toText(const char* const& value, String& out) { out.copy(value ? value : ""); }
    static const char* pointer(const char* const& value) { return value ? value : ""; }
};

template <> struct CapabilityValue<String>
{
    static constexpr u32 kind = CAPVALUE_STRING;
    static void toText(const String& value, String& out) { out = value; }
    static bool fromText(const char* text, String& out)
    {
        out.copy(text);
        return true;
    }
    static const char* pointer(const String& value) { return value.c_str(); }
};

class Capability
{
public:
    virtual ~Capability() = default;
    virtual u32 kind() const = 0;
    virtual void toText(String& out) const = 0;
    // The held text for text capabilities (valid while the capability lives); null for numbers.
    virtual const char* textPointer() const = 0;

    bool m_valid = false;
};

template <typename T> class GenericCapability final : public Capability
{
public:
    explicit GenericCapability(const T& value) : m_value(value) { m_valid = true; }

    u32 kind() const override { return CapabilityValue<T>::kind; }
    void toText(String& out) const override { CapabilityValue<T>::toText(m_value, out); }
    const char* textPointer() const override { return CapabilityValue<T>::pointer(m_value); }

    T m_value;
};
} // namespace ZORBEL
