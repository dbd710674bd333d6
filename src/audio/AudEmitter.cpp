/*
 * Manages an emitter's two submix buffers and effect chain so that the main thread can enable or
 * disable it while the render thread mixes into it. m_inUse holds one count while the emitter is
 * active, plus one while a block runs between enterBlock and leaveBlock; release drops the first
 * and waits for the second. Within a block, startMixdown clears buffer 0, voices mix into it, and
 * runEffects passes the data between the two buffers.
 */
#include "audio/AudEmitter.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace ZORBEL
{
AudEmitter::~AudEmitter()
{
    release();
}

void AudEmitter::release()
{
    if (m_active.exchange(false, std::memory_order_acq_rel))
    {
        // The buffers and effects go only once no block mixes into them.
        m_inUse.fetch_sub(1, std::memory_order_acq_rel);
        // Only a block that entered before m_active turned false can still hold a count here.
        while (m_inUse.load(std::memory_order_acquire) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    for (auto& buffer : m_buffers)
        buffer.reset();
    for (auto& effect : m_effects)
        effect.reset();
    m_effectCount = 0;
    m_bufferSize = 0;
    m_current = 0;
    m_contributors = 0;
}

u32 AudEmitter::initialize(bool enable, u32 type, AudServices* services)
{
    release();
    if (!enable)
        return MAUX_OK;
    m_services = services;
    m_position = Vector3(0.0f, 0.0f, 0.0f);
    m_direction = Quaternion();
    m_gain = 1.0f;
    m_type = type;
    // Bytes per frame are 4 channels by 2 bytes, or 2 by 2, so 256 frames a block give 2048 or
    // 1024 bytes.
    const u32 blockFrames = services ? services->getMixFormat().blockFrames : 0;
    // One block of W, X, Y, Z for an ambisonic emitter, of stereo for the others.
    m_bufferSize = blockFrames * (type == EMITTERTYPE_AMBISONIC ? 8 : 4);
    if (type == EMITTERTYPE_AMBISONIC)
    {
        m_effects[0].reset(new (std::nothrow) AmbisonicFirstOrderStereoEffect());
        // A failed effect initialisation is also reported as out of memory, with nothing kept.
        if (!m_effects[0] || m_effects[0]->initialize(services) != MAUX_OK)
        {
            release();
            return MAUX_OUT_OF_MEMORY;
        }
        m_effectCount = 1;
    }
    for (auto& buffer : m_buffers)
    {
        buffer.reset(static_cast<u8*>(AudServices::malloc(m_bufferSize, 8)));
        if (!buffer)
        {
            release();
            return MAUX_OUT_OF_MEMORY;
        }
        std::memset(buffer.get(), 0, m_bufferSize);
    }
    m_active.store(true, std::memory_order_release);
    // Added rather than stored: a block that found the emitter free may still be about to take
    // back its own count.
    m_inUse.fetch_add(1, std::memory_order_acq_rel);
    return MAUX_OK;
}

bool AudEmitter::enterBlock()
{
    // A previous count of 0 means the emitter is inactive; the increment is taken back so that it
    // cannot hold up a release.
    m_inBlock = m_inUse.fetch_add(1, std::memory_order_acq_rel) != 0;
    if (!m_inBlock)
        m_inUse.fetch_sub(1, std::memory_order_acq_rel);
    return m_inBlock;
}

void AudEmitter::leaveBlock()
{
    if (!m_inBlock)
        return;
    m_inBlock = false;
    m_inUse.fetch_sub(1, std::memory_order_acq_rel);
}

void AudEmitter::startMixdown()
{
    m_current = 0;
    std::memset(m_buffers[0].get(), 0, m_bufferSize);
}

void AudEmitter::runEffects()
{
    for (u32 i = 0; i < m_effectCount; ++i)
    {
        // With one effect the result ends in buffer 1, which getSubmixBuffer then returns.
        m_effects[i]->process(m_buffers[m_current].get(), m_buffers[1 - m_current].get());
        m_current = 1 - m_current;
    }
}

void AudEmitter::setPosition(const Vector3& position)
{
    m_position = position;
    for (u32 i = 0; i < m_effectCount; ++i)
        m_effects[i]->setWorldPosition(position);
}

void AudEmitter::setDirection(const Quaternion& direction)
{
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z) ||
        !std::isfinite(direction.w) || direction == m_direction)
        return;
    m_direction = direction;
    for (u32 i = 0; i < m_effectCount; ++i)
        m_effects[i]->setDirection(direction);
}
} // namespace ZORBEL
