/*
 * Turns a script-supplied name into a compiled chunk. compile checks the path with the sandbox,
 * reads it and compiles text only, and require, loadfile and dofile are built on it.
 */
#include "engine/lua/LModuleLoader.h"

#include "core/FileSystem.h"
#include "core/FileSystemLocator.h"
#include "core/String.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LuaHeaders.h"

namespace ZORBEL
{
int LModuleLoader::compile(lua_State* L, const char* name, const char* extension)
{
    String fileName(name);
    // The name is used as given: require("ui.menu") looks for "ui.menu.lua", with no dots turned
    // into separators.
    fileName.append(extension);
    String fsPath;
    String error;
    if (!LSandbox::checkPath(L, fileName.c_str(), fileName.length(), fsPath, error))
    {
        lua_pushstring(L, error.c_str());
        return LUA_ERRFILE;
    }
    FileSystem* fs = FileSystemLocator::getDefault();
    String text;
    if (!fs || !fs->readTextFile(text, fsPath.c_str()))
    {
        // The reason scripts see for a file that is not there is the name again.
        lua_pushstring(L, name);
        return LUA_ERRFILE;
    }
    String chunkName;
    chunkName.format("@%s", name);
    return LSandbox::loadText(L, text.c_str(), text.length(), chunkName.c_str());
}

int LModuleLoader::loadModule(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    // Only the name stays below, so on success the chunk is the one value returned.
    lua_settop(L, 1);
    if (compile(L, name, ".lua") != 0)
        return luaL_error(L, "error loading module '%s':\n\t%s", name, lua_tostring(L, -1));
    return 1;
}

int LModuleLoader::loadFile(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (compile(L, name, "") != 0)
        return luaL_error(L, "error loading module '%s':\n\t%s", name, lua_tostring(L, -1));
    return 1;
}

int LModuleLoader::doFile(lua_State* L)
{
    loadFile(L);
    lua_call(L, 0, LUA_MULTRET);
    // The stack holds the name, then the results; three results leave a top of 4, so 3 is
    // returned.
    return lua_gettop(L) - 1;
}
} // namespace ZORBEL
