/*
 * Gives scripts the FPS module, read from the frame counter of the running LApplication. Each
 * numeric function passes one FPS getter to push. string formats three figures into one line, such
 * as "avg: 59.87 | min: 30.00 | max: 60.00".
 */
#include "engine/lua/LApiFps.h"

#include "engine/lua/LApplication.h"
#include "engine/lua/LUtil.h"

#include <cstdio>

namespace ZORBEL
{
namespace
{
// Without a Lua application every figure is 0.
int push(lua_State* L, f32 (FPS::*getter)() const)
{
    const LApplication* application = LApplication::get();
    // The getter is a member-function pointer applied to the application's FPS object.
    lua_pushnumber(L, application ? (application->getFps().*getter)() : 0.0f);
    return 1;
}

int min(lua_State* L)
{
    return push(L, &FPS::getMinFps);
}

int max(lua_State* L)
{
    return push(L, &FPS::getMaxFps);
}

int average(lua_State* L)
{
    return push(L, &FPS::getAverageFps);
}

int rawMS(lua_State* L)
{
    return push(L, &FPS::getRawMs);
}

int rawFPS(lua_State* L)
{
    return push(L, &FPS::getRawFps);
}

int string(lua_State* L)
{
    const LApplication* application = LApplication::get();
    // Without an application, a default-constructed FPS supplies the figures.
    const FPS none;
    const FPS& fps = application ? application->getFps() : none;
    char text[96];
    // Each figure is printed with two decimals, in the order average, minimum, maximum.
    std::snprintf(text, sizeof(text), "avg: %.2f | min: %.2f | max: %.2f",
                  static_cast<double>(fps.getAverageFps()), static_cast<double>(fps.getMinFps()),
                  static_cast<double>(fps.getMaxFps()));
    lua_pushstring(L, text);
    return 1;
}
} // namespace

const luaL_Reg LApiFps::FUNCTIONS[] = {
    {"min", &min},       {"max", &max},       {"average", &average}, {"rawMS", &rawMS},
    {"rawFPS", &rawFPS}, {"string", &string}, {nullptr, nullptr},
};
} // namespace ZORBEL
