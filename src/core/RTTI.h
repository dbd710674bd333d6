#pragma once

#include "core/Types.h"

namespace ZORBEL
{

// The engine's own type record: one static instance per class, built on first use and never
// freed. Kinds are compared by the hash of the class name, so two records with the same name
// stand for the same type even when they are different objects.
class RTTI
{
public:
    RTTI(const char* typeName, const RTTI* parentRecord);

    RTTI(const RTTI&) = delete;
    RTTI& operator=(const RTTI&) = delete;

    const char* getName() const { return name; }
    u32 getHash() const { return hash; }
    const RTTI* getParent() const { return parent; }

    // Whether a record with type's hash lies on this record's chain (this one included).
    bool isKindOf(const RTTI* type) const;
    // The same test tolerating a null record on either side (answers false then).
    static bool isKindOf(const RTTI* record, const RTTI* type);

    // A plain record: the fields are read directly by the kind tests of every class family.
    const char* const name;
    const u32 hash;
    const RTTI* const parent;
};

// Answers object as T* when T's record lies on the object's record chain, else null.
template <typename T, typename TObject> T* rtti_cast(TObject* object)
{
    if (!object)
        return nullptr;
    return RTTI::isKindOf(object->getRTTI(), T::_RTTI()) ? static_cast<T*>(object) : nullptr;
}

template <typename T, typename TObject> const T* rtti_cast(const TObject* object)
{
    if (!object)
        return nullptr;
    return RTTI::isKindOf(object->getRTTI(), T::_RTTI()) ? static_cast<const T*>(object) : nullptr;
}

} // namespace ZORBEL

// Declares the record of a root class (no parent) and its virtual getRTTI(). The record is a
// function-local static, so its first use from any thread is safe.
#define ZORBEL_RTTI_ROOT(Class)                                                                              \
public:                                                                                                      \
    static const ::ZORBEL::RTTI* _RTTI()                                                                     \
    {                                                                                                        \
        static const ::ZORBEL::RTTI s_rtti(#Class, nullptr);                                                 \
        return &s_rtti;                                                                                      \
    }                                                                                                        \
    virtual const ::ZORBEL::RTTI* getRTTI() const                                                            \
    {                                                                                                        \
        return _RTTI();                                                                                      \
    }

// Declares the record of a class derived from Parent. Parent::_RTTI() is evaluated before the
// record is built, so the parent's record is always complete when the child's is published.
#define ZORBEL_RTTI(Class, Parent) ZORBEL_RTTI_NAMED(#Class, Parent)

// The same with an explicit name, for templates whose record names the template itself.
#define ZORBEL_RTTI_NAMED(Name, Parent)                                                                      \
public:                                                                                                      \
    static const ::ZORBEL::RTTI* _RTTI()                                                                     \
    {                                                                                                        \
        static const ::ZORBEL::RTTI s_rtti(Name, Parent::_RTTI());                                           \
        return &s_rtti;                                                                                      \
    }                                                                                                        \
    const ::ZORBEL::RTTI* getRTTI() const override                                                           \
    {                                                                                                        \
        return _RTTI();                                                                                      \
    }
