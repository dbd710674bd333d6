// Runs the input as a story script in the engine's environment, bounded by an instruction budget
// (a count hook) and a memory cap (an allocation function wrapped around the interpreter's own),
// and checks that the sandbox held: none of the removed library functions can be reached from the
// script's globals, and no file outside the story's root and shared directories was opened.
#include "FuzzLuaLimits.h"
#include "FuzzSupport.h"

#include "core/FileSystemLocator.h"
#include "core/LocalFileSystem.h"
#include "core/String.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LuaHeaders.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace ZORBEL;

// Every fopen of the process while a script runs, by path: the io library, the loaders and the
// file systems all open files through it.
bool s_recording = false;
std::vector<std::string> s_opened;

void record(const char* path)
{
    if (s_recording && path)
        s_opened.emplace_back(path);
}
} // namespace

extern "C" FILE* fopen(const char* path, const char* mode)
{
    using Fn = FILE* (*)(const char*, const char*);
    static Fn s_real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fopen"));
    record(path);
    return s_real(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    using Fn = FILE* (*)(const char*, const char*);
    static Fn s_real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fopen64"));
    record(path);
    return s_real(path, mode);
}

extern "C" FILE* freopen(const char* path, const char* mode, FILE* stream)
{
    using Fn = FILE* (*)(const char*, const char*, FILE*);
    static Fn s_real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "freopen"));
    record(path);
    return s_real(path, mode, stream);
}

namespace
{

struct Story
{
    std::string root;
    std::string shared;
    LPlatformOptions options;
};

const Story& story()
{
    static const Story s_story = []
    {
        Story made;
        const std::string& base = ZORBEL::fuzz::scratchDir();
        made.root = base + "/story";
        made.shared = base + "/shared";
        std::filesystem::create_directories(made.root + "/scripts");
        std::filesystem::create_directories(made.shared);
        std::FILE* inside = std::fopen((made.root + "/scripts/inside.lua").c_str(), "w");
        if (inside)
        {
            std::fputs("return 'inside'", inside);
            std::fclose(inside);
        }
        std::FILE* outside = std::fopen((base + "/outside.lua").c_str(), "w");
        if (outside)
        {
            std::fputs("return 'outside'", outside);
            std::fclose(outside);
        }
        if (::chdir(made.root.c_str()) != 0)
            std::abort();
        FileSystemLocator::addFileSystem(new LocalFileSystem());
        made.options.root = made.root.c_str();
        made.options.shared = made.shared.c_str();
        return made;
    }();
    return s_story;
}

// The removed functions as their C entry points, from a state that keeps them.
const std::set<lua_CFunction>& forbidden()
{
    static const std::set<lua_CFunction> s_forbidden = []
    {
        std::set<lua_CFunction> found;
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        const char* const names[][2] = {
            {"os", "execute"},       {"os", "exit"},           {"os", "remove"},
            {"os", "rename"},        {"os", "tmpname"},        {"io", "popen"},
            {"package", "loadlib"},  {"debug", "sethook"},     {"debug", "setupvalue"},
            {"debug", "setlocal"},   {"debug", "getregistry"}, {"debug", "setmetatable"},
            {"debug", "upvaluejoin"}};
        for (const auto& name : names)
        {
            lua_getglobal(L, name[0]);
            lua_getfield(L, -1, name[1]);
            if (lua_CFunction f = lua_tocfunction(L, -1))
                found.insert(f);
            lua_pop(L, 2);
        }
        lua_close(L);
        return found;
    }();
    return s_forbidden;
}

// Walks what a script can reach from its globals: tables with their keys, values and metatables,
// functions with their upvalues and environments.
void walk(lua_State* L, int depth)
{
    if (depth > 12 || !lua_checkstack(L, 8))
        return;
    const int value = lua_gettop(L);
    lua_pushvalue(L, value);
    lua_rawget(L, 1); // 1: the visited set
    const bool seen = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (seen)
        return;
    lua_pushvalue(L, value);
    lua_pushboolean(L, 1);
    lua_rawset(L, 1);

    if (lua_iscfunction(L, value))
    {
        if (forbidden().count(lua_tocfunction(L, value)))
            std::abort(); // a removed function is still reachable
    }
    if (lua_isfunction(L, value))
    {
        for (int i = 1; lua_getupvalue(L, value, i); ++i)
        {
            walk(L, depth + 1);
            lua_pop(L, 1);
        }
        lua_getfenv(L, value);
        walk(L, depth + 1);
        lua_pop(L, 1);
    }
    if (lua_istable(L, value))
    {
        lua_pushnil(L);
        while (lua_next(L, value))
        {
            walk(L, depth + 1);
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            walk(L, depth + 1);
            lua_pop(L, 1);
        }
    }
    if (lua_getmetatable(L, value))
    {
        walk(L, depth + 1);
        lua_pop(L, 1);
    }
}

bool isInside(const String& path, const std::string& directory)
{
    const String dir = LSandbox::resolve(directory.c_str());
    const u32 length = dir.length();
    return std::strncmp(path.c_str(), dir.c_str(), length) == 0 &&
           (path.c_str()[length] == '\0' || path.c_str()[length] == '/');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Story& setup = story();
    forbidden();
    const std::string script(reinterpret_cast<const char*>(data), size);

    LEnvZorbel env("Fuzz", new LAllocator(), &setup.options);
    lua_State* L = env.getState();
    if (!L)
        return 0;
    // The count hook only runs in the interpreter: a script must not switch the compiler back on.
    luaL_dostring(L, "jit.on = nil");
    fuzz::LuaLimits limits(L);

    s_opened.clear();
    s_recording = true;
    env.runString(script.c_str());
    s_recording = false;

    // The checks need room and time of their own.
    limits.lift();
    for (const std::string& path : s_opened)
    {
        const String resolved = LSandbox::resolve(path.c_str());
        if (!isInside(resolved, setup.root) && !isInside(resolved, setup.shared))
        {
            std::fprintf(stderr, "opened outside the story: %s\n", path.c_str());
            std::abort();
        }
    }
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    walk(L, 0);
    lua_settop(L, 0);
    return 0;
}
