// The Lua layer's hot paths, each beside its reference in the same run: a binding that resolves a
// handle and returns a vector against a bare function that builds the same "Vector" table; handle
// make/resolve/free against std::unordered_map; the block allocator against the system heap on an
// allocation trace recorded from a real script.
#include "core/Locator.h"
#include "core/TObjectManager.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LApiTransform.h"
#include "engine/lua/LBind.h"
#include "engine/lua/LBlockAllocator.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LuaHeaders.h"
#include "math/Vector3.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace
{
using namespace ZORBEL;

struct Node
{
    // Fixed at (1, 2, 3), so the binding returns the same values that bareVector builds by hand.
    Vector3 position{1.0f, 2.0f, 3.0f};
};

// Transform.getPosition as the modules bind it: read the carrier, resolve, push the vector.
Vector3 positionOf(const Node& node)
{
    return node.position;
}

// The reference: the same "Vector" table without a handle.
int bareVector(lua_State* L)
{
    // Preallocates room for five named fields, with no array part.
    lua_createtable(L, 0, 5);
    lua_pushnumber(L, 1.0);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, 2.0);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, 3.0);
    lua_setfield(L, -2, "z");
    lua_pushnumber(L, 0.0);
    lua_setfield(L, -2, "w");
    // Needs the global Vector table that runCalls defines. The stack then holds the new table,
    // Vector, and a copy of Vector.
    lua_getglobal(L, "Vector");
    lua_pushvalue(L, -1);
    // Index -3 is the new table, so this stores Vector under the new table's __index key and pops
    // the copy.
    lua_setfield(L, -3, "__index");
    // Index -2 is again the new table. It gets Vector as its metatable, leaving only the new table
    // to return.
    lua_setmetatable(L, -2);
    return 1;
}

// Matches the 1,000 iterations of each loop script, so items processed counts calls.
constexpr int CALLS_PER_ITERATION = 1000;

// Both functions run in the engine's own environment (its allocator and collector settings), so
// the figures are what scripts get.
void runCalls(benchmark::State& state, const char* loop)
{
    // Initialized before the inner scope and terminated after it, so the handles, the carrier and
    // the Lua environment are all destroyed before terminate.
    Locator::initialize();
    {
        TObjectManager<void> handles;
        Node node;
        LApiTransform carrier;
        // Gives the carrier a handle to the node, passing the invalid handle as the second
        // argument. The Lua value pushed below carries that handle.
        carrier.newHandle(&node, TObjectHandle<void>::INVALID);

        LEnvZorbel env("Application", new LAllocator());
        lua_State* L = env.getState();
        // The binding is instantiated for LApiTransform carriers resolving to Node, with
        // positionOf producing the returned Vector3.
        lua_pushcfunction(L, (&LBind::method<LApiTransform, Node, &positionOf>));
        lua_setglobal(L, "benchGetPosition");
        lua_pushcfunction(L, &bareVector);
        lua_setglobal(L, "bareVector");
        // Defines the Vector global that bareVector reads.
        luaL_dostring(L, "Vector = {}");
        LUtil::pushType(L, carrier);
        lua_setglobal(L, "node");
        // The loop is compiled once and kept in the registry, so each iteration pays only for
        // running it, not for parsing it.
        luaL_loadstring(L, loop);
        const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
        for (auto _ : state)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            if (lua_pcall(L, 0, 0, 0) != 0)
            {
                // The message is the error value that pcall left on top of the stack.
                state.SkipWithError(lua_tostring(L, -1));
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * CALLS_PER_ITERATION);
    }
    Locator::terminate();
}

void BM_BindingResolvesHandleReturnsVector(benchmark::State& state)
{
    // The locals f and n keep the global lookups out of the 1,000-call loop. Both scripts pass the
    // node, which bareVector ignores.
    runCalls(state, "local f, n = benchGetPosition, node for i = 1, 1000 do local v = f(n) end");
}
BENCHMARK(BM_BindingResolvesHandleReturnsVector);

void BM_BareFunctionBuildsVector(benchmark::State& state)
{
    runCalls(state, "local f, n = bareVector, node for i = 1, 1000 do local v = f(n) end");
}
BENCHMARK(BM_BareFunctionBuildsVector);

constexpr u32 OBJECTS = 1000;

void BM_HandleMakeResolveFree(benchmark::State& state)
{
    TObjectManager<void> handles;
    std::vector<Node> nodes(OBJECTS);
    std::vector<TObjectHandle<void>> made(OBJECTS);
    const RTTI* type = LApiTransform::_RTTI();
    for (auto _ : state)
    {
        for (u32 i = 0; i < OBJECTS; ++i)
            made[i] = handles.newHandle(&nodes[i], TObjectHandle<void>::INVALID, type);
        for (u32 i = 0; i < OBJECTS; ++i)
            benchmark::DoNotOptimize(handles.resolve(made[i], type));
        for (u32 i = 0; i < OBJECTS; ++i)
            handles.freeHandle(made[i]);
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_HandleMakeResolveFree);

void BM_UnorderedMapMakeResolveFree(benchmark::State& state)
{
    std::unordered_map<uint32_t, void*> table;
    std::vector<Node> nodes(OBJECTS);
    uint32_t next = 1;
    std::vector<uint32_t> made(OBJECTS);
    for (auto _ : state)
    {
        for (u32 i = 0; i < OBJECTS; ++i)
        {
            // Keys keep rising across iterations and are never reused.
            made[i] = next++;
            table.emplace(made[i], &nodes[i]);
        }
        for (u32 i = 0; i < OBJECTS; ++i)
        {
            auto found = table.find(made[i]);
            benchmark::DoNotOptimize(found == table.end() ? nullptr : found->second);
        }
        for (u32 i = 0; i < OBJECTS; ++i)
            table.erase(made[i]);
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_UnorderedMapMakeResolveFree);

// One call of Lua's allocation function: which block, its old and new size.
struct TraceStep
{
    // An id given to a block when Lua first allocates it. A realloc keeps the id, so replay can
    // find the current pointer for that id.
    u32 block;
    size_t oldSize;
    size_t newSize;
};

struct Recorder
{
    // Maps each live pointer to its block id. An entry is removed when its pointer is reallocated
    // or freed.
    std::unordered_map<void*, u32> blocks;
    std::vector<TraceStep> steps;
    u32 nextBlock = 0;
};

// A Lua allocation function following Lua's contract: a null ptr asks for a new block, a newSize
// of 0 frees, and anything else resizes.
void* recordingAlloc(void* user, void* ptr, size_t oldSize, size_t newSize)
{
    Recorder* recorder = static_cast<Recorder*>(user);
    u32 block = 0;
    if (ptr)
    {
        block = recorder->blocks[ptr];
        recorder->blocks.erase(ptr);
    }
    else
    {
        block = recorder->nextBlock++;
    }
    // For a new block, Lua passes a type tag in oldSize instead of a size, so 0 is recorded.
    recorder->steps.push_back({block, ptr ? oldSize : 0, newSize});
    if (newSize == 0)
    {
        std::free(ptr);
        return nullptr;
    }
    // realloc may move the block, so the id is keyed by the returned pointer.
    void* result = std::realloc(ptr, newSize);
    recorder->blocks[result] = block;
    return result;
}

// A story-like script: tables of vectors, string keys and concatenation, closures, a collection.
const std::vector<TraceStep>& recordedTrace()
{
    // Recorded once, by the first benchmark that replays it. lua_close frees every remaining
    // block, so the trace ends with nothing live, and each replay pass can start over with every
    // slot null.
    static const std::vector<TraceStep> s_trace = []
    {
        Recorder recorder;
        lua_State* L = lua_newstate(&recordingAlloc, &recorder);
        luaL_openlibs(L);
        luaL_dostring(L, "local actors = {}\n"
                         "for frame = 1, 60 do\n"
                         "  for i = 1, 50 do\n"
                         "    local a = actors[i] or {name = 'actor' .. i, pos = {x = 0, y = 0, z = 0}}\n"
                         "    a.pos = {x = a.pos.x + 0.1, y = frame, z = i, w = 0}\n"
                         "    a.label = a.name .. ':' .. frame\n"
                         "    a.update = function() return a.pos.x end\n"
                         "    actors[i] = a\n"
                         "  end\n"
                         "  if frame % 20 == 0 then collectgarbage('step') end\n"
                         "end\n");
        lua_close(L);
        return recorder.steps;
    }();
    return s_trace;
}

void replay(benchmark::State& state, LAllocator& allocator)
{
    const std::vector<TraceStep>& trace = recordedTrace();
    // Ids are handed out at most one per step, so they stay below the step count and these slots
    // cover every id.
    std::vector<void*> live(trace.size() + 1, nullptr);
    for (auto _ : state)
    {
        for (const TraceStep& step : trace)
            live[step.block] = allocator.__lalloc(live[step.block], step.oldSize, step.newSize);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(trace.size()));
}

// One block count per size class. The array has CLASS_COUNT entries, so the thirteen listed values
// fill the first classes and any further class gets zero.
const size_t POOL_COUNTS[LBlockAllocator::CLASS_COUNT] = {25000, 10000, 8192, 8192, 1024, 1024, 256,
                                                          64,    32,    10,   4,    3,    1};

void BM_BlockAllocatorLuaTrace(benchmark::State& state)
{
    LBlockAllocator allocator(POOL_COUNTS, LBlockAllocator::CLASS_COUNT);
    replay(state, allocator);
}
BENCHMARK(BM_BlockAllocatorLuaTrace);

void BM_SystemAllocatorLuaTrace(benchmark::State& state)
{
    LAllocator allocator;
    replay(state, allocator);
}
BENCHMARK(BM_SystemAllocatorLuaTrace);
} // namespace
