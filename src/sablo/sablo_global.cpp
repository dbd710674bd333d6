#include "sablo/sablo_global.h"

#include "core/Time.h"

namespace sablo
{
namespace
{
bool s_luaProfilerEnable = false;
} // namespace

lua_State* s_luaState = nullptr;
ZORBEL::i32 s_luaTop = 0;
ZORBEL::TArray<ZORBEL::u32> s_localTableCount;
ZORBEL::SceneGraph* s_sceneGraph = nullptr;
SRT s_camera;
Quaternion s_rollQuat;
float s_rollAngle = 0.0f;
ZORBEL::u32 s_frameID = 0;

void enableLuaProfiler(bool on)
{
    s_luaProfilerEnable = on;
}

bool isLuaProfilerEnabled()
{
    return s_luaProfilerEnable;
}

float hiresTime()
{
    const ZORBEL::u64 us = ZORBEL::Time::now();
    return static_cast<float>(us / 1000000u) + static_cast<float>(us % 1000000u * 1000u) / 1e9f;
}

void frameBegin()
{
    // Gap: the Lua profiler takes the frame number and time here (luaProfiler::setFrame).
    ++s_frameID;
}

void setSegmentName(const ZORBEL::String&)
{
    // Gap: the Lua profiler takes the segment's name and time here (luaProfiler::setSegment).
}
} // namespace sablo
