#include "sablo/sablo_global.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "sablo/luaprofiler.h"

namespace sablo
{
namespace
{
bool s_luaProfilerEnable = false;
// Counted from here rather than from boot: single-precision seconds keep their resolution for
// the length of a session.
const ZORBEL::u64 s_processStart = ZORBEL::Time::now();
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
    // A fixed-step run reads the engine's clock, so the story's time advances by the step.
    const ZORBEL::GlobalTime* global = ZORBEL::Locator::m_cachedGlobalTime;
    const ZORBEL::Time* clock = global ? global->getTime(0) : nullptr;
    if (clock && clock->getFixedStep() > 0)
        return clock->getSeconds();
    const ZORBEL::u64 us = ZORBEL::Time::now() - s_processStart;
    return static_cast<float>(us / 1000000u) + static_cast<float>(us % 1000000u * 1000u) / 1e9f;
}

float engineSeconds()
{
    const ZORBEL::GlobalTime* global = ZORBEL::Locator::m_cachedGlobalTime;
    const ZORBEL::Time* clock = global ? global->getTime(0) : nullptr;
    return clock ? clock->getSeconds() : 0.0f;
}

float engineFrameSeconds()
{
    const ZORBEL::GlobalTime* global = ZORBEL::Locator::m_cachedGlobalTime;
    const ZORBEL::Time* clock = global ? global->getTime(0) : nullptr;
    return clock ? clock->getElapsedSeconds() : 0.0f;
}

void frameBegin()
{
    luaProfiler::setFrame(s_frameID, hiresTime());
    ++s_frameID;
}

void setSegmentName(const ZORBEL::String& name)
{
    luaProfiler::setSegment(name, hiresTime());
}
} // namespace sablo
