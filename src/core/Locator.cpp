/*
 * Keeps services in an array in creation order, with a hash table from type-name hash to array
 * index for lookup. It also keeps a list of bound pointer slots, which add fills and terminate
 * clears. The lifecycle calls walk the array forward for startup, update, pause and resume, and
 * backward for shutdown and teardown. The registry lives in function-local statics, so it exists
 * from its first use, even before initialize.
 */
#include "core/Locator.h"

#include "core/GlobalTime.h"

namespace ZORBEL
{

namespace
{
// Calls step on every service in creation order, all of them even after a false, and answers
// whether every call succeeded. A service created during the walk joins it at the end.
bool callAll(TArray<IService*>& list, bool (IService::*step)())
{
    bool result = true;
    for (u32 i = 0; i < list.count(); ++i)
    {
        if (list[i] && !(list[i]->*step)())
            result = false;
    }
    return result;
}
} // namespace

bool Locator::m_initialized = false;
bool Locator::m_paused = false;
GlobalTime* Locator::m_cachedGlobalTime = nullptr;

TArray<IService*>& Locator::instances()
{
    static TArray<IService*> s_instances;
    return s_instances;
}

THashTable<u32>& Locator::instancesHashTable()
{
    static THashTable<u32> s_table(THashTable<u32>::DEFAULT_BUCKETS);
    return s_table;
}

TArray<Locator::CachedSlot>& Locator::cachedSlots()
{
    static TArray<CachedSlot> s_slots;
    return s_slots;
}

void Locator::bindSlot(u32 typeHash, void* slot, SlotWriter write, SlotReader read)
{
    TArray<CachedSlot>& slots = cachedSlots();
    bool known = false;
    // Duplicates are detected by slot address only, so a slot bound again under another type keeps
    // its first binding.
    for (const CachedSlot& bound : slots)
        known = known || bound.slot == slot;
    if (!known)
        slots.pushBack(CachedSlot{typeHash, slot, write, read});
    // A service registered before the binding fills the slot at once.
    if (IService* existing = find(typeHash))
        write(slot, existing);
}

bool Locator::initialize()
{
    if (m_initialized)
        return true;
    // The slot is bound before the lookup so that terminate can clear it when GlobalTime is
    // destroyed; add fills it for a new service, and bindSlot fills it for one already registered.
    bindCachedSlot(&m_cachedGlobalTime);
    m_cachedGlobalTime = getGeneric<GlobalTime>();
    m_initialized = true;
    return true;
}

IService* Locator::find(u32 typeHash)
{
    u32 index = 0;
    if (!instancesHashTable().find(typeHash, &index))
        return nullptr;
    TArray<IService*>& list = instances();
    // The bounds test makes an index past the array read as absent instead of reading beyond it.
    return index < list.count() ? list[index] : nullptr;
}

void Locator::add(u32 typeHash, IService* service)
{
    TArray<IService*>& list = instances();
    const u32 index = list.count();
    list.pushBack(service);
    if (list.count() != index + 1)
        return; // the array could not grow; the service stays unregistered
    // The index goes into the table only after the push succeeded, so the table never names a
    // position the array does not hold.
    instancesHashTable().insert(typeHash, index);
    for (const CachedSlot& bound : cachedSlots())
    {
        if (bound.typeHash == typeHash)
            bound.write(bound.slot, service);
    }
}

u32 Locator::getCount()
{
    return instances().count();
}

IService* Locator::getAt(u32 index)
{
    TArray<IService*>& list = instances();
    return index < list.count() ? list[index] : nullptr;
}

bool Locator::startupAll()
{
    return m_initialized && callAll(instances(), &IService::onStartup);
}

void Locator::updateAll()
{
    if (!m_initialized)
        return;
    TArray<IService*>& list = instances();
    for (u32 i = 0; i < list.count(); ++i)
    {
        if (list[i])
            list[i]->onUpdate();
    }
}

bool Locator::pauseAll()
{
    if (!m_initialized)
        return false;
    if (m_paused)
        return true;
    const bool result = callAll(instances(), &IService::onPause);
    // m_paused is set even when a service failed, so a second pauseAll does not pause the others
    // again; resumeAll works the same way.
    m_paused = true;
    return result;
}

bool Locator::resumeAll()
{
    if (!m_initialized)
        return false;
    if (!m_paused)
        return true;
    const bool result = callAll(instances(), &IService::onResume);
    m_paused = false;
    return result;
}

bool Locator::shutdownAll()
{
    if (!m_initialized)
        return true;
    bool result = true;
    TArray<IService*>& list = instances();
    // i-- > 0 walks from count-1 down to 0 and ends at once on an empty list, without unsigned
    // wraparound.
    for (u32 i = list.count(); i-- > 0;)
    {
        if (list[i] && !list[i]->onShutdown())
            result = false;
    }
    // Shutdown clears the paused flag but leaves m_initialized and the services in place; only
    // terminate destroys them.
    m_paused = false;
    return result;
}

void Locator::terminate()
{
    if (!m_initialized)
        return;
    TArray<IService*>& list = instances();
    for (u32 i = list.count(); i-- > 0;)
    {
        IService* service = list[i];
        list[i] = nullptr;
        // Cleared first: no reader during the teardown may reach a service being destroyed.
        for (const CachedSlot& bound : cachedSlots())
        {
            if (service && bound.read(bound.slot) == service)
                bound.write(bound.slot, nullptr);
        }
        delete service;
    }
    // Cached slots keep their bindings after teardown, so a later initialize and new registrations
    // refill them.
    list.deallocate();
    instancesHashTable().deallocate();
    m_cachedGlobalTime = nullptr;
    m_paused = false;
    m_initialized = false;
}

} // namespace ZORBEL
