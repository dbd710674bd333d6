#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;

namespace ZORBEL
{
class StoryFSM;

// The script module StoryManager: a story's state machines and the states it reports to the
// host.
class LApiStoryManager
{
public:
    static const luaL_Reg FUNCTIONS[];
};

// The script module StoryFSM: objects that hold a state machine of the story manager. Destroying
// one frees the handle only; the machine stays with the story manager.
class LApiStoryFSM : public LApiObject
{
    ZORBEL_RTTI(LApiStoryFSM, LApiObject)

public:
    static const luaL_Reg FUNCTIONS[];
};
} // namespace ZORBEL
