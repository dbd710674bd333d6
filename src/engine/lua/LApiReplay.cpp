#include "engine/lua/LApiReplay.h"

#include "core/Locator.h"
#include "engine/lua/LSandbox.h"
#include "engine/lua/LUtil.h"
#include "engine/ReplayManager.h"

namespace ZORBEL
{
namespace
{
// The replay service, created on first use; none outside a running registry, where nothing
// would destroy it.
ReplayManager* replayService()
{
    return Locator::isInitialized() ? Locator::getGeneric<ReplayManager>() : nullptr;
}

int setMarker(lua_State* L)
{
    String marker;
    LUtil::pop(L, marker);
    if (ReplayManager* replay = replayService())
        replay->setMarker(marker.c_str());
    return 0;
}

// Replay.record and Replay.play: the service's answer, false for a path outside the story.
template <bool (ReplayManager::*Start)(const char*)> int start(lua_State* L)
{
    String fsPath;
    bool started = false;
    if (LSandbox::popPath(L, "Replay", fsPath))
    {
        ReplayManager* replay = replayService();
        started = replay && (replay->*Start)(fsPath.c_str());
    }
    lua_pushboolean(L, started ? 1 : 0);
    return 1;
}
} // namespace

const luaL_Reg LApiReplay::FUNCTIONS[] = {
    {"setMarker", &setMarker},
    {"record", &start<&ReplayManager::record>},
    {"play", &start<&ReplayManager::play>},
    {nullptr, nullptr},
};
} // namespace ZORBEL
