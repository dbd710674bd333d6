/*
 * Registers the HitchProfiler names against one function that reads nothing from the stack and
 * returns no values.
 */
#include "engine/lua/LApiHitchProfiler.h"

#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
int nothing(lua_State*)
{
    return 0;
}
} // namespace

const luaL_Reg LApiHitchProfiler::FUNCTIONS[] = {
    {"sampleTime", &nothing},
    {"addSample", &nothing},
    {"resetFrameCounter", &nothing},
    {nullptr, nullptr},
};
} // namespace ZORBEL
