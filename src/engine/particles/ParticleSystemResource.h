#pragma once

#include "core/RTTI.h"
#include "core/String.h"
#include "core/TArray.h"
#include "engine/particles/ParticleDefinition.h"
#include "engine/resources/Material.h"
#include "engine/resources/Resource.h"

#include <memory>

namespace ZORBEL
{
class ParticleBuffer;
class ParticleCollider;
class ParticleField;

// A particle system read from a Lua file that sets the global table ParticleSystem: its name,
// material, definition, force fields and colliders, and the particle buffer its emitters draw
// with. The file is run by the Lua layer's reader (EngineHooks::readParticleSystem) in a state
// of its own that ends with the load.
class ParticleSystemResource : public Resource
{
    ZORBEL_RTTI(ParticleSystemResource, Resource)

public:
    ParticleSystemResource();
    ~ParticleSystemResource() override;

    bool onLoad(const char* path, u32 group) override;
    // Lets go of the buffer, the fields and the colliders; name, material and definition stay
    // until the next load.
    void onUnload() override;

    // The buffer's capacity for a definition's maxParticles, and the most live particles an
    // emitter of the system holds.
    static u32 capacityFor(u32 maxParticles);

    // Takes ownership; null is ignored.
    void addField(ParticleField* field);
    void addCollider(ParticleCollider* collider);

    String name;
    Material material;
    ParticleDefinition definition;

    const TArray<ParticleField*>& getFields() const { return m_fields; }
    const TArray<ParticleCollider*>& getColliders() const { return m_colliders; }
    // Null while unloaded.
    ParticleBuffer* getBuffer() const { return m_buffer.get(); }

private:
    void releaseParts();

    TArray<ParticleField*> m_fields;       // owned
    TArray<ParticleCollider*> m_colliders; // owned
    std::unique_ptr<ParticleBuffer> m_buffer;
};
} // namespace ZORBEL
