#pragma once

#include "core/String.h"
#include "sablo/srt.h"

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// What the tracking layer keeps per Lua state.
struct trackinglayer_data_t
{
    ZORBEL::String proxyName;
    SRT localT;
    ZORBEL::String bonePath;
    float followLevel = 0.5f;
    float holdTime = 5.0f;
    float strength = 0.0f;
    float viewedTime = 0.0f;
    float screenOffset = 0.0f;
    float lastTime = 0.0f;
};

// "trackingLayer": turns the camera gently towards the actor that drives the story, more firmly
// the further it sits from the centre of the view and the longer it has been held in view.
class LApiTrackingLayer
{
public:
    static const luaL_Reg s_registry[];
    static void init(lua_State* L);
    static int onUpdateNative(lua_State* L);
    static trackinglayer_data_t* data(lua_State* L);
};
} // namespace sablo
