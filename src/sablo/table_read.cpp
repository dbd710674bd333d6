/*
 * Reads typed values from the fields of Lua tables for the story components, and handles a few
 * stack chores: pushing fields and globals, a protected call that drops errors, and the first step
 * of a component call. Each reader pushes the field and checks its Lua type. It writes out only on
 * a match and then pops, so a missing or mistyped field leaves out as the caller set it. The
 * composite readers first make a relative index absolute, because the field they push would shift
 * what a negative index refers to.
 */
#include "sablo/table_read.h"

#include "engine/lua/LUtil.h"
#include "sablo/sablo_global.h"

#include <cmath>

namespace sablo
{
namespace
{
// Component keys in the order readComponents fills out; count must not exceed four.
const char* const XYZW[] = {"x", "y", "z", "w"};

// Fills *out[i] from the i-th key for the first count keys; a component that is absent or not a
// number keeps its old value. table must be absolute, since each pushed field moves the top.
void readComponents(lua_State* L, int table, float* const* out, int count)
{
    for (int i = 0; i < count; ++i)
    {
        ZORBEL::LUtil::getField(L, table, XYZW[i]);
        if (lua_type(L, -1) == LUA_TNUMBER)
            *out[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

// Reads the components of the sub-table name, for example x, y, z of "position"; when it is not a
// table, all components are left as they were.
void readPart(lua_State* L, int table, const char* name, float* const* out, int count)
{
    ZORBEL::LUtil::getField(L, table, name);
    if (lua_istable(L, -1))
        readComponents(L, lua_gettop(L), out, count);
    lua_pop(L, 1);
}

// Example: -1 with a top of 5 gives 5. Positive indices and pseudo-indices such as the registry
// come back unchanged.
int absolute(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}
} // namespace

bool pushTable(lua_State* L, int table, const char* key)
{
    if (table == 0)
        ZORBEL::LUtil::getGlobal(L, key);
    else
        pushField(L, table, key);
    if (lua_istable(L, -1))
        return true;
    // On failure the pushed value is removed, leaving the stack as it was.
    lua_pop(L, 1);
    return false;
}

void pushField(lua_State* L, int table, const char* key)
{
    ZORBEL::LUtil::getField(L, table, key);
}

void pushGlobalField(lua_State* L, const char* global, const char* key)
{
    ZORBEL::LUtil::getGlobal(L, global);
    ZORBEL::LUtil::getField(L, -1, key);
    lua_remove(L, -2);
}

bool readString(lua_State* L, int table, const char* key, ZORBEL::String& out)
{
    ZORBEL::LUtil::getField(L, table, key);
    // Numbers count as strings here, since lua_tostring converts them.
    const bool found = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER;
    if (found)
    {
        out.copy(lua_tostring(L, -1));
    }
    lua_pop(L, 1);
    return found;
}

bool readFloat(lua_State* L, int table, const char* key, float& out)
{
    ZORBEL::LUtil::getField(L, table, key);
    const bool found = lua_type(L, -1) == LUA_TNUMBER;
    if (found)
        out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return found;
}

bool readInt(lua_State* L, int table, const char* key, ZORBEL::i32& out)
{
    ZORBEL::LUtil::getField(L, table, key);
    const bool found = lua_type(L, -1) == LUA_TNUMBER;
    if (found)
    {
        // Floor, not truncation: -1.5 gives -2 and 2.9 gives 2.
        const double n = std::floor(lua_tonumber(L, -1));
        // A script's number may lie outside the integer's range (or be no number at all).
        out = n >= -2147483648.0 && n <= 2147483647.0 ? static_cast<ZORBEL::i32>(n) : 0;
    }
    lua_pop(L, 1);
    return found;
}

bool readBool(lua_State* L, int table, const char* key, bool& out)
{
    ZORBEL::LUtil::getField(L, table, key);
    const bool found = lua_type(L, -1) == LUA_TBOOLEAN;
    if (found)
        out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return found;
}

bool readVector(lua_State* L, int table, const char* key, Vector& out, bool withW)
{
    table = absolute(L, table);
    ZORBEL::LUtil::getField(L, table, key);
    const bool found = lua_istable(L, -1);
    float* const fields[] = {&out.x, &out.y, &out.z, &out.w};
    if (found)
        readComponents(L, lua_gettop(L), fields, withW ? 4 : 3);
    lua_pop(L, 1);
    return found;
}

bool readQuaternion(lua_State* L, int table, const char* key, Quaternion& out)
{
    table = absolute(L, table);
    ZORBEL::LUtil::getField(L, table, key);
    const bool found = lua_istable(L, -1);
    float* const fields[] = {&out.x, &out.y, &out.z, &out.w};
    if (found)
        readComponents(L, lua_gettop(L), fields, 4);
    lua_pop(L, 1);
    return found;
}

void readSRTAt(lua_State* L, int table, SRT& out)
{
    table = absolute(L, table);
    if (!lua_istable(L, table))
        return;
    // Only x, y, z of position and scale are read, so their w keeps what out held.
    float* const position[] = {&out.position.x, &out.position.y, &out.position.z};
    float* const rotation[] = {&out.rotation.x, &out.rotation.y, &out.rotation.z, &out.rotation.w};
    float* const scale[] = {&out.scale.x, &out.scale.y, &out.scale.z};
    readPart(L, table, "position", position, 3);
    readPart(L, table, "rotation", rotation, 4);
    readPart(L, table, "scale", scale, 3);
}

bool readSRT(lua_State* L, int table, const char* key, SRT& out)
{
    table = absolute(L, table);
    ZORBEL::LUtil::getField(L, table, key);
    const bool found = lua_istable(L, -1);
    if (found)
        readSRTAt(L, lua_gettop(L), out);
    lua_pop(L, 1);
    return found;
}

bool readFloatArray(lua_State* L, int table, const char* key, ZORBEL::TArray<float>& out)
{
    table = absolute(L, table);
    ZORBEL::LUtil::getField(L, table, key);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    // out is cleared only once the field is known to be a table.
    out.clear();
    const int array = lua_gettop(L);
    lua_pushnil(L);
    // lua_next pops the key on top and pushes the next key and value. Popping only the value keeps
    // the key for the next step, and the loop ends when nothing is pushed.
    while (lua_next(L, array) != 0)
    {
        if (lua_type(L, -1) == LUA_TNUMBER)
            out.pushBack(static_cast<float>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
}
} // namespace sablo

namespace sablo
{
bool callDropped(lua_State* L, int nargs)
{
    if (lua_pcall(L, nargs, 0, 0) == 0)
        return true;
    // With no results asked for, the error message is the only value left on failure.
    lua_pop(L, 1);
    return false;
}
} // namespace sablo

namespace sablo
{
int beginComponentCall(lua_State* L)
{
    s_luaState = L;
    s_luaTop = lua_gettop(L);
    return s_luaTop > 0 && lua_istable(L, s_luaTop) ? s_luaTop : 0;
}

bool readNameOrObjectName(lua_State* L, int self, ZORBEL::String& name)
{
    if (readString(L, self, "name", name))
        return true;
    // For a non-table self this pushes nil, which has no name to find.
    pushField(L, self, "object");
    const bool found = readString(L, -1, "name", name);
    lua_pop(L, 1);
    return found;
}
} // namespace sablo
