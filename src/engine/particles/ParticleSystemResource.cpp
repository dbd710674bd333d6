/*
 * Loads a particle system through the reader registered in EngineHooks, which fills the definition
 * and hands over fields and colliders through addField and addCollider, then sizes a
 * ParticleBuffer for it. The resource owns the fields, colliders and buffer; releaseParts frees
 * all three on reload, failed load, unload and destruction.
 */
#include "engine/particles/ParticleSystemResource.h"

#include "core/Log.h"
#include "engine/EngineHooks.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleFields.h"

namespace ZORBEL
{
ParticleSystemResource::ParticleSystemResource() : definition(ParticleDefinition::DEFAULT) {}

ParticleSystemResource::~ParticleSystemResource()
{
    releaseParts();
}

// Zero, or anything above MAX_CAPACITY, gives MAX_CAPACITY; any other count is used as it is.
u32 ParticleSystemResource::capacityFor(u32 maxParticles)
{
    return maxParticles == 0 || maxParticles > ParticleBuffer::MAX_CAPACITY ? ParticleBuffer::MAX_CAPACITY
                                                                            : maxParticles;
}

void ParticleSystemResource::addField(ParticleField* field)
{
    if (field)
        m_fields.pushBack(field);
}

void ParticleSystemResource::addCollider(ParticleCollider* collider)
{
    if (collider)
        m_colliders.pushBack(collider);
}

bool ParticleSystemResource::onLoad(const char* path, u32 group)
{
    const auto reader = EngineHooks::registered().readParticleSystem;
    if (!reader)
    {
        Log::error("ParticleSystemResource: no particle-file reader to load '%s'", path ? path : "");
        return false;
    }
    // A reload builds the fields and colliders from scratch.
    releaseParts();
    // A failed read drops whatever fields and colliders the reader already added, and the buffer
    // stays null.
    if (!reader(*this, path ? path : ""))
    {
        releaseParts();
        return false;
    }
    const u32 capacity = capacityFor(definition.maxParticles);
    // The emitters never hold more live particles than the buffer: a larger start burst is cut
    // to it, and said so, since the file asked for something else.
    if (definition.initialNumParticles > capacity)
        Log::warning("particle system \"%s\": initialNumParticles %u is more than the %u particles it may "
                     "hold (maxParticles %u); the start burst is held to %u",
                     path ? path : "", definition.initialNumParticles, capacity, definition.maxParticles,
                     capacity);
    // Group 0 skips the material prefetch.
    if (group != 0)
        material.prefetch(group);
    // Built only after a successful read, so getBuffer is non-null only for a loaded system.
    m_buffer = std::make_unique<ParticleBuffer>(capacity);
    return true;
}

void ParticleSystemResource::onUnload()
{
    releaseParts();
}

void ParticleSystemResource::releaseParts()
{
    m_buffer.reset();
    // Fields and colliders are freed with delete, so those handed to addField and addCollider must
    // come from new.
    for (ParticleField* field : m_fields)
        delete field;
    m_fields.clear();
    for (ParticleCollider* collider : m_colliders)
        delete collider;
    m_colliders.clear();
}
} // namespace ZORBEL
