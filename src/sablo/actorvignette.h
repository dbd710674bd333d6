#pragma once

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// The Lua module "actorglow": a soft glow around up to three actors, drawn by the "GlowPlane"
// quad's "Mat_Quad" material. Scripts call update for each actor every frame; the call for the
// third slot computes and uploads the shader parameters.
class LApiActorVignette
{
public:
    static constexpr float DEFAULT_GLOW_OPACITY = 0.42f;

    static const luaL_Reg s_registry[];
    // The glow's shared opacity, written as "u_opacity"; glowalpha and glowfader set it.
    static float glowOpacity;

    // Resets the vignette's state for a new Lua environment (the smoothing and glowOpacity stay).
    static void init(lua_State* L);
};
} // namespace sablo
