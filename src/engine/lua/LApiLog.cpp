#include "engine/lua/LApiLog.h"

#include "core/Log.h"
#include "engine/lua/LUtil.h"

#include <ctime>

namespace ZORBEL
{
namespace
{
int fatal(lua_State* L)
{
    String text;
    LUtil::pop(L, text);
    char now[16];
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::strftime(now, sizeof(now), "%H:%M:%S", &local);
    // Logged as fatal without stopping: a story's fatal line must not end the host.
    Log::fatal(false, "[DIE][ %s ][ %s : %d ]: %s", now, "src/engine/lua/lapicore", __LINE__, text.c_str());
    return 0;
}

// Read and dropped: on the device only fatal lines are kept.
int drop(lua_State* L)
{
    String text;
    LUtil::pop(L, text);
    return 0;
}
} // namespace

const luaL_Reg LApiLog::FUNCTIONS[] = {
    {"fatal", &fatal}, {"error", &drop}, {"warning", &drop}, {"message", &drop}, {nullptr, nullptr},
};
} // namespace ZORBEL
