/*
 * Chooses each frame which flipbook frame a Lua component shows. onUpdateNative reads the
 * component's offsets and asks getNextFrame for a frame in range. It clamps the sum to a
 * non-negative 32-bit value and samples the resolved sampler only when that value differs from
 * lastFrame. getNextFrame either advances the component's own clock under its wrap mode, writing
 * elapsed, loopCount and finished back, or follows an animation's time. Every result goes back
 * into the component table.
 */
#include "sablo/flipbookdriver.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/flipbooks/FlipbookSampler.h"
#include "engine/lua/LApiAnimation.h"
#include "engine/lua/LApiFlipbookSampler.h"
#include "engine/lua/LUtil.h"
#include "engine/scene/Animation.h"
#include "sablo/table_read.h"

#include <cmath>

namespace sablo
{
namespace
{
// Returns 0 when either the global time or its first clock is missing.
double elapsedSeconds()
{
    const ZORBEL::GlobalTime* global = ZORBEL::Locator::m_cachedGlobalTime;
    const ZORBEL::Time* clock = global ? global->getTime(0) : nullptr;
    return clock ? clock->getElapsedSeconds() : 0.0;
}

// A frame computed wide, into the 32-bit range; no number gives 0.
ZORBEL::i32 toFrame(double value)
{
    // Examples: 3.9 truncates to 3, and 3e9 saturates to INT32_MAX.
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<ZORBEL::i32>(value);
}

// The field's number at full precision; 0 when absent.
double readNumber(lua_State* L, int table, const char* key)
{
    ZORBEL::LUtil::getField(L, table, key);
    const double value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    return value;
}

ZORBEL::i32 readInteger(lua_State* L, int table, const char* key)
{
    ZORBEL::i32 value = 0;
    readInt(L, table, key, value);
    return value;
}

void writeBool(lua_State* L, int table, const char* key, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, table, key);
}

void writeNumber(lua_State* L, int table, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, table, key);
}

// The animation's current time, when the field resolves to one.
bool animationTime(lua_State* L, int self, double& time)
{
    // The handle is popped from the stack; resolveAs gives null when it no longer names an
    // animation.
    pushField(L, self, "animation");
    ZORBEL::LApiAnimation animation;
    ZORBEL::LUtil::pop(L, animation);
    const ZORBEL::Animation* resolved = animation.resolveAs<ZORBEL::Animation>();
    if (resolved)
        time = resolved->m_time;
    return resolved != nullptr;
}

ZORBEL::i32 getNextFrame(lua_State* L, int self)
{
    bool luaDriven = false;
    readBool(L, self, "luaDriven", luaDriven);
    const ZORBEL::i32 frameStart = readInteger(L, self, "frameStart");
    const ZORBEL::i32 frameTranslate = readInteger(L, self, "frameTranslate");
    const ZORBEL::i32 frameEnd = readInteger(L, self, "frameEnd");
    const ZORBEL::i32 wrapMode = readInteger(L, self, "wrapMode");
    const double frameRate = readNumber(L, self, "frameRate");
    double elapsed = readNumber(L, self, "elapsed");
    ZORBEL::i32 frame = frameStart;
    if (luaDriven)
    {
        // Worked example: frameTranslate 0, frameStart 10, frameRate 24 and t 0.5 give 10 + 12 =
        // 22; with frameEnd 30 the frame is 22 and elapsed becomes 0.5.
        const double t = elapsed + elapsedSeconds();
        const double wide = static_cast<double>(frameTranslate) + frameStart + std::trunc(frameRate * t);
        // Negative sums clamp to 0 before the conversion.
        const ZORBEL::i32 f = toFrame(wide > 0.0 ? wide : 0.0);
        if (f < frameEnd)
        {
            elapsed = t;
            frame = f;
        }
        else if (wrapMode == 3)
        {
            elapsed = t;
            const ZORBEL::i32 loopCount = readInteger(L, self, "loopCount");
            const ZORBEL::i32 goal = readInteger(L, self, "loopCountGoal");
            const double loops = static_cast<double>(loopCount) + 1.0;
            writeNumber(L, self, "loopCount", loops);
            if (loops >= goal)
                writeBool(L, self, "finished", true);
            else
                elapsed = 0.0;
            frame = frameStart;
        }
        else if (wrapMode == 2)
        {
            elapsed = t;
            writeBool(L, self, "finished", true);
            frame = frameEnd;
        }
        else
        {
            elapsed = 0.0;
            frame = frameStart;
        }
    }
    else
    {
        // Without an animation there is no time: the range's start.
        double time = 0.0;
        // This frame is not offset by frameStart or frameTranslate, and elapsed is written back
        // unchanged.
        if (animationTime(L, self, time))
            frame = toFrame(std::trunc(frameRate * time));
    }
    writeNumber(L, self, "elapsed", elapsed);
    return frame;
}

int onUpdateNative(lua_State* L)
{
    // A result of 0 means there is no component table to work on.
    const int self = beginComponentCall(L);
    if (self == 0)
        return 0;
    const ZORBEL::i32 frameOffset = readInteger(L, self, "frameOffset");
    const ZORBEL::i32 lastFrame = readInteger(L, self, "lastFrame");
    const ZORBEL::i32 frameStartOffset = readInteger(L, self, "frameStartOffset");
    const double next = getNextFrame(L, self);
    // Summed in double so large offsets cannot overflow; for example 5 + (-10) + 3 = -2, which
    // clamps to 0.
    const double wide = static_cast<double>(frameStartOffset) + frameOffset + next;
    const ZORBEL::i32 frame = toFrame(wide > 0.0 ? wide : 0.0);
    // Sampling happens only when the frame changes.
    if (frame != lastFrame)
    {
        pushField(L, self, "nativeSampler");
        ZORBEL::LApiFlipbookSampler handle;
        ZORBEL::LUtil::pop(L, handle);
        if (ZORBEL::FlipbookSampler* sampler = handle.resolveAs<ZORBEL::FlipbookSampler>())
        {
            // Without a flipbook nothing is sampled, but the sampler's last frame is still
            // compared.
            if (sampler->getFlipbook())
                sampler->sampleByExposure(static_cast<ZORBEL::u32>(frame));
            const ZORBEL::u32 last = sampler->getLastFrame();
            // NO_FRAME is reported as 0.
            const double exposed = last == ZORBEL::FlipbookSampler::NO_FRAME ? 0.0 : last;
            // exposureChanged is only ever set to true here, never cleared.
            if (exposed != readNumber(L, self, "lastExposureFrame"))
            {
                writeBool(L, self, "exposureChanged", true);
                writeNumber(L, self, "lastExposureFrame", exposed);
            }
        }
    }
    writeNumber(L, self, "lastFrame", frame);
    writeNumber(L, self, "frame", frame);
    // Leaves the stack with the component table on top.
    lua_settop(L, self);
    return 0;
}
} // namespace

const luaL_Reg LApiFlipbookDriver::s_registry[] = {
    {"onUpdateNative", &onUpdateNative},
    {nullptr, nullptr},
};
} // namespace sablo
