/*
 * Binds the Stat script module to the statistics tracker: scripts create or find statistics by
 * name, then read and write their variant value through the returned object. Values come in
 * through popValue and go out through a type switch in get. push wraps a tracker statistic in a
 * new handle and yields no value for null.
 */
#include "engine/lua/LApiStat.h"

#include "engine/lua/LUtil.h"
#include "stattracker/Stat.h"
#include "stattracker/StatTracker.h"

#include <cmath>
#include <cstdio>

namespace ZORBEL
{
namespace
{
// A number with no fraction is an integer, another number a float, a string a text; anything
// else an empty value. Pops the value.
CSV::Variant popValue(lua_State* L)
{
    CSV::Variant value;
    if (lua_type(L, -1) == LUA_TNUMBER)
    {
        const lua_Number number = lua_tonumber(L, -1);
        // Integral values inside the int32 range become ints: 3.0 gives int 3, while 3.5 and 3e10
        // give floats. A numeric string such as "5" has string type in this test and stays text.
        if (number == std::floor(number) && number >= -2147483648.0 && number <= 2147483647.0)
            value = CSV::Variant(static_cast<int32_t>(number));
        else
            value = CSV::Variant(static_cast<float>(number));
    }
    else if (lua_type(L, -1) == LUA_TSTRING)
    {
        value = CSV::Variant(lua_tostring(L, -1));
    }
    lua_pop(L, 1);
    return value;
}

int create(lua_State* L)
{
    bool flag = false;
    LUtil::pop(L, flag);
    // Arguments come off the top: first the flag, then the initial value, then the name.
    const CSV::Variant initial = popValue(L);
    String name;
    LUtil::pop(L, name);
    return LApiStat::push(L, StatTracker::createStat(name.c_str(), initial, flag));
}

int destroy(lua_State* L)
{
    LApiStat carrier;
    LUtil::pop(L, carrier);
    ::Stat* stat = carrier.resolveAs<::Stat>();
    if (!stat)
        return 0;
    // The name is copied into a local buffer before the statistic is touched, so it stays readable
    // whatever destroyStat does; a longer name is cut to MAX_NAME_LENGTH characters.
    char name[::Stat::MAX_NAME_LENGTH + 1];
    std::snprintf(name, sizeof(name), "%s", stat->getName());
    // The handle is freed before the statistic is destroyed, so no script object resolves to it in
    // between.
    carrier.freeHandle();
    StatTracker::destroyStat(name);
    return 0;
}

int set(lua_State* L)
{
    // The value sits on top, above the object, so it is popped first.
    const CSV::Variant value = popValue(L);
    LApiStat carrier;
    LUtil::pop(L, carrier);
    if (::Stat* stat = carrier.resolveAs<::Stat>())
        *stat->get() = value;
    return 0;
}

int get(lua_State* L)
{
    LApiStat carrier;
    LUtil::pop(L, carrier);
    ::Stat* stat = carrier.resolveAs<::Stat>();
    if (!stat)
        return 0;
    const CSV::Variant& value = *stat->get();
    // Signed and unsigned ints both become Lua numbers; any other type pushes nothing.
    switch (value.getType())
    {
    case CSV::TYPE_BOOL:
        lua_pushboolean(L, value.getBool());
        return 1;
    case CSV::TYPE_FLOAT:
        lua_pushnumber(L, value.getFloat());
        return 1;
    case CSV::TYPE_INT:
        lua_pushnumber(L, value.getInt());
        return 1;
    case CSV::TYPE_UINT:
        lua_pushnumber(L, value.getUInt());
        return 1;
    case CSV::TYPE_TEXT:
        lua_pushstring(L, value.getText());
        return 1;
    default:
        return 0;
    }
}

int find(lua_State* L)
{
    String name;
    LUtil::pop(L, name);
    return LApiStat::push(L, StatTracker::findStat(name.c_str()));
}
} // namespace

int LApiStat::push(lua_State* L, ::Stat* stat)
{
    if (!stat)
        return 0;
    LApiStat carrier;
    carrier.newHandle(stat, Handle());
    LUtil::pushType(L, carrier);
    return 1;
}

const luaL_Reg LApiStat::FUNCTIONS[] = {
    {"create", &create}, {"destroy", &destroy}, {"set", &set},
    {"get", &get},       {"find", &find},       {nullptr, nullptr},
};
} // namespace ZORBEL
