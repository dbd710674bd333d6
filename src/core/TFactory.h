#pragma once

#include "core/NonCopyable.h"
#include "core/THashTable.h"
#include "core/Types.h"

#include <new>

namespace ZORBEL
{

// Creates objects derived from TBase by the hash of their class name. Each registered class has
// one creator, a static object of registerClass<T>(); the table only points at it.
template <typename TBase> class TFactory : public NonCopyable
{
public:
    class ICreator
    {
    public:
        virtual ~ICreator() = default;
        virtual TBase* create() const = 0;
    };

    template <typename T> class CreatorT : public ICreator
    {
    public:
        TBase* create() const override { return new (std::nothrow) T(); }
    };

    TFactory() : m_creators(THashTable<const ICreator*>::DEFAULT_BUCKETS) {}

    // Registers T under the hash of its type record's name; a later registration of the same
    // name replaces the creator.
    template <typename T> void registerClass()
    {
        static const CreatorT<T> s_creator;
        m_creators.insert(T::_RTTI()->hash, &s_creator);
    }

    // A new default-constructed object of the class registered under hash (the caller owns it),
    // or null when no class is registered under it.
    TBase* create(u32 hash) const
    {
        const ICreator* creator = nullptr;
        if (!m_creators.find(hash, &creator) || !creator)
            return nullptr;
        return creator->create();
    }

    bool isRegistered(u32 hash) const { return m_creators.find(hash, nullptr); }
    u32 getCount() const { return m_creators.count(); }

private:
    THashTable<const ICreator*> m_creators;
};

} // namespace ZORBEL
