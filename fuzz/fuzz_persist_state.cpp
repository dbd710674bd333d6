// Runs the input as a persisted script state ("persist.lua") in a fresh Lua state, with a small
// instruction budget and a memory cap, and checks that the confinement held: the libraries the
// story's scripts use are the same tables afterwards and still work, whatever the file did.
#include "FuzzSupport.h"

#include "engine/lua/LPersistState.h"
#include "engine/lua/LuaHeaders.h"

#include <cstdlib>
#include <iterator>

namespace
{
constexpr size_t MEMORY_CAP = 64u << 20;
constexpr ZORBEL::u32 INSTRUCTIONS = 200000;
long long s_used = 0;
lua_Alloc s_inner = nullptr;
void* s_innerUser = nullptr;

// Around the interpreter's own allocator (a state of its own kind is required on 64-bit builds).
void* cappedAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    const size_t before = block ? oldSize : 0;
    if (newSize > before &&
        s_used + static_cast<long long>(newSize - before) > static_cast<long long>(MEMORY_CAP))
        return nullptr;
    void* result = s_inner(s_innerUser, block, oldSize, newSize);
    if (result || newSize == 0)
        s_used += static_cast<long long>(newSize) - static_cast<long long>(before);
    return result;
}

const char* const LIBRARIES[] = {"math", "string", "table", "os", "io"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = luaL_newstate();
    if (!L)
        return 0;
    s_used = 0;
    s_inner = lua_getallocf(L, &s_innerUser);
    lua_setallocf(L, &cappedAlloc, nullptr);
    luaL_openlibs(L);
    const void* before[std::size(LIBRARIES)];
    for (size_t i = 0; i < std::size(LIBRARIES); ++i)
    {
        lua_getglobal(L, LIBRARIES[i]);
        before[i] = lua_topointer(L, -1);
        lua_pop(L, 1);
    }
    const int top = lua_gettop(L);
    ZORBEL::LPersistState::run(L, reinterpret_cast<const char*>(data), size, INSTRUCTIONS);
    if (lua_gettop(L) != top)
        std::abort();
    // A global the file set may shadow a library name in the story's globals (that is a value it
    // may set), but the library tables themselves must be untouched.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    for (size_t i = 0; i < std::size(LIBRARIES); ++i)
    {
        lua_getfield(L, -1, LIBRARIES[i]);
        if (lua_topointer(L, -1) != before[i])
            std::abort();
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (luaL_dostring(L, "local m = package.loaded.math; local s = package.loaded.string; "
                         "assert(m.floor(2.5) == 2 and s.rep('a', 2) == 'aa')") != 0)
        std::abort();
    // The interpreter frees its arena on close only when it is its own allocator again.
    lua_setallocf(L, s_inner, s_innerUser);
    lua_close(L);
    return 0;
}
