// Runs the input as a particle file (Lua that sets ParticleSystem) in a bare state with only the
// base, table and math libraries and an instruction budget, reads the table with the particle
// readers, then spawns and integrates a few hundred steps of the system on the processor (no
// GL) and fills its vertices. Every value must stay finite where the simulation promises it.
#include "FuzzSupport.h"

#include "engine/lua/LUtilParticles.h"
#include "engine/lua/LuaHeaders.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemResource.h"
#include "engine/resources/ResourceHandle.h"
#include "engine/scene/SGParticleEmitter.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int INSTRUCTIONS = 200000;
constexpr ZORBEL::u32 MAX_SPAWN = 400;
constexpr ZORBEL::u32 STEPS = 200;

void budget(lua_State* L, lua_Debug*)
{
    luaL_error(L, "instruction budget spent");
}

void open(lua_State* L, lua_CFunction library)
{
    lua_pushcfunction(L, library);
    lua_call(L, 0, 0);
}

bool finite(const ZORBEL::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ZORBEL;
    std::srand(1);
    lua_State* L = luaL_newstate();
    if (!L)
        return 0;
    open(L, luaopen_base);
    open(L, luaopen_table);
    open(L, luaopen_math);
    for (const char* name : {"dofile", "loadfile", "require", "module"})
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_sethook(L, &budget, LUA_MASKCOUNT, INSTRUCTIONS);
    const bool ran = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=particles") == 0 &&
                     lua_pcall(L, 0, 0, 0) == 0;
    if (!ran)
        lua_pop(L, 1);
    lua_sethook(L, nullptr, 0, 0);
    lua_settop(L, 0);

    auto* system = new ParticleSystemResource();
    lua_getglobal(L, "ParticleSystem");
    if (lua_istable(L, -1))
    {
        // Materials reach the resource manager; the target is about the simulation's values.
        lua_pushnil(L);
        lua_setfield(L, -2, "material");
        LUtilParticles::parseSystem(L, *system);
    }
    if (lua_gettop(L) != 1)
        std::abort();
    lua_close(L);

    system->setStatus(Resource::STATUS_LOADED);
    SGParticleEmitter* emitter = new SGParticleEmitter();
    emitter->addRef();
    emitter->setParticleSystem(ResourceHandle(system, 1, ParticleSystemResource::_RTTI()->hash));
    const ParticleDefinition& def = system->definition;
    const u32 burst = def.initialNumParticles < MAX_SPAWN ? def.initialNumParticles : MAX_SPAWN;
    emitter->emitParticles(burst == 0 ? 50 : burst, def);
    std::vector<ParticleVertex> vertices;
    for (u32 step = 0; step < STEPS; ++step)
    {
        emitter->integrateParticles(step % 7 == 0 ? 0.1f : 1.0f / 60.0f);
        for (const Particle& p : emitter->getParticles())
        {
            if (!finite(p.position) || !finite(p.velocity) || std::isnan(p.age))
                std::abort();
        }
        if (step % 50 == 0 && emitter->getParticles().count() < MAX_SPAWN)
            emitter->emitParticles(10, def);
    }
    const TArray<Particle>& particles = emitter->getParticles();
    vertices.resize(size_t(particles.count()) * ParticleBuffer::VERTICES_PER_PARTICLE);
    ParticleBuffer::fillVertices(particles.data(), particles.count(), def, Matrix4::getIdentity(),
                                 vertices.data());
    for (const ParticleVertex& v : vertices)
    {
        if (std::isnan(v.normalizedAge) || !(v.normalizedAge <= 0.999f))
            std::abort();
    }
    emitter->release();
    return 0;
}
