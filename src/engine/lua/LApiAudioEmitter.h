#pragma once

#include "engine/lua/LApiObject.h"

struct luaL_Reg;
struct lua_State;

namespace ZORBEL
{
class Sound;

// The script module AudioEmitter: emitters of the audio manager and their named sounds.
class LApiAudioEmitter : public LApiObject
{
    ZORBEL_RTTI(LApiAudioEmitter, LApiObject)

public:
    static const luaL_Reg FUNCTIONS[];
};

// The script module Sound: plays and shapes one sound of an emitter. A sound's handle depends
// on its emitter's, so destroying the emitter leaves every sound object stale.
class LApiSound : public LApiObject
{
    ZORBEL_RTTI(LApiSound, LApiObject)

public:
    static const luaL_Reg FUNCTIONS[];
    // Pushes the object table of the sound (its handle made on first use, dependent on
    // emitterHandle); nothing for null. Returns the number of values pushed.
    static int push(lua_State* L, Sound* sound, const Handle& emitterHandle);
};
} // namespace ZORBEL
