// A sound binding call from Lua beside its reference in the same run: Sound.setPanBalance
// (resolve the sound's handle, read the number, call the player and the mixer) against a bare
// function that reads the same arguments and makes the same player call on a player it holds.
#include "HeadlessResources.h"

#include "audio/AudioHooks.h"
#include "core/TObjectManager.h"
#include "engine/audio/AudioEmitter.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/Sound.h"
#include "engine/lua/LAllocator.h"
#include "engine/lua/LApiAudioEmitter.h"
#include "engine/lua/LUtil.h"
#include "engine/lua/LEnvZorbel.h"
#include "engine/lua/LuaHeaders.h"
#include "support/SoundFileWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace
{
using namespace ZORBEL;

constexpr int CALLS_PER_ITERATION = 1000;

AudioPlayer* s_player = nullptr;

// The reference: the same arguments read and the same player call, without a handle.
int barePanBalance(lua_State* L)
{
    float balance = lua_type(L, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    balance = std::min(1.0f, std::max(-1.0f, balance));
    lua_pop(L, 1);
    if (s_player)
        s_player->setPanBalance(balance);
    return 0;
}

void runCalls(benchmark::State& state, const char* loop)
{
    AudioHooks::registered() = {};
    {
        bench::HeadlessResources resources(
            [](const std::string& root)
            {
                std::filesystem::create_directories(root + "/pkg");
                test::WaveShape shape;
                shape.channels = 1;
                test::TempDir::write(root + "/pkg/tone.wav",
                                     test::makeWave(test::makeSamples(48000, 1), shape));
            });
        Locator::getGeneric<TObjectManager<void>>()->onStartup();
        Locator::getGeneric<AudioManager>();
        {
            LEnvZorbel env("Application", new LAllocator());
            lua_State* L = env.getState();
            lua_pushcfunction(L, &barePanBalance);
            lua_setglobal(L, "barePanBalance");
            if (luaL_dostring(
                    L, "E = AudioEmitter.create() S = E:addSound('t', 'pkg:tone.wav', false, 0, -1)") != 0)
            {
                state.SkipWithError("the sound did not load");
                return;
            }
            // The bare function's player: the sound's own.
            lua_getglobal(L, "E");
            LApiAudioEmitter carrier;
            LUtil::pop(L, carrier);
            AudioEmitter* emitter = carrier.resolveAs<AudioEmitter>();
            Sound* sound = emitter ? emitter->getSound("t") : nullptr;
            s_player = sound ? sound->getPlayer() : nullptr;
            if (!s_player)
            {
                state.SkipWithError("the sound has no player");
                return;
            }
            luaL_loadstring(L, loop);
            const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
            for (auto _ : state)
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
                if (lua_pcall(L, 0, 0, 0) != 0)
                {
                    state.SkipWithError(lua_tostring(L, -1));
                    break;
                }
            }
            state.SetItemsProcessed(state.iterations() * CALLS_PER_ITERATION);
        }
    }
    s_player = nullptr;
}

void BM_SoundSetPanBalanceThroughItsHandle(benchmark::State& state)
{
    runCalls(state, "local f, s = Sound.setPanBalance, S for i = 1, 1000 do f(s, 0.25) end");
}
BENCHMARK(BM_SoundSetPanBalanceThroughItsHandle);

void BM_BareFunctionSetsPanBalance(benchmark::State& state)
{
    runCalls(state, "local f, s = barePanBalance, S for i = 1, 1000 do f(s, 0.25) end");
}
BENCHMARK(BM_BareFunctionSetsPanBalance);
} // namespace
