/*
 * Loads and saves the scripts' persisted state as a Lua text plus a hash check file. load chooses
 * what to do from which files exist and whether the hash matches. run executes the text in its own
 * table under an instruction hook and copies out only its globals. save writes both files under
 * temporary names and renames them, so a crash leaves a loadable state.
 */
#include "engine/lua/LPersistState.h"

#include "core/FileSystem.h"
#include "core/Log.h"
#include "engine/lua/LStackChecker.h"
#include "engine/lua/LuaHeaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ZORBEL
{
namespace
{
const char* const PURE_LIBRARIES[] = {"math", "string", "table"};

int refuseWrite(lua_State* L)
{
    return luaL_error(L, "the libraries of a persisted state are read-only");
}

void stopLongRun(lua_State* L, lua_Debug*)
{
    luaL_error(L, "persisted state runs too long");
}

// A proxy whose reads reach the library and whose writes fail, so the state file cannot change
// what the story's own scripts see in math, string or table.
void pushReadOnly(lua_State* L, const char* library)
{
    // The outer table is the proxy. Its metatable's __index reads the library, __newindex raises,
    // and __metatable false hides the metatable.
    lua_newtable(L);
    lua_newtable(L);
    lua_getglobal(L, library);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &refuseWrite);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

void timeOfDay(char* out, size_t size)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(out, size, "%H:%M:%S", &local);
}

bool writeFile(FileSystem* fs, const char* path, const char* text, size_t length)
{
    const FileHandle file = fs->open(path, "wt");
    if (!file)
        return false;
    // An empty text writes nothing but counts as written; flush and close run even after a failed
    // write, so the handle is closed.
    const bool written = length == 0 || fs->write(text, 1, static_cast<u32>(length), file) == length;
    const bool flushed = fs->flush(file);
    const bool closed = fs->close(file);
    return written && flushed && closed;
}
} // namespace

String LPersistState::temporaryName(const char* path)
{
    String name;
    name.format("%s.new", path);
    return name;
}

bool LPersistState::run(lua_State* L, const char* text, size_t length, u32 instructionLimit)
{
    ZORBEL_LUA_STACK_CHECK(L);
    if (luaL_loadbuffer(L, text, length, "=persist") != 0)
    {
        Log::error("persisted state: %s", lua_tostring(L, -1));
        return false;
    }
    // Compiled traces do not count instructions: the limit only holds in the interpreter.
    luaJIT_setmode(L, -1, LUAJIT_MODE_ALLFUNC | LUAJIT_MODE_OFF);
    // The table the file's globals land in; its metatable lends the pure libraries.
    lua_newtable(L);
    const int sandbox = lua_gettop(L);
    lua_newtable(L);
    lua_newtable(L);
    for (const char* library : PURE_LIBRARIES)
    {
        pushReadOnly(L, library);
        lua_setfield(L, -2, library);
    }
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, sandbox);
    lua_pushvalue(L, sandbox);
    // The chunk's environment becomes the sandbox, so its global reads and writes land there, and
    // reads of math, string and table fall through to the proxies.
    lua_setfenv(L, sandbox - 1);

    lua_Hook previousHook = lua_gethook(L);
    const int previousMask = lua_gethookmask(L);
    const int previousCount = lua_gethookcount(L);
    // The count hook fires after instructionLimit instructions and raises, which ends the pcall
    // with an error; the previous hook is restored whatever the outcome.
    lua_sethook(L, &stopLongRun, LUA_MASKCOUNT, static_cast<int>(instructionLimit));
    lua_pushvalue(L, sandbox - 1);
    const int result = lua_pcall(L, 0, 0, 0);
    lua_sethook(L, previousHook, previousMask, previousCount);
    if (result != 0)
    {
        Log::error("persisted state: %s", lua_isstring(L, -1) ? lua_tostring(L, -1) : "error");
        return false;
    }
    // Raw reads: the metatable must not lend the libraries to the copy.
    lua_pushnil(L);
    // lua_next is raw, so only keys the file set itself are copied. Each pass turns key, value
    // into key, key, value; settable consumes the last two and leaves the key. "score = 5" ends as
    // the global score.
    while (lua_next(L, sandbox) != 0)
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
    return true;
}

bool LPersistState::load(lua_State* L, FileSystem* fs, const char* statePath, const char* checkPath)
{
    // Neither file: nothing to load, true. A matching check, or a state without a check: the state
    // runs. Any other mix (check unreadable or wrong, or a check with no state) warns, deletes
    // both and still answers true.
    const bool hasCheck = fs->exists(checkPath) != 0;
    const bool hasState = fs->exists(statePath) != 0;
    if (!hasCheck && !hasState)
        return true;
    u32 stored = 0;
    bool checkRead = false;
    if (hasCheck)
    {
        String check;
        if (fs->readTextFile(check, checkPath))
        {
            stored = static_cast<u32>(std::strtoul(check.c_str(), nullptr, 10));
            checkRead = true;
        }
    }
    String state;
    bool stateRead = false;
    if (hasState)
        stateRead = fs->readTextFile(state, statePath);
    const bool matches = hasCheck && checkRead && stateRead && stored == hashstr(state.c_str());
    if (matches || (!hasCheck && hasState))
    {
        // Only reachable with a state and no check, when the state file cannot be read.
        if (!stateRead)
            return false;
        return run(L, state.c_str(), state.length());
    }
    if (hasCheck)
    {
        char now[16];
        timeOfDay(now, sizeof(now));
        Log::warning("[WRN][ %s ][ %s : %d ]: Persist table was corrupted", now,
                     "src/engine/lua/lapplication", __LINE__);
    }
    if (hasCheck)
        fs->deleteFile(checkPath);
    if (hasState)
        fs->deleteFile(statePath);
    return true;
}

bool LPersistState::save(FileSystem* fs, const char* statePath, const char* checkPath, const String& text)
{
    const String stateNew = temporaryName(statePath);
    const String checkNew = temporaryName(checkPath);
    char check[16];
    // Ten zero-padded digits, e.g. 42 becomes "0000000042".
    std::snprintf(check, sizeof(check), "%010u", hashstr(text.c_str()));
    if (!writeFile(fs, stateNew.c_str(), text.c_str(), text.length()) ||
        !writeFile(fs, checkNew.c_str(), check, std::strlen(check)))
    {
        // Either write failing removes both temporary files and leaves the old pair untouched.
        fs->deleteFile(stateNew.c_str());
        fs->deleteFile(checkNew.c_str());
        Log::error("persisted state: cannot write \"%s\"; the earlier state stays", statePath);
        return false;
    }
    // From here every moment loads a whole state: the old pair, the old state alone, the new
    // state alone, or the new pair.
    if (fs->exists(checkPath))
        fs->deleteFile(checkPath);
    if (std::rename(stateNew.c_str(), statePath) != 0 || std::rename(checkNew.c_str(), checkPath) != 0)
    {
        Log::error("persisted state: cannot move \"%s\" into place", statePath);
        return false;
    }
    return true;
}
} // namespace ZORBEL
