#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/TObjectHandle.h"
#include "core/Types.h"

namespace ZORBEL
{

template <typename T> class TObjectManager;

// The table that turns object handles into object pointers. Each slot carries a serial that
// changes every time the slot is reused; a handle resolves only while its serial matches. A slot
// may list dependents, handles freed together with its own (a child node's handle goes with its
// parent's). It has no lock: handles are made, resolved and freed on the engine's main thread.
template <> class TObjectManager<void> : public Service<TObjectManager<void>>
{
    ZORBEL_RTTI_NAMED("TObjectManager<TYPE>", IService)

public:
    using Handle = TObjectHandle<void>;

    static constexpr u32 RESERVED_SLOTS = 4000;
    // Slot indexes are 16 bits wide; the slot list stops growing once its storage reaches this.
    static constexpr u32 MAX_SLOTS = 65536;

    struct Slot
    {
        u32 serial = 0; // 0 while the slot is free
        void* object = nullptr;
        TArray<u32> dependents;
        // Class the object was registered as; resolving with an expected class tests it is-a.
        const RTTI* type = nullptr;
        // Next slot whose object has the same address key (NO_SLOT ends the chain).
        u32 nextSameKey = NO_SLOT;
    };

    TObjectManager();
    ~TObjectManager() override;

    bool onStartup() override;
    bool onShutdown() override;

    // The object's handle: the one it already has, or a new one. With a current parent the new
    // handle becomes one of the parent's dependents. INVALID when the table is full. The type is
    // recorded with a new handle (an existing handle keeps the type it was made with).
    Handle newHandle(void* object, const Handle& parent = Handle::INVALID, const RTTI* type = nullptr);
    // Frees the handle and, first, every handle depending on it. False for a stale handle.
    bool freeHandle(const Handle& handle);
    // Freeing a then also frees b. Nothing unless both handles are current.
    void makeDependency(const Handle& a, const Handle& b);
    void removeDependency(const Handle& a, const Handle& b);

    // Whether the handle names a live slot (its serial is current).
    bool isCurrent(const Handle& handle) const
    {
        const u32 index = handle.getIndex();
        return handle.getSerial() != 0 && index < m_slots.count() &&
               m_slots[index].serial == handle.getSerial();
    }
    // The object a handle names, or null when the handle is stale.
    void* resolve(const Handle& handle) const
    {
        return isCurrent(handle) ? m_slots[handle.getIndex()].object : nullptr;
    }
    template <typename T> T* resolveAs(const Handle& handle) const
    {
        return static_cast<T*>(resolve(handle));
    }
    // The object when the handle is current and was registered as expected or a class derived
    // from it; null otherwise, so an object of an unrelated class never reaches a caller that
    // would misread it.
    void* resolve(const Handle& handle, const RTTI* expected) const
    {
        if (!isCurrent(handle))
            return nullptr;
        const Slot& slot = m_slots[handle.getIndex()];
        return RTTI::isKindOf(slot.type, expected) ? slot.object : nullptr;
    }
    // The class recorded for a current handle, else null.
    const RTTI* getType(const Handle& handle) const
    {
        return isCurrent(handle) ? m_slots[handle.getIndex()].type : nullptr;
    }
    // The current handle of an object, or INVALID when it has none.
    Handle findHandle(const void* object) const;
    // Frees the object's handle (and its dependents) when it has one. Engine objects call it in
    // their teardown, so no handle outlives the memory it names.
    bool freeObject(const void* object);
    // freeObject on the live handle service; nothing when there is none.
    static void releaseObject(const void* object);
    // The live handle service (the latest constructed that still exists), or null. Kept so that
    // resolving a handle on every binding call needs no service lookup.
    static TObjectManager<void>* getInstance() { return s_instance; }

    // Resets every slot and forgets every handle; reserved storage stays allocated.
    void clear();

    u32 getSlotCount() const { return m_slots.count(); }
    u32 getFreeCount() const { return m_freeIndexes.count(); }

    // The 32-bit key of an object's address in the object table.
    static u32 addressKey(const void* object);

    // Serial of the most recent new handle (0 after start-up).
    static u16 s_idcounter;

private:
    static constexpr u32 NO_SLOT = 0xFFFFFFFFu;
    static TObjectManager<void>* s_instance;

    // Slot index of the handle held by object, or NO_SLOT.
    u32 findSlotOf(const void* object, u32 key) const;
    void unlinkFromKeyChain(u32 index, u32 key);
    bool freeIndex(u32 index);

    TArray<Slot> m_slots;
    TArray<u32> m_freeIndexes;
    // Address key -> handle of the first slot with that key; slots sharing a key are chained.
    THashTable<Handle> m_objects;
};

} // namespace ZORBEL
