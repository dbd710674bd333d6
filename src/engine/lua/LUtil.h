#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "engine/lua/LApiObject.h"
#include "engine/lua/LReference.h"
#include "engine/lua/LuaHeaders.h"
#include "math/AABBox.h"
#include "graphics/Color.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <type_traits>

namespace ZORBEL
{
// How every Lua module moves values between Lua and native code. Bindings read their arguments
// from the top of the stack, the last argument first; a missing argument or one of the wrong type
// gives the type's default and the binding goes on. Scripts rely on the exact rules (rounding,
// colour packing, field names), so they are kept as they are.
class LUtil
{
public:
    // Module and class tables. The module table is the global luaName; the class metatable is the
    // registry entry className, whose __index is the module table. With a bound parent class the
    // module table inherits the parent module's functions.
    static void bindType_(lua_State* L, const char* luaName, const luaL_Reg* functions, const char* className,
                          const char* parentClassName);
    // Pushes the one object table of the handle in this state (made on first use, then cached in
    // the globals under light userdata(handle) for good).
    static void pushNativeType_(lua_State* L, u32 handle, const char* className);
    // Pops the value at the top; its handle when it is an object table of className or of a class
    // derived from it, else 0. className must live as long as the state (a type record's name or
    // a literal): the class table is remembered under its address.
    static u32 popNativeType_(lua_State* L, const char* className);
    // For the table at the top: the global table globalName becomes its __index field and its
    // metatable. Without such a global the table is left as it is.
    static void setMetatable(lua_State* L, const char* globalName);

    // Pushes t[name] for the table at index, exactly one value. Raw first; a metatable's lookup
    // runs protected and under the call budget (LCallBudget::Scope), so a script's failing,
    // endless or hoarding __index cannot escape to the engine or hang it (nil then).
    static void getField(lua_State* L, int index, const char* name);
    // The same for a global, so a script that guards its globals cannot break an engine lookup.
    static void getGlobal(lua_State* L, const char* name);

    // Reports a conversion the script got wrong; the binding goes on with a default.
    static void argumentError(lua_State* L, const char* what);

    // popType: converts and pops the value at the top of the stack.
    static void popType(lua_State* L, bool& out);
    static void popType(lua_State* L, int& out);
    static void popType(lua_State* L, unsigned int& out);
    static void popType(lua_State* L, float& out);
    static void popType(lua_State* L, String& out);
    static void popType(lua_State* L, Vector2& out);
    static void popType(lua_State* L, Vector3& out);
    static void popType(lua_State* L, Vector4& out);
    static void popType(lua_State* L, Quaternion& out);
    static void popType(lua_State* L, Matrix4& out);
    static void popType(lua_State* L, Transform& out);
    static void popType(lua_State* L, AABBox& out);
    static void popType(lua_State* L, Color& out);
    static void popType(lua_State* L, LReference& out);
    template <typename T>
    requires std::is_base_of_v<LApiObject, T>
    static void popType(lua_State* L, T& out) { out.setHandle(popNativeType_(L, T::_RTTI()->getName())); }

    // Reads as many values as outputs from the top, the last output first. A stack with fewer
    // values gives the remaining (first) outputs their defaults.
    template <typename... T> static void pop(lua_State* L, T&... out) { popReversed(L, out...); }

    static void pushType(lua_State* L, bool value) { lua_pushboolean(L, value ? 1 : 0); }
    static void pushType(lua_State* L, int value) { lua_pushnumber(L, value); }
    static void pushType(lua_State* L, unsigned int value) { lua_pushnumber(L, value); }
    static void pushType(lua_State* L, float value) { lua_pushnumber(L, value); }
    static void pushType(lua_State* L, double value) { lua_pushnumber(L, value); }
    static void pushType(lua_State* L, const char* value) { lua_pushstring(L, value ? value : ""); }
    static void pushType(lua_State* L, const String& value) { lua_pushstring(L, value.c_str()); }
    static void pushType(lua_State* L, const Vector3& value);
    static void pushType(lua_State* L, const Vector4& value);
    static void pushType(lua_State* L, const Quaternion& value);
    static void pushType(lua_State* L, const Matrix4& value);
    static void pushType(lua_State* L, const Transform& value);
    template <typename T>
    requires std::is_base_of_v<LApiObject, T>
    static void pushType(lua_State* L, const T& value)
    {
        pushNativeType_(L, value.getHandle().getValue(), T::_RTTI()->getName());
    }

    template <typename... T> static void push(lua_State* L, const T&... values)
    {
        (void)L; // unused when there is nothing to push
        (pushType(L, values), ...);
    }

    // Sets field key of the table at the top.
    template <typename T> static void pushKeyValue(lua_State* L, const char* key, const T& value)
    {
        pushType(L, value);
        lua_setfield(L, -2, key);
    }
    // Field key of the table at the top into out; false, out unchanged, when it is nil (or the
    // top is not a table). The table stays.
    template <typename T> static bool popKeyValue(lua_State* L, const char* key, T& out)
    {
        if (!lua_istable(L, -1))
            return false;
        getField(L, -1, key);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        popType(L, out);
        return true;
    }
    // Element i + 1 of the table at the top, as popKeyValue.
    template <typename T> static bool popArrayElement(lua_State* L, unsigned i, T& out)
    {
        if (!lua_istable(L, -1))
            return false;
        lua_rawgeti(L, -1, static_cast<int>(i + 1));
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        popType(L, out);
        return true;
    }
    // Pushes field key of the table at the top; whether it is a table. The caller pops it.
    static bool popTableBegin(lua_State* L, const char* key);
    // Field key of the table at the top as an array of count: entry n (1 to count) into
    // out[n - 1]. Returns the number of entries visited (0 when the field is not a table); a
    // number other than count, or a key that is not a number, is an argument error, and what
    // was read stays stored. The field is popped.
    template <typename T> static unsigned popArray(lua_State* L, const char* key, T* out, unsigned count)
    {
        if (!popTableBegin(L, key))
        {
            lua_pop(L, 1);
            return 0;
        }
        unsigned visited = 0;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            ++visited;
            if (lua_type(L, -2) == LUA_TNUMBER)
            {
                const lua_Number n = lua_tonumber(L, -2);
                if (n >= 1.0 && n <= static_cast<lua_Number>(count) &&
                    n == static_cast<lua_Number>(static_cast<unsigned>(n)))
                {
                    popType(L, out[static_cast<unsigned>(n) - 1]);
                    continue;
                }
            }
            else
            {
                argumentError(L, "array key is not a number");
            }
            lua_pop(L, 1);
        }
        if (visited != 0 && visited != count)
            argumentError(L, "array has the wrong number of entries");
        lua_pop(L, 1);
        return visited;
    }

    // Calls the function named functionName of the table at the top (which stays), without self,
    // protected. A missing function is skipped; an error goes to the script's Log.debug and to
    // the engine log (repeats counted) and gives R's default. Results: void, bool or String.
    template <typename R, typename... A>
    static R call(lua_State* L, const char* functionName, const A&... args)
    {
        const int base = lua_gettop(L);
        if (!lua_istable(L, base))
            return R();
        getField(L, base, functionName);
        if (!lua_isfunction(L, -1))
        {
            lua_settop(L, base);
            return R();
        }
        pushMessageHandler(L);
        lua_insert(L, base + 1);
        push(L, args...);
        return call_<R>(L, static_cast<int>(sizeof...(A)), base + 1, functionName);
    }
    // The function and its argCount arguments are on the top, the message handler at
    // handlerIndex; everything from the handler up is gone afterwards.
    template <typename R>
    static R call_(lua_State* L, int argCount, int handlerIndex, const char* where = "callback")
    {
        R result{};
        if (protectedCall(L, argCount, 1, handlerIndex, where))
            popType(L, result);
        lua_settop(L, handlerIndex - 1);
        return result;
    }

    // Pushes the engine's message handler: it hands the error to the script's Log.debug (when
    // that is a function) and returns the message with a traceback for the engine log.
    static void pushMessageHandler(lua_State* L);
    // lua_pcall with the handler at handlerIndex; an error is reported (counted when it repeats)
    // and popped. True on success, the results then on the top.
    static bool protectedCall(lua_State* L, int argCount, int resultCount, int handlerIndex,
                              const char* where);

private:
    static void popReversed(lua_State*) {}
    template <typename First, typename... Rest>
    static void popReversed(lua_State* L, First& first, Rest&... rest)
    {
        popReversed(L, rest...);
        if (lua_gettop(L) > 0)
            popType(L, first);
        else
            setMissing(first);
    }

    // A missing argument: scalars and strings take their defaults, objects no handle, and the
    // table kinds stay as the caller initialised them.
    static void setMissing(bool& out) { out = false; }
    static void setMissing(int& out) { out = 0; }
    static void setMissing(unsigned int& out) { out = 0; }
    static void setMissing(float& out) { out = 0.0f; }
    static void setMissing(String& out) { out.clear(); }
    template <typename T> static void setMissing(T& out)
    {
        if constexpr (std::is_base_of_v<LApiObject, T>)
            out.setHandle(0);
    }
};

// call<void> has nothing to give back.
template <> inline void LUtil::call_<void>(lua_State* L, int argCount, int handlerIndex, const char* where)
{
    protectedCall(L, argCount, 0, handlerIndex, where);
    lua_settop(L, handlerIndex - 1);
}
} // namespace ZORBEL
