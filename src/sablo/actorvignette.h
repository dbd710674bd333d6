#pragma once

#include "core/Types.h"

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

    // Sees a build's parameter writes in their order and may hold its apply back: how tests check
    // the order and benchmarks time the writes alone.
    class IBuildObserver
    {
    public:
        virtual ~IBuildObserver() = default;
        virtual void onWrite(const char* name, const void* data, ZORBEL::u32 bytes) = 0;
        // False leaves the block unapplied.
        virtual bool onApply() = 0;
    };

    // Resets the vignette's state for a new Lua environment (the smoothing and glowOpacity stay).
    static void init(lua_State* L);
    // The build the update of the third slot runs: the glow plane's parameters from the three
    // slots.
    static void buildGlowParameters();
    // Null removes the observer; the caller keeps it alive while it is set.
    static void setBuildObserver(IBuildObserver* observer);
};
} // namespace sablo
