#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "sablo/srt.h"
#include "sablo/vector.h"

struct lua_State;
struct luaL_Reg;

namespace sablo
{
// The settings of one emitter's controller, read from its component table.
struct ParticleController
{
    bool applyDepthY = false;
    bool applyFocus = false;
    bool focusDriver = false;
    bool focalFromGlobal = false;
    float dof = 0.0f;
    float focalDistance = 0.0f;
    float rotSpeed = 0.0f;
    // Up, so that a component without an axis spins about a real one.
    Vector rotAxis{0.0f, 1.0f, 0.0f};
    SRT localTransform;
};

// The Lua module "particlescontroller" and the native update of "ParticlesController" components:
// spins an emitter, tints it by an actor bone's height and feeds its shader the focal data.
class LApiParticlesController
{
public:
    static constexpr ZORBEL::u32 POOL_SIZE = 16;

    static const luaL_Reg s_registry[];

    // Empties the pool: a new story's environment reads its own settings.
    static void init(lua_State* L);
    // The per-frame step of the component table at the top of the stack.
    static void onUpdate();
    // The controller of the emitter name, made from the table at the top of the stack when there
    // is none yet; null once the pool is full.
    static ParticleController* getController(lua_State* L, const ZORBEL::String& name);
    static ParticleController* findController(const ZORBEL::String& name);
    // Reads the settings from the table at the top of the stack.
    static void readData(lua_State* L, ParticleController& ctrl);
};
} // namespace sablo
