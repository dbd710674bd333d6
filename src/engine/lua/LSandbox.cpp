#include "engine/lua/LSandbox.h"

#include "core/Log.h"
#include "core/TArray.h"
#include "engine/lua/LModuleLoader.h"
#include "engine/lua/LSingletonHolder.h"
#include "engine/lua/LuaHeaders.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ZORBEL
{
namespace
{
// Registry key of the table that keeps the unwrapped io functions out of the scripts' reach
// (upvalues would not be: debug.getupvalue reads those).
char s_originalsKey = 0;

const char* const COMMON_SCHEME = "common:";

struct Removed
{
    const char* library;
    const char* function;
};

// What runs programs, loads native code, leaves the story or rewrites the interpreter. The
// interpreter runs collector finalizers and its event callbacks (jit.attach) with hooks off, so
// script code there would escape the call budget: debug.getmetatable would reach the file
// handles' __gc, and jit.attach installs such callbacks.
const Removed REMOVED[] = {
    {"os", "execute"},        {"os", "exit"},
    {"os", "remove"},         {"os", "rename"},
    {"os", "tmpname"},        {"io", "popen"},
    {"package", "loadlib"},   {"debug", "sethook"},
    {"debug", "setupvalue"},  {"debug", "setlocal"},
    {"debug", "getregistry"}, {"debug", "setmetatable"},
    {"debug", "upvaluejoin"}, {"debug", "getmetatable"},
    {"jit", "attach"},
};

// The file handles' metatable is shared by every handle and holds their __gc: a script that
// could replace it would have its own code run by the collector, where no budget reaches.
void lockFileMetatable(lua_State* L)
{
    lua_getglobal(L, "io");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "stdout");
        if (lua_getmetatable(L, -1))
        {
            lua_pushboolean(L, 0);
            lua_setfield(L, -2, "__metatable");
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

bool isInside(const String& path, const String& directory)
{
    if (!directory.hasText())
        return false;
    const u32 length = directory.length();
    if (std::strncmp(path.c_str(), directory.c_str(), length) != 0)
        return false;
    // "/story" holds "/story/a" but not "/storyteller".
    return path.c_str()[length] == '\0' || path.c_str()[length] == '/' ||
           (length == 1 && directory.c_str()[0] == '/');
}

// A package is one directory under the root: no separators, not "." or "..".
bool isPackageName(const char* package)
{
    if (!package || !package[0] || std::strchr(package, '/') || std::strchr(package, '\\'))
        return false;
    return std::strcmp(package, ".") != 0 && std::strcmp(package, "..") != 0;
}

// Replaces the string argument at index with the name to open, or leaves an error message on the
// top and answers false.
bool guardArgument(lua_State* L, int index)
{
    size_t length = 0;
    const char* path = lua_tolstring(L, index, &length);
    bool ok = false;
    {
        String fsPath;
        String error;
        ok = LSandbox::checkPath(L, path, length, fsPath, error);
        lua_pushstring(L, ok ? fsPath.c_str() : error.c_str());
    }
    if (ok)
        lua_replace(L, index);
    return ok;
}

// Calls the unwrapped io function of the upvalue's name with the arguments as they stand.
int callOriginal(lua_State* L)
{
    const int count = lua_gettop(L);
    lua_pushlightuserdata(L, &s_originalsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    return lua_gettop(L);
}

// io.open: a refused path fails as io.open fails, with nil and the message.
int guardedOpen(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING && !guardArgument(L, 1))
    {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return callOriginal(L);
}

// io.lines, io.input, io.output: a file name is checked and a refusal raised, as their own
// failures are; handles and no argument pass through.
int guardedFileArgument(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING && !guardArgument(L, 1))
        return lua_error(L);
    return callOriginal(L);
}

int loadPushResult(lua_State* L, int status)
{
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// load(chunk [, chunkname [, mode [, env]]]): text only, whatever the mode asks.
int guardedLoad(lua_State* L)
{
    const char* chunkName = nullptr;
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        chunkName = luaL_optstring(L, 2, lua_tostring(L, 1));
        lua_pushvalue(L, 1);
    }
    else
    {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        chunkName = luaL_optstring(L, 2, "=(load)");
        lua_pushliteral(L, "");
        const int text = lua_gettop(L);
        for (;;)
        {
            lua_pushvalue(L, 1);
            if (lua_pcall(L, 0, 1, 0) != 0)
                return loadPushResult(L, 1);
            if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) == 0))
            {
                lua_pop(L, 1);
                break;
            }
            if (lua_type(L, -1) != LUA_TSTRING)
            {
                lua_pushliteral(L, "reader function must return a string");
                return loadPushResult(L, 1);
            }
            lua_concat(L, 2);
            if (lua_gettop(L) != text)
                return luaL_error(L, "load: unbalanced reader");
        }
    }
    size_t length = 0;
    const char* source = lua_tolstring(L, -1, &length);
    const int status = LSandbox::loadText(L, source, length, chunkName);
    if (status == 0 && !lua_isnoneornil(L, 4))
    {
        lua_pushvalue(L, 4);
        lua_setfenv(L, -2);
    }
    return loadPushResult(L, status);
}

int guardedLoadString(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* chunkName = luaL_optstring(L, 2, text);
    return loadPushResult(L, LSandbox::loadText(L, text, length, chunkName));
}

void removeField(lua_State* L, const char* library, const char* function)
{
    lua_getglobal(L, library);
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        lua_setfield(L, -2, function);
    }
    lua_pop(L, 1);
}

void wrapIo(lua_State* L, const char* function, lua_CFunction guard)
{
    lua_getglobal(L, "io");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushlightuserdata(L, &s_originalsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_getfield(L, -2, function);
    lua_setfield(L, -2, function);
    lua_pop(L, 1);
    lua_pushstring(L, function);
    lua_pushcclosure(L, guard, 1);
    lua_setfield(L, -2, function);
    lua_pop(L, 1);
}

String currentDirectory()
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)))
        return String(buffer);
    return String("/");
}
} // namespace

String LSandbox::normalise(const char* path)
{
    String absolute;
    if (!path || path[0] != '/')
    {
        absolute = currentDirectory();
        absolute.append("/");
    }
    absolute.append(path ? path : "");

    // Components kept so far, as offsets into the text; ".." drops one, "." and "" none.
    TArray<String> parts;
    const char* cursor = absolute.c_str();
    while (*cursor)
    {
        while (*cursor == '/')
            ++cursor;
        const char* end = cursor;
        while (*end && *end != '/')
            ++end;
        const size_t length = static_cast<size_t>(end - cursor);
        if (length == 2 && cursor[0] == '.' && cursor[1] == '.')
        {
            if (!parts.isEmpty())
                parts.remove(parts.count() - 1);
        }
        else if (length > 0 && !(length == 1 && cursor[0] == '.'))
        {
            const i32 start = static_cast<i32>(cursor - absolute.c_str());
            parts.pushBack(absolute.slice(start, start + static_cast<i32>(length)));
        }
        cursor = end;
    }
    String result;
    for (const String& part : parts)
    {
        result.append("/");
        result.append(part);
    }
    if (!result.hasText())
        result = "/";
    return result;
}

String LSandbox::resolve(const char* path)
{
    String normalised = normalise(path);
    // Resolve the longest existing prefix; the rest cannot be a link yet, and after
    // normalisation it holds no "..", so it cannot climb out of what the prefix resolved to.
    String prefix = normalised;
    String rest;
    for (;;)
    {
        char buffer[PATH_MAX];
        if (::realpath(prefix.c_str(), buffer))
        {
            String result(buffer);
            if (rest.hasText())
            {
                if (!(result.length() == 1 && result.c_str()[0] == '/'))
                    result.append("/");
                result.append(rest);
            }
            return result;
        }
        const char* slash = std::strrchr(prefix.c_str(), '/');
        if (!slash || slash == prefix.c_str())
            return normalised;
        String tail(slash + 1);
        if (rest.hasText())
        {
            tail.append("/");
            tail.append(rest);
        }
        rest = tail;
        prefix = prefix.slice(0, static_cast<i32>(slash - prefix.c_str()));
    }
}

bool LSandbox::checkPath(lua_State* L, const char* path, size_t length, String& fsPath, String& error)
{
    if (!path)
    {
        error = "no path given";
        return false;
    }
    if (std::strlen(path) != length)
    {
        error.format("path with a zero byte refused: '%s'", path);
        return false;
    }
    const size_t schemeLength = std::strlen(COMMON_SCHEME);
    if (std::strncmp(path, COMMON_SCHEME, schemeLength) == 0)
    {
        fsPath = "common/";
        fsPath.append(path + schemeLength);
    }
    else
    {
        fsPath = path;
    }
    const Roots* roots = LSingletonHolder<Roots>::get(L);
    const String resolved = resolve(fsPath.c_str());
    if (roots && (isInside(resolved, roots->story) || isInside(resolved, roots->common) ||
                  isInside(resolved, roots->shared)))
        return true;
    error.format("access outside the story's directories refused: '%s'", path);
    return false;
}

bool LSandbox::popPath(lua_State* L, const char* module, String& fsPath)
{
    if (lua_gettop(L) == 0)
        return false;
    size_t length = 0;
    const char* path = lua_tolstring(L, -1, &length);
    String error;
    const bool allowed = path && checkPath(L, path, length, fsPath, error);
    if (path && !allowed)
        Log::warning("%s: %s", module, error.c_str());
    lua_pop(L, 1);
    return allowed;
}

int LSandbox::loadText(lua_State* L, const char* text, size_t length, const char* chunkName)
{
    if (length > 0 && text[0] == LUA_SIGNATURE[0])
    {
        lua_pushfstring(L, "precompiled chunk refused: %s", chunkName ? chunkName : "?");
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbufferx(L, text, length, chunkName, "t");
}

void LSandbox::install(lua_State* L, const char* root, const char* shared, const char* package)
{
    Roots* roots = LSingletonHolder<Roots>::get(L);
    const String base = resolve(root && root[0] ? root : ".");
    roots->story = base;
    roots->common = String();
    if (isPackageName(package))
    {
        String story(base.c_str());
        story.append("/");
        story.append(package);
        String common(base.c_str());
        common.append("/common");
        roots->story = resolve(story.c_str());
        roots->common = resolve(common.c_str());
    }
    if (shared && shared[0])
        roots->shared = resolve(shared);

    for (const Removed& removed : REMOVED)
        removeField(L, removed.library, removed.function);
    // newproxy makes userdata with a __gc of the script's choosing (see REMOVED).
    lua_pushnil(L);
    lua_setglobal(L, "newproxy");
    lockFileMetatable(L);

    // ffi would hand scripts the whole process.
    lua_getglobal(L, "package");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1))
        {
            lua_pushnil(L);
            lua_setfield(L, -2, "ffi");
        }
        lua_pop(L, 1);
        // Only the engine's loader (first) and the preload searcher stay: the path searchers
        // open files anywhere, the C ones load native code, and scripts can call them directly.
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1))
        {
            for (int i = static_cast<int>(lua_objlen(L, -1)); i > 2; --i)
            {
                lua_pushnil(L);
                lua_rawseti(L, -2, i);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    lua_pushlightuserdata(L, &s_originalsKey);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    wrapIo(L, "open", &guardedOpen);
    wrapIo(L, "lines", &guardedFileArgument);
    wrapIo(L, "input", &guardedFileArgument);
    wrapIo(L, "output", &guardedFileArgument);

    lua_pushcfunction(L, &guardedLoad);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, &guardedLoadString);
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, &LModuleLoader::doFile);
    lua_setglobal(L, "dofile");
}
} // namespace ZORBEL
