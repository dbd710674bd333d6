/*
 * Exposes the story manager to Lua scripts. getFSM looks a state machine up in the registered
 * StoryManager and pushes it wrapped in an LApiStoryFSM carrier. sendEvent turns a state name into
 * a story state that the manager reports to the host. The StoryFSM functions first pop that
 * carrier and resolve it to the machine, and do nothing when it no longer resolves.
 */
#include "player/story/LApiStoryManager.h"

#include "core/Locator.h"
#include "engine/lua/LUtil.h"
#include "player/story/StoryFSM.h"
#include "player/story/StoryManager.h"

#include <cstring>

namespace ZORBEL
{
namespace
{
struct StateName
{
    const char* name;
    zorbelStoryState_t state;
};

// The states a script may report, by the names scripts use.
constexpr StateName SCRIPT_STATES[] = {
    {"STORY_STATE_STOPPED", ZORBEL_STORY_STATE_STOPPED},
    {"STORY_STATE_SEGMENT_START", ZORBEL_STORY_STATE_SEGMENT_START},
    {"STORY_STATE_SEGMENT_END", ZORBEL_STORY_STATE_SEGMENT_END},
    {"STORY_STATE_ERROR", ZORBEL_STORY_STATE_ERROR},
};

int getFSM(lua_State* L)
{
    String name;
    LUtil::pop(L, name);
    // With no registered manager or no machine of that name, the function returns no value, which
    // the script sees as nil.
    StoryManager* manager = Locator::find<StoryManager>();
    StoryFSM* fsm = manager ? manager->getFSM(name.c_str()) : nullptr;
    if (!fsm)
        return 0;
    LApiStoryFSM carrier;
    carrier.newHandle(fsm, LApiObject::Handle());
    LUtil::pushType(L, carrier);
    return 1;
}

int sendEvent(lua_State* L)
{
    String stateName;
    String message;
    LUtil::pop(L, stateName, message);
    StoryManager* manager = Locator::find<StoryManager>();
    if (!manager)
        return 0;
    // An unknown name is ignored without an error; only the four listed states can be reported
    // from a script.
    for (const StateName& entry : SCRIPT_STATES)
    {
        if (stateName == entry.name)
        {
            manager->reportStoryState(entry.state, message.c_str());
            break;
        }
    }
    return 0;
}

int getName(lua_State* L)
{
    LApiStoryFSM carrier;
    LUtil::pop(L, carrier);
    const StoryFSM* fsm = carrier.resolveAs<StoryFSM>();
    // A freed or unresolvable handle gives no result rather than an error.
    if (!fsm)
        return 0;
    lua_pushstring(L, fsm->getName());
    return 1;
}

int getState(lua_State* L)
{
    LApiStoryFSM carrier;
    LUtil::pop(L, carrier);
    const StoryFSM* fsm = carrier.resolveAs<StoryFSM>();
    if (!fsm)
        return 0;
    lua_pushstring(L, fsm->getStateName());
    return 1;
}

int setState(lua_State* L)
{
    LApiStoryFSM carrier;
    String state;
    LUtil::pop(L, carrier, state);
    StoryFSM* fsm = carrier.resolveAs<StoryFSM>();
    if (!fsm)
        return 0;
    // Pushes setState's result, so false means either that the state is unknown or that the story
    // is now waiting for its chunks.
    lua_pushboolean(L, fsm->setState(state.c_str()));
    return 1;
}

int prefetchState(lua_State* L)
{
    LApiStoryFSM carrier;
    String state;
    LUtil::pop(L, carrier, state);
    if (StoryFSM* fsm = carrier.resolveAs<StoryFSM>())
        fsm->prefetchState(state.c_str());
    return 0;
}

int destroy(lua_State* L)
{
    LApiStoryFSM carrier;
    LUtil::pop(L, carrier);
    carrier.freeHandle();
    return 0;
}
} // namespace

// Both tables end with a null entry, as luaL_Reg arrays require.
const luaL_Reg LApiStoryManager::FUNCTIONS[] = {
    {"getFSM", &getFSM},
    {"sendEvent", &sendEvent},
    {nullptr, nullptr},
};

const luaL_Reg LApiStoryFSM::FUNCTIONS[] = {
    {"getName", &getName},   {"getState", &getState},
    {"setState", &setState}, {"prefetchState", &prefetchState},
    {"destroy", &destroy},   {nullptr, nullptr},
};
} // namespace ZORBEL
