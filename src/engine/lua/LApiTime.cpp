/*
 * Implements the script module Time as free functions over the engine's global clock, the Time at
 * index 0 of the cached GlobalTime, looked up again on each call. Every reader falls back to a
 * neutral value when no clock exists (zero, an empty string, scale 1, not paused), and the
 * commands then do nothing. Raw stamps do not use that clock: raw pushes the current time as a
 * 32-bit light userdata, and the elapsed functions take two such stamps, start then end, and
 * return their difference. pause and resume also act on the audio device when there is one.
 */
#include "engine/lua/LApiTime.h"

#include "audio/AudioDevice.h"
#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/EngineLocator.h"
#include "engine/lua/LUtil.h"

#include <cstdint>

namespace ZORBEL
{
namespace
{
Time* clock()
{
    GlobalTime* global = Locator::m_cachedGlobalTime;
    return global ? global->getTime(0) : nullptr;
}

// A stamp is the microsecond clock cut to 32 bits, carried as a light userdata.
u32 popStamp(lua_State* L)
{
    // The stamp travels in the pointer bits, so converting back through uintptr_t and cutting to
    // u32 recovers the value raw stored.
    const u32 stamp = static_cast<u32>(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)));
    lua_pop(L, 1);
    return stamp;
}

int raw(lua_State* L)
{
    // Cutting to 32 bits before widening keeps the value within 32 bits, so it fits a pointer on
    // 32-bit and 64-bit platforms alike.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<u32>(Time::now()))));
    return 1;
}

int elapsed(lua_State* L, f64 divisor)
{
    // The end stamp is on top, so it is popped first; scripts pass the start stamp, then the end
    // one.
    const u32 end = popStamp(L);
    const u32 start = popStamp(L);
    // Unsigned difference: a stamp that wrapped between the two still gives the elapsed time.
    lua_pushnumber(L, static_cast<f64>(end - start) / divisor);
    return 1;
}

int rawElapsedSeconds(lua_State* L)
{
    // One million stamp units per second, the stamps being microseconds.
    return elapsed(L, 1e6);
}

int rawElapsedMilliseconds(lua_State* L)
{
    // With start 4294967040 and a wrapped end of 256, end - start is 512, so this returns 0.512.
    return elapsed(L, 1000.0);
}

int dt(lua_State* L)
{
    Time* time = clock();
    lua_pushnumber(L, time ? time->getElapsedSeconds() : 0.0f);
    return 1;
}

int seconds(lua_State* L)
{
    Time* time = clock();
    lua_pushnumber(L, time ? time->getSeconds() : 0.0f);
    return 1;
}

int milliseconds(lua_State* L)
{
    Time* time = clock();
    lua_pushnumber(L, time ? time->getMilliseconds() : 0.0f);
    return 1;
}

int string(lua_State* L)
{
    Time* time = clock();
    lua_pushstring(L, time ? time->getTimeString() : "");
    return 1;
}

// The sound pauses with the script's clock; the script holds the output until it resumes.
int pause(lua_State*)
{
    // The clock and the audio are handled separately, so either one still acts when the other
    // service is missing.
    if (Time* time = clock())
        time->pause();
    if (AudioDevice* audio = EngineLocator::m_cachedAudioDevice)
        audio->pause(AUDIO_PAUSE_SCRIPT);
    return 0;
}

int resume(lua_State*)
{
    if (Time* time = clock())
        time->resume();
    if (AudioDevice* audio = EngineLocator::m_cachedAudioDevice)
        audio->resume(AUDIO_PAUSE_SCRIPT);
    return 0;
}

int isPaused(lua_State* L)
{
    Time* time = clock();
    // False when there is no clock, like the other readers' neutral values.
    lua_pushboolean(L, time && time->isPaused());
    return 1;
}

int timescale(lua_State* L)
{
    Time* time = clock();
    // Scale 1 without a clock, the value that leaves time unchanged.
    lua_pushnumber(L, time ? time->getScale() : 1.0f);
    return 1;
}

int step(lua_State*)
{
    if (Time* time = clock())
        time->step();
    return 0;
}
} // namespace

const luaL_Reg LApiTime::FUNCTIONS[] = {
    {"raw", &raw},
    {"rawElapsedSeconds", &rawElapsedSeconds},
    {"rawElapsedMilliseconds", &rawElapsedMilliseconds},
    {"dt", &dt},
    {"seconds", &seconds},
    {"milliseconds", &milliseconds},
    {"string", &string},
    {"pause", &pause},
    {"resume", &resume},
    {"isPaused", &isPaused},
    {"timescale", &timescale},
    {"step", &step},
    {nullptr, nullptr},
};
} // namespace ZORBEL
