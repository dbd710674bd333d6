#include "core/TObjectManager.h"

#include <cstdint>
#include <utility>

namespace ZORBEL
{

u16 TObjectManager<void>::s_idcounter = 0;
TObjectManager<void>* TObjectManager<void>::s_instance = nullptr;

TObjectManager<void>::TObjectManager() : m_objects(THashTable<Handle>::DEFAULT_BUCKETS)
{
    m_slots.reserve(RESERVED_SLOTS, false);
    m_freeIndexes.reserve(RESERVED_SLOTS, false);
    s_instance = this;
}

TObjectManager<void>::~TObjectManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

bool TObjectManager<void>::onStartup()
{
    s_idcounter = 0;
    return true;
}

bool TObjectManager<void>::onShutdown()
{
    clear();
    return true;
}

u32 TObjectManager<void>::addressKey(const void* object)
{
    const u64 a = static_cast<u64>(reinterpret_cast<std::uintptr_t>(object));
    const u64 h = (a ^ (a >> 23)) * 0x2127599BF4325C37ull;
    return static_cast<u32>(((h >> 47) ^ h) - (h >> 32));
}

u32 TObjectManager<void>::findSlotOf(const void* object, u32 key) const
{
    const Handle* head = m_objects.get(key);
    if (!head)
        return NO_SLOT;
    // Different objects whose keys collide are chained through their slots, so each keeps its own
    // handle instead of receiving the first one's.
    for (u32 index = head->getIndex(); index != NO_SLOT && index < m_slots.count();
         index = m_slots[index].nextSameKey)
    {
        const Slot& slot = m_slots[index];
        if (slot.serial != 0 && slot.object == object)
            return index;
    }
    return NO_SLOT;
}

void TObjectManager<void>::unlinkFromKeyChain(u32 index, u32 key)
{
    Handle* head = m_objects.get(key);
    if (!head)
        return;
    const u32 next = m_slots[index].nextSameKey;
    m_slots[index].nextSameKey = NO_SLOT;
    if (head->getIndex() == index)
    {
        if (next == NO_SLOT)
            m_objects.remove(key);
        else
            *head = Handle(Handle::makeValue(next, m_slots[next].serial));
        return;
    }
    for (u32 previous = head->getIndex(); previous != NO_SLOT && previous < m_slots.count();
         previous = m_slots[previous].nextSameKey)
    {
        if (m_slots[previous].nextSameKey == index)
        {
            m_slots[previous].nextSameKey = next;
            return;
        }
    }
}

TObjectManager<void>::Handle TObjectManager<void>::findHandle(const void* object) const
{
    if (!object)
        return Handle::INVALID;
    const u32 index = findSlotOf(object, addressKey(object));
    return index == NO_SLOT ? Handle::INVALID : Handle(Handle::makeValue(index, m_slots[index].serial));
}

bool TObjectManager<void>::freeObject(const void* object)
{
    const Handle handle = findHandle(object);
    return handle.isValid() && freeHandle(handle);
}

void TObjectManager<void>::releaseObject(const void* object)
{
    // Not getGeneric: a teardown after the service is gone must not make a new one.
    if (s_instance)
        s_instance->freeObject(object);
}

TObjectManager<void>::Handle TObjectManager<void>::newHandle(void* object, const Handle& parent,
                                                             const RTTI* type)
{
    const u32 key = addressKey(object);
    const u32 existing = findSlotOf(object, key);
    if (existing != NO_SLOT)
        return Handle(Handle::makeValue(existing, m_slots[existing].serial));

    ++s_idcounter;
    if (s_idcounter == 0)
        s_idcounter = 1;

    if (m_freeIndexes.isEmpty())
    {
        if (m_slots.capacity() >= MAX_SLOTS || m_slots.count() >= MAX_SLOTS)
            return Handle::INVALID;
        const u32 index = m_slots.count();
        m_slots.pushBack(Slot());
        if (m_slots.count() != index + 1)
            return Handle::INVALID;
        m_freeIndexes.pushBack(index);
        if (m_freeIndexes.isEmpty())
            return Handle::INVALID;
    }

    const u32 index = m_freeIndexes.popBack();
    Slot& slot = m_slots[index];
    slot.serial = s_idcounter;
    slot.object = object;
    slot.type = type;
    slot.dependents.clear();
    slot.nextSameKey = NO_SLOT;
    const Handle handle(Handle::makeValue(index, s_idcounter));

    // Only a current parent adopts the handle; a stale one would tie it to whatever now uses
    // the parent's slot.
    if (isCurrent(parent))
        m_slots[parent.getIndex()].dependents.pushBack(handle.getValue());

    if (Handle* head = m_objects.get(key))
    {
        slot.nextSameKey = head->getIndex();
        *head = handle;
    }
    else
    {
        m_objects.insert(key, handle);
    }
    return handle;
}

bool TObjectManager<void>::freeHandle(const Handle& handle)
{
    if (!isCurrent(handle))
        return false;
    return freeIndex(handle.getIndex());
}

bool TObjectManager<void>::freeIndex(u32 root)
{
    // The common case, a handle nothing depends on, needs no walk (and no walk stack to allocate).
    if (m_slots[root].dependents.isEmpty())
    {
        Slot& slot = m_slots[root];
        slot.serial = 0;
        unlinkFromKeyChain(root, addressKey(slot.object));
        slot.object = nullptr;
        slot.type = nullptr;
        m_freeIndexes.pushBack(root);
        return true;
    }
    // Depth-first, dependents before their owner, without recursion so that long chains cannot
    // exhaust the stack. A slot's serial drops to 0 as soon as its walk begins, which makes a
    // dependency cycle leading back to it look stale instead of looping.
    struct Frame
    {
        u32 index = 0;
        u32 key = 0;
        u32 next = 0;
        TArray<u32> dependents;
    };
    TArray<Frame> stack;

    auto begin = [&](u32 index)
    {
        Slot& slot = m_slots[index];
        Frame frame;
        frame.index = index;
        frame.key = addressKey(slot.object);
        slot.serial = 0;
        // pushBack copies, so the frame goes on without its list and the dependents move in after.
        const u32 depth = stack.count();
        stack.pushBack(frame);
        if (stack.count() == depth + 1)
            stack.back().dependents = std::move(slot.dependents);
    };

    begin(root);
    while (!stack.isEmpty())
    {
        Frame& top = stack.back();
        if (top.next < top.dependents.count())
        {
            const Handle dependent(top.dependents[top.next++]);
            if (isCurrent(dependent))
                begin(dependent.getIndex()); // may move the stack; top is not used again
            continue;
        }
        const u32 index = top.index;
        unlinkFromKeyChain(index, top.key);
        Slot& slot = m_slots[index];
        slot.object = nullptr;
        slot.type = nullptr;
        slot.dependents.clear();
        m_freeIndexes.pushBack(index);
        stack.remove(stack.count() - 1);
    }
    return true;
}

void TObjectManager<void>::makeDependency(const Handle& a, const Handle& b)
{
    if (!isCurrent(a) || !isCurrent(b))
        return;
    m_slots[a.getIndex()].dependents.pushBack(b.getValue());
}

void TObjectManager<void>::removeDependency(const Handle& a, const Handle& b)
{
    if (!isCurrent(a) || !isCurrent(b))
        return;
    TArray<u32>& dependents = m_slots[a.getIndex()].dependents;
    const u32 position = dependents.findIndex(b.getValue());
    if (position != TArray<u32>::INVALID_INDEX)
        dependents.remove(position);
}

void TObjectManager<void>::clear()
{
    m_slots.clear();
    m_freeIndexes.clear();
    m_objects.clear();
}

} // namespace ZORBEL
