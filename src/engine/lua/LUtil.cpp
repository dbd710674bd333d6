#include "engine/lua/LUtil.h"

#include "core/Log.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LErrorReporter.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LStackChecker.h"

#include <cmath>
#include <cstdint>

namespace ZORBEL
{
namespace
{
// Longest chain of bases a class lookup follows; a script that makes its module tables refer to
// each other in a circle cannot hang a binding.
constexpr int MAX_CLASS_DEPTH = 32;

void* handleKey(u32 handle)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}

int absoluteIndex(lua_State* L, int index)
{
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

// The state's collector never rests (its pause is below 100), so every call that may allocate
// through the API (lua_pushstring, lua_pushcclosure, lua_createtable) also runs a collector step,
// whether or not it allocates. The hot paths below avoid those calls: names come from a table of
// interned strings that lua_getfield reads without a step, and the message handler is made once.
char s_keyCacheTag;
char s_handlerCacheTag;
// Distinct names the key cache keeps; names beyond it are pushed each time, as before.
constexpr int MAX_CACHED_KEYS = 1024;
// Slot of the key cache that counts its names; names are strings, so no name uses it.
constexpr int KEY_COUNT_SLOT = 0;
// Slots of the handler cache: the debug function the handler was made for, and the handler.
constexpr int HANDLER_DEBUG_SLOT = 1;
constexpr int HANDLER_SLOT = 2;

// Pushes the registry table under tag, made empty on first use.
void pushCacheTable(lua_State* L, char* tag)
{
    lua_pushlightuserdata(L, tag);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, tag);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes name as a Lua string. The cache maps each name to itself and has no metatable, so
// lua_getfield is a raw read that yields the interned string without a collector step.
void pushKey(lua_State* L, const char* name)
{
    pushCacheTable(L, &s_keyCacheTag);
    lua_getfield(L, -1, name);
    if (lua_type(L, -1) == LUA_TSTRING)
    {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_pushstring(L, name);
    lua_rawgeti(L, -2, KEY_COUNT_SLOT);
    const int count = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (count < MAX_CACHED_KEYS)
    {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, -1);
        lua_rawset(L, -4);
        lua_pushinteger(L, count + 1);
        lua_rawseti(L, -3, KEY_COUNT_SLOT);
    }
    lua_remove(L, -2);
}

int getTableProtected(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

int messageHandler(lua_State* L)
{
    // The script's own handler sees every error first, as it always has.
    lua_pushvalue(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1))
    {
        lua_pushvalue(L, 1);
        if (lua_pcall(L, 1, 0, 0) != 0)
            lua_pop(L, 1);
    }
    else
    {
        lua_pop(L, 1);
    }
    const char* message = lua_tostring(L, 1);
    luaL_traceback(L, L, message ? message : "(error object is not a string)", 1);
    return 1;
}

// Pushes the class metatable named className. Bindings name their class by the same pointer on
// every call, so the registry also keeps it under that pointer: a light-userdata lookup instead
// of interning the name each time.
void pushClassMetatable(lua_State* L, const char* className)
{
    lua_pushlightuserdata(L, const_cast<char*>(className));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    luaL_getmetatable(L, className);
    if (!lua_istable(L, -1))
        return; // not bound (yet): nothing to remember
    lua_pushlightuserdata(L, const_cast<char*>(className));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Per state: the registry slot that keeps "__object", so an object's handle is read with an
// array lookup instead of interning the name. Being a per-state native object, it also makes the
// state's close advance LStateEpoch, which the class memo below relies on.
struct BindingKeys
{
    int objectKey = LUA_NOREF;
};

// The registry slot of "__object" in this state, made on first use.
int objectKeySlot(lua_State* L)
{
    BindingKeys* keys = LSingletonHolder<BindingKeys>::get(L);
    if (keys->objectKey == LUA_NOREF)
    {
        pushKey(L, "__object");
        keys->objectKey = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    return keys->objectKey;
}

// The class metatables this thread's bindings matched last, by the class name's address: every
// binding checks its carrier's class, and with a hit that check is one pointer comparison. An
// entry is trusted only for the state (registry) and the LStateEpoch it was taken in, so a state
// made later at the same address never matches a closed one's table.
struct ClassMemo
{
    const void* registry = nullptr;
    u32 epoch = 0;
    const char* className = nullptr;
    const void* metatable = nullptr;
    int objectKey = LUA_NOREF;
};
constexpr u32 CLASS_MEMO_SIZE = 32;
thread_local ClassMemo s_classMemo[CLASS_MEMO_SIZE];

ClassMemo& classMemo(const char* className)
{
    return s_classMemo[(reinterpret_cast<std::uintptr_t>(className) >> 3) % CLASS_MEMO_SIZE];
}

// The handle in the "__object" field of the object table at index (raw), else 0; objectKey is
// the registry slot of that name. Leaves one value on the stack.
u32 readObjectHandle(lua_State* L, int index, int objectKey)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, objectKey);
    lua_rawget(L, index);
    return lua_islightuserdata(L, -1)
               ? static_cast<u32>(reinterpret_cast<std::uintptr_t>(lua_touserdata(L, -1)))
               : 0;
}

bool hasValue(lua_State* L)
{
    return lua_gettop(L) > 0;
}

// Reads the named float fields of the table at the top into out, in order; a missing field keeps
// its value. Pops the value in any case.
void popFloatFields(lua_State* L, const char* const* names, f32* const* out, u32 count)
{
    if (!hasValue(L))
        return;
    if (lua_istable(L, -1))
    {
        for (u32 i = 0; i < count; ++i)
            LUtil::popKeyValue(L, names[i], *out[i]);
    }
    lua_pop(L, 1);
}

void pushNumberField(lua_State* L, const char* key, f32 value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void pushVector(lua_State* L, f32 x, f32 y, f32 z, f32 w, const char* kind)
{
    lua_createtable(L, 0, 5);
    pushNumberField(L, "x", x);
    pushNumberField(L, "y", y);
    pushNumberField(L, "z", z);
    pushNumberField(L, "w", w);
    LUtil::setMetatable(L, kind);
}

const char* const MATRIX_FIELDS[16] = {"m00", "m01", "m02", "m03", "m10", "m11", "m12", "m13",
                                       "m20", "m21", "m22", "m23", "m30", "m31", "m32", "m33"};

// A colour channel: at most 1, negative as 0, then the byte of value x 255 truncated.
u32 colorByte(f32 value)
{
    if (!(value > 0.0f))
        return 0;
    if (value > 1.0f)
        value = 1.0f;
    return static_cast<u32>(value * 255.0f);
}
} // namespace

void LUtil::bindType_(lua_State* L, const char* luaName, const luaL_Reg* functions, const char* className,
                      const char* parentClassName)
{
    ZORBEL_LUA_STACK_CHECK(L);
    static const luaL_Reg NO_FUNCTIONS[] = {{nullptr, nullptr}};
    luaL_register(L, luaName, functions ? functions : NO_FUNCTIONS);
    const int module = lua_gettop(L);

    luaL_newmetatable(L, className);
    lua_pushvalue(L, module);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, luaName);
    lua_setfield(L, -2, "__name");
    lua_pop(L, 1);

    if (!parentClassName)
        return;
    luaL_getmetatable(L, parentClassName);
    if (!lua_istable(L, -1))
        return;
    lua_pushvalue(L, -1);
    lua_setfield(L, module, "__base");
    lua_getfield(L, -1, "__name");
    if (lua_isstring(L, -1))
    {
        lua_rawget(L, LUA_GLOBALSINDEX);
        lua_setfield(L, module, "__index");
        lua_pushvalue(L, module);
        lua_setmetatable(L, module);
    }
}

void LUtil::pushNativeType_(lua_State* L, u32 handle, const char* className)
{
    lua_pushlightuserdata(L, handleKey(handle));
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);

    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, handleKey(handle));
    lua_setfield(L, -2, "__object");
    luaL_getmetatable(L, className);
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
    lua_pushlightuserdata(L, handleKey(handle));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

u32 LUtil::popNativeType_(lua_State* L, const char* className)
{
    const int value = lua_gettop(L);
    if (value == 0)
        return 0;
    u32 handle = 0;
    // Only tables are objects; anything else (strings have a metatable too) is not.
    if (lua_istable(L, value) && lua_getmetatable(L, value))
    {
        const int current = value + 1;
        const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
        const u32 epoch = LStateEpoch::current();
        ClassMemo& memo = classMemo(className);
        if (memo.className == className && memo.registry == registry && memo.epoch == epoch &&
            memo.metatable == lua_topointer(L, current))
        {
            handle = readObjectHandle(L, value, memo.objectKey);
        }
        else
        {
            pushClassMetatable(L, className);
            const int target = value + 2;
            for (int depth = 0; depth < MAX_CLASS_DEPTH; ++depth)
            {
                if (lua_rawequal(L, current, target))
                {
                    const int objectKey = objectKeySlot(L);
                    handle = readObjectHandle(L, value, objectKey);
                    // Only the class's own table is remembered: a derived class is found through
                    // globals a script may change, so it is walked each time.
                    if (depth == 0)
                        memo = {registry, epoch, className, lua_topointer(L, target), objectKey};
                    break;
                }
                pushKey(L, "__name");
                lua_rawget(L, current);
                if (!lua_isstring(L, -1))
                    break;
                lua_rawget(L, LUA_GLOBALSINDEX);
                if (!lua_istable(L, -1))
                    break;
                pushKey(L, "__base");
                lua_rawget(L, -2);
                if (!lua_istable(L, -1))
                    break;
                lua_replace(L, current);
                lua_settop(L, target);
            }
        }
    }
    lua_settop(L, value - 1);
    return handle;
}

void LUtil::setMetatable(lua_State* L, const char* globalName)
{
    const int table = lua_gettop(L);
    getGlobal(L, globalName);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, table, "__index");
    lua_setmetatable(L, table);
}

void LUtil::getField(lua_State* L, int index, const char* name)
{
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index))
    {
        lua_pushnil(L);
        return;
    }
    pushKey(L, name);
    lua_rawget(L, index);
    if (!lua_isnil(L, -1) || !lua_getmetatable(L, index))
        return;
    lua_pop(L, 2);
    lua_pushcfunction(L, &getTableProtected);
    lua_pushvalue(L, index);
    pushKey(L, name);
    int status = 0;
    {
        // The lookup runs the story's __index: like any call into its scripts, under the state's
        // time budget and memory limit, wherever the engine reads from.
        LCallBudget::Scope budget(L);
        status = lua_pcall(L, 2, 1, 0);
    }
    if (status != 0)
    {
        const char* message = lua_tostring(L, -1);
        LSingletonHolder<LErrorReporter>::get(L)->report("field lookup", message ? message : "(error)");
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void LUtil::getGlobal(lua_State* L, const char* name)
{
    getField(L, LUA_GLOBALSINDEX, name);
}

void LUtil::argumentError(lua_State* L, const char* what)
{
    luaL_where(L, 1);
    Log::warning("Lua argument error: %s %s", lua_tostring(L, -1), what);
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, bool& out)
{
    if (!hasValue(L))
        return;
    out = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, int& out)
{
    if (!hasValue(L))
        return;
    out = 0;
    if (lua_type(L, -1) == LUA_TNUMBER)
    {
        const f32 value = std::floor(static_cast<f32>(lua_tonumber(L, -1)));
        // Out of range (and NaN) has no integer; the nearest end of the range, or 0, stands in.
        if (value >= 2147483648.0f)
            out = 2147483647;
        else if (value < -2147483648.0f)
            out = -2147483647 - 1;
        else if (value == value)
            out = static_cast<int>(value);
    }
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, unsigned int& out)
{
    if (!hasValue(L))
        return;
    out = 0;
    if (lua_type(L, -1) == LUA_TNUMBER)
    {
        const f32 value = std::floor(static_cast<f32>(lua_tonumber(L, -1)));
        if (value < 0.0f)
            argumentError(L, "negative value for an unsigned integer");
        else if (value >= 4294967296.0f)
            out = 0xFFFFFFFFu;
        else if (value == value)
            out = static_cast<unsigned int>(value);
    }
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, float& out)
{
    if (!hasValue(L))
        return;
    out = lua_type(L, -1) == LUA_TNUMBER ? static_cast<f32>(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, String& out)
{
    if (!hasValue(L))
        return;
    if (lua_isstring(L, -1))
        out = lua_tostring(L, -1);
    else
        out.clear();
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, Vector2& out)
{
    static const char* const NAMES[] = {"x", "y"};
    f32* const fields[] = {&out.x, &out.y};
    popFloatFields(L, NAMES, fields, 2);
}

void LUtil::popType(lua_State* L, Vector3& out)
{
    static const char* const NAMES[] = {"x", "y", "z"};
    f32* const fields[] = {&out.x, &out.y, &out.z};
    popFloatFields(L, NAMES, fields, 3);
}

void LUtil::popType(lua_State* L, Vector4& out)
{
    static const char* const NAMES[] = {"x", "y", "z", "w"};
    f32* const fields[] = {&out.x, &out.y, &out.z, &out.w};
    popFloatFields(L, NAMES, fields, 4);
}

void LUtil::popType(lua_State* L, Quaternion& out)
{
    static const char* const NAMES[] = {"x", "y", "z", "w"};
    f32* const fields[] = {&out.x, &out.y, &out.z, &out.w};
    popFloatFields(L, NAMES, fields, 4);
}

void LUtil::popType(lua_State* L, Matrix4& out)
{
    f32* fields[16];
    for (u32 i = 0; i < 16; ++i)
        fields[i] = &out.m[i];
    popFloatFields(L, MATRIX_FIELDS, fields, 16);
}

void LUtil::popType(lua_State* L, Transform& out)
{
    if (!hasValue(L))
        return;
    if (lua_istable(L, -1))
    {
        out = Transform();
        popKeyValue(L, "position", out.position);
        popKeyValue(L, "rotation", out.rotation);
        popKeyValue(L, "scale", out.scale);
    }
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, AABBox& out)
{
    if (!hasValue(L))
        return;
    if (lua_istable(L, -1))
    {
        out = AABBox();
        popKeyValue(L, "min", out.min);
        popKeyValue(L, "max", out.max);
    }
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, Color& out)
{
    if (!hasValue(L))
        return;
    if (lua_istable(L, -1))
    {
        f32 r = 0.0f;
        f32 g = 0.0f;
        f32 b = 0.0f;
        f32 a = 0.0f;
        popKeyValue(L, "r", r);
        popKeyValue(L, "g", g);
        popKeyValue(L, "b", b);
        popKeyValue(L, "a", a);
        out.value = (colorByte(r) << 24) | (colorByte(g) << 16) | (colorByte(b) << 8) | colorByte(a);
    }
    lua_pop(L, 1);
}

void LUtil::popType(lua_State* L, LReference& out)
{
    if (!hasValue(L))
        return;
    out.state = L;
    out.reference = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LUtil::pushType(lua_State* L, const Vector3& value)
{
    pushVector(L, value.x, value.y, value.z, 0.0f, "Vector");
}

void LUtil::pushType(lua_State* L, const Vector4& value)
{
    pushVector(L, value.x, value.y, value.z, value.w, "Vector");
}

void LUtil::pushType(lua_State* L, const Quaternion& value)
{
    pushVector(L, value.x, value.y, value.z, value.w, "Quaternion");
}

void LUtil::pushType(lua_State* L, const Matrix4& value)
{
    lua_createtable(L, 0, 17);
    for (u32 i = 0; i < 16; ++i)
        pushNumberField(L, MATRIX_FIELDS[i], value.m[i]);
    setMetatable(L, "Matrix");
}

void LUtil::pushType(lua_State* L, const Transform& value)
{
    lua_createtable(L, 0, 4);
    pushType(L, value.position);
    lua_setfield(L, -2, "position");
    pushType(L, value.rotation);
    lua_setfield(L, -2, "rotation");
    pushType(L, value.scale);
    lua_setfield(L, -2, "scale");
    setMetatable(L, "SRT");
}

bool LUtil::popTableBegin(lua_State* L, const char* key)
{
    getField(L, -1, key);
    return lua_istable(L, -1);
}

void LUtil::pushMessageHandler(lua_State* L)
{
    getGlobal(L, "Log");
    if (!lua_istable(L, -1))
    {
        if (!lua_isnil(L, -1))
            LSingletonHolder<LErrorReporter>::get(L)->report("message handler",
                                                             "the global Log is not a table");
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    else
    {
        getField(L, -1, "debug");
        lua_remove(L, -2);
        if (!lua_isfunction(L, -1))
        {
            if (!lua_isnil(L, -1))
                LSingletonHolder<LErrorReporter>::get(L)->report("message handler",
                                                                 "Log.debug is not a function");
            lua_pop(L, 1);
            lua_pushnil(L);
        }
    }
    // One handler per debug function: made again only when the script replaces Log.debug.
    const int debug = lua_gettop(L);
    pushCacheTable(L, &s_handlerCacheTag);
    const int cache = debug + 1;
    lua_rawgeti(L, cache, HANDLER_SLOT);
    lua_rawgeti(L, cache, HANDLER_DEBUG_SLOT);
    if (!lua_iscfunction(L, -2) || !lua_rawequal(L, -1, debug))
    {
        lua_pop(L, 2);
        lua_pushvalue(L, debug);
        lua_pushcclosure(L, &messageHandler, 1);
        lua_pushvalue(L, -1);
        lua_rawseti(L, cache, HANDLER_SLOT);
        lua_pushvalue(L, debug);
        lua_rawseti(L, cache, HANDLER_DEBUG_SLOT);
        lua_pushnil(L);
    }
    lua_pop(L, 1);
    lua_replace(L, debug);
    lua_settop(L, debug);
}

bool LUtil::protectedCall(lua_State* L, int argCount, int resultCount, int handlerIndex, const char* where)
{
    int status = 0;
    {
        LCallBudget::Scope budget(L);
        status = lua_pcall(L, argCount, resultCount, handlerIndex);
    }
    if (status == 0)
        return true;
    const char* message = lua_tostring(L, -1);
    LSingletonHolder<LErrorReporter>::get(L)->report(where,
                                                     message ? message : "(error object is not a string)");
    lua_pop(L, 1);
    return false;
}
} // namespace ZORBEL
