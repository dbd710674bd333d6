/*
 * Binds the ResourceGroup script module, whose script objects carry a resource-manager group
 * identifier in place of an object pointer. push wraps an identifier in a new handle. Every
 * binding pops the carrier and turns the resolved pointer back into the identifier. It skips the
 * manager call when that identifier comes back as 0 or when the cached resource manager is absent.
 * destroy removes the group first and then frees the handle.
 */
#include "engine/lua/LApiResourceGroup.h"

#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/lua/LUtil.h"

#include <cstdint>

namespace ZORBEL
{
namespace
{
// The identifier itself becomes the pointer value, so group 0x2A is stored as address 0x2A; 0
// would equal a null object, which is why push refuses it.
void* asObject(u32 groupId)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(groupId));
}

u32 groupOf(const LApiResourceGroup& carrier)
{
    return static_cast<u32>(reinterpret_cast<uintptr_t>(carrier.resolve()));
}

int addResource(lua_State* L)
{
    String className;
    String uri;
    LApiResourceGroup carrier;
    LUtil::pop(L, carrier, uri, className);
    const u32 group = groupOf(carrier);
    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    if (group == 0 || !manager)
        return 0;
    // An empty handle is not added, so an unknown URI or class leaves the group unchanged.
    const ResourceHandle handle = manager->make(Uri(uri.c_str()), hashstr(className.c_str()));
    if (handle)
        manager->addResource(group, handle);
    return 0;
}

int prefetch(lua_State* L)
{
    LApiResourceGroup carrier;
    LUtil::pop(L, carrier);
    const u32 group = groupOf(carrier);
    if (ResourceManager* manager = EngineLocator::m_cachedResourceMgr; manager && group != 0)
        manager->prefetch(group);
    return 0;
}

int getCount(lua_State* L)
{
    LApiResourceGroup carrier;
    LUtil::pop(L, carrier);
    const u32 group = groupOf(carrier);
    ResourceManager* manager = EngineLocator::m_cachedResourceMgr;
    if (group == 0 || !manager)
        return 0;
    lua_pushnumber(L, manager->getCount(group));
    return 1;
}

int destroy(lua_State* L)
{
    LApiResourceGroup carrier;
    LUtil::pop(L, carrier);
    const u32 group = groupOf(carrier);
    if (ResourceManager* manager = EngineLocator::m_cachedResourceMgr; manager && group != 0)
        manager->destroyResourceGroup(group);
    // The handle is freed after the group goes, and whether or not a manager was there to remove
    // it.
    carrier.freeHandle();
    return 0;
}
} // namespace

int LApiResourceGroup::push(lua_State* L, u32 groupId)
{
    if (groupId == 0)
        return 0;
    LApiResourceGroup carrier;
    carrier.newHandle(asObject(groupId), Handle());
    LUtil::pushType(L, carrier);
    return 1;
}

const luaL_Reg LApiResourceGroup::FUNCTIONS[] = {
    {"addResource", &addResource}, {"prefetch", &prefetch}, {"getCount", &getCount},
    {"destroy", &destroy},         {nullptr, nullptr},
};
} // namespace ZORBEL
