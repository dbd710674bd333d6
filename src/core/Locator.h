#pragma once

#include "core/IService.h"
#include "core/RTTI.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"

namespace ZORBEL
{

class GlobalTime;

// The process-wide registry of engine services. A service is created on its first request,
// found afterwards by the hash of its type name, and driven together with the others in
// creation order (shutdown in reverse). It has no lock: every call is made on the thread that
// owns the engine.
class Locator
{
public:
    // Creates GlobalTime (after any service requested earlier) on the first call. Always true.
    static bool initialize();

    // The registered instance of T, created and appended to the registry on first request.
    // Null when creation fails; the next call tries again.
    template <typename T> static T* getGeneric()
    {
        const RTTI* type = T::_RTTI();
        if (T* existing = static_cast<T*>(find(type->hash)))
            return existing;
        T* created = T::instantiate();
        if (!created)
            return nullptr;
        add(type->hash, created);
        return created;
    }

    // Binds a cached pointer to T's service: the Locator fills it when it registers T (by
    // whatever path, or at once when T is registered already) and clears it just before it
    // destroys that service. Per-frame readers of a layer above keep such pointers; binding the
    // same slot again adds no second binding.
    template <typename T> static void bindCachedSlot(T** slot)
    {
        bindSlot(
            T::_RTTI()->hash, slot,
            [](void* at, IService* service) { *static_cast<T**>(at) = static_cast<T*>(service); },
            [](const void* at) -> IService* { return *static_cast<T* const*>(at); });
    }

    // The registered service with this type-name hash (or record), or null. Creates nothing.
    static IService* find(u32 typeHash);
    static IService* find(const RTTI* type) { return type ? find(type->hash) : nullptr; }
    // The registered instance of T, or null. Creates nothing.
    template <typename T> static T* find() { return static_cast<T*>(find(T::_RTTI())); }

    static bool startupAll();
    static void updateAll();
    static bool pauseAll();
    static bool resumeAll();
    static bool shutdownAll();
    // Destroys every service in reverse creation order and returns to the uninitialized state.
    static void terminate();

    static bool isInitialized() { return m_initialized; }
    static bool isPaused() { return m_paused; }
    // Registered services and the one at a creation-order position (null out of range).
    static u32 getCount();
    static IService* getAt(u32 index);

    static bool m_initialized;
    static bool m_paused;
    // The engine clock service, cached by initialize() for the readers of global time.
    static GlobalTime* m_cachedGlobalTime;

private:
    using SlotWriter = void (*)(void* slot, IService* service);
    using SlotReader = IService* (*)(const void* slot);
    struct CachedSlot
    {
        u32 typeHash;
        void* slot;
        SlotWriter write;
        SlotReader read;
    };

    static void bindSlot(u32 typeHash, void* slot, SlotWriter write, SlotReader read);
    static void add(u32 typeHash, IService* service);
    static TArray<CachedSlot>& cachedSlots();
    static TArray<IService*>& instances();
    static THashTable<u32>& instancesHashTable();
};

} // namespace ZORBEL
