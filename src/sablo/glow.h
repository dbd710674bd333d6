#pragma once

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// The Lua module "glowalpha": sets the actor glow's shared opacity.
class LApiGlowAlpha
{
public:
    static const luaL_Reg s_registry[];
};

// The Lua module "glowfader": after a delay, fades the actor glow's shared opacity out.
class LApiGlowFader
{
public:
    static const luaL_Reg s_registry[];
    // Both in units of the fade: the delay counts down by dt / fadeTime.
    static double delay;
    static double fadeTime;
};

// The Lua module "introenvcontrol": fades and scrolls the intro dome's material as the viewer
// turns away from -Z.
class LApiIntroEnvControl
{
public:
    static const luaL_Reg s_registry[];
    // Forgets the dome: the next updateMaterial writes nothing until a setMaterial finds one.
    static void forgetDome();
};

// The Lua module "masterblender": its calls are accepted and do nothing.
class LApiMasterBlender
{
public:
    static const luaL_Reg s_registry[];
};
} // namespace sablo
