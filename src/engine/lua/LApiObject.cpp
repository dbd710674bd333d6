#include "engine/lua/LApiObject.h"

#include "core/Locator.h"
#include "core/TObjectManager.h"

namespace ZORBEL
{
LApiObject::~LApiObject() = default;

void LApiObject::newHandle(void* object, const Handle& parent)
{
    // The live service resolves the handle later, so it is the one to register with; the
    // locator makes one when none exists yet.
    TObjectManager<void>* manager = TObjectManager<void>::getInstance();
    if (!manager)
        manager = Locator::getGeneric<TObjectManager<void>>();
    m_handle = manager->newHandle(object, parent, getRTTI());
}

void LApiObject::freeHandle()
{
    if (TObjectManager<void>* manager = TObjectManager<void>::getInstance())
        manager->freeHandle(m_handle);
    m_handle = Handle::INVALID;
}

void* LApiObject::resolve() const
{
    const TObjectManager<void>* manager = TObjectManager<void>::getInstance();
    return manager ? manager->resolve(m_handle, getRTTI()) : nullptr;
}

bool LApiObject::isAlive() const
{
    const TObjectManager<void>* manager = TObjectManager<void>::getInstance();
    return manager && manager->isCurrent(m_handle);
}
} // namespace ZORBEL
