#pragma once

struct lua_State;

namespace ZORBEL
{
class ParticleCollider;
class ParticleField;
class ParticleSystemResource;
struct ParticleDefinition;

// The readers of particle files: a file sets the global table ParticleSystem with a name, a
// material, a definition, force fields and colliders. Each reader takes the table at the top of
// the stack and leaves the stack as it found it; an absent key keeps the value it had.
class LUtilParticles
{
public:
    static void parseSystem(lua_State* L, ParticleSystemResource& resource);
    // The defaults, then every key of the table; angles in degrees become radians.
    static void parseDefinition(lua_State* L, ParticleDefinition& definition);
    // A new field owned by the caller, or null for a missing or unknown type.
    static ParticleField* parseField(lua_State* L);
    // A new collider owned by the caller, or null unless the type is 0.
    static ParticleCollider* parseCollider(lua_State* L);

    // The particle-file reader the resource calls (EngineHooks::readParticleSystem): runs the
    // stories' base script "common:scripts/zorbel/zorbel.lua" and the file in a sandboxed state
    // of their own, which ends here, and reads ParticleSystem under the state's call budget and
    // memory limit. False when either script fails, the file leaves ParticleSystem unset or not a
    // table, or reading the table runs into an error (its metamethods are the file's code).
    static bool readFile(ParticleSystemResource& resource, const char* path);
};
} // namespace ZORBEL
