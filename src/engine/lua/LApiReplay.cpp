#include "engine/lua/LApiReplay.h"

#include "core/Log.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LUtil.h"

namespace ZORBEL
{
namespace
{
// The file name a script gave, when the sandbox lets scripts reach it.
bool containedPath(lua_State* L, String& fsPath)
{
    size_t length = 0;
    const char* path = lua_tolstring(L, -1, &length);
    String error;
    const bool allowed = path && LSandbox::checkPath(L, path, length, fsPath, error);
    if (path && !allowed)
        Log::warning("Replay: %s", error.c_str());
    lua_pop(L, 1);
    return allowed;
}

int setMarker(lua_State* L)
{
    String marker;
    LUtil::pop(L, marker);
    // Gap: the replay service keeps no marker until recording lands with it.
    return 0;
}

int startReplay(lua_State* L)
{
    String fsPath;
    if (!containedPath(L, fsPath))
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Gap: the replay service records and plays once orientation replay lands; until then it
    // starts nothing.
    lua_pushboolean(L, 0);
    return 1;
}
} // namespace

const luaL_Reg LApiReplay::FUNCTIONS[] = {
    {"setMarker", &setMarker}, {"record", &startReplay}, {"play", &startReplay}, {nullptr, nullptr},
};
} // namespace ZORBEL
