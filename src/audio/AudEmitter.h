#pragma once

#include "audio/AmbisonicEffect.h"
#include "audio/AudServices.h"
#include "audio/AudTypes.h"
#include "core/NonCopyable.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <atomic>
#include <memory>

namespace ZORBEL
{
// A submix of the mixer: voices routed to the emitter mix into its buffer during a block, then its
// effects run over the buffer and the mixer adds the result (one block of 16-bit stereo) to the
// output. An ambisonic emitter (type 2) takes four-channel frames and decodes them binaurally.
class AudEmitter : public NonCopyable
{
public:
    static constexpr u32 MAX_EFFECTS = 2;

    AudEmitter() = default;
    ~AudEmitter();

    // With enable: sets the emitter up for type and marks it active (code 0, or 3 with nothing
    // kept); without: frees everything (code 0), once a block that is running the emitter is over.
    // Main thread.
    u32 initialize(bool enable, u32 type, AudServices* services);

    // Render thread, around a block: enterBlock tells whether the emitter is active for the whole
    // block (isInBlock says so until leaveBlock). A release waits for the block in between.
    bool enterBlock();
    bool isInBlock() const { return m_inBlock; }
    void leaveBlock();

    // Render thread, once per block: voices mix into buffer 0, cleared here.
    void startMixdown();
    void* getSubmixBuffer() const { return m_buffers[m_current].get(); }
    // Render thread: every effect over the submix; the result is then the submix.
    void runEffects();
    void addContributor() { ++m_contributors; }
    // The count for this block, cleared for the next.
    u32 takeContributors()
    {
        const u32 count = m_contributors;
        m_contributors = 0;
        return count;
    }

    void setPosition(const Vector3& position);
    // Passed on only when it differs from the stored direction; a direction that is not finite
    // is ignored.
    void setDirection(const Quaternion& direction);
    const Vector3& getPosition() const { return m_position; }
    const Quaternion& getDirection() const { return m_direction; }

    f32 getGain() const { return m_gain; }
    AudServices* getServices() const { return m_services; }
    u32 getType() const { return m_type; }
    u32 getStatus() const { return m_active.load(std::memory_order_acquire) ? MAUX_OK : MAUX_BAD_ID; }
    u32 getBufferSize() const { return m_bufferSize; }
    u32 getEffectCount() const { return m_effectCount; }
    AudEmitterEffect* getEffect(u32 i) const { return i < m_effectCount ? m_effects[i].get() : nullptr; }

private:
    void release();

    AudServices* m_services = nullptr; // not owned
    u32 m_type = 0;
    std::atomic<bool> m_active{false};
    // 1 while active, plus 1 while a block runs the emitter.
    std::atomic<u32> m_inUse{0};
    bool m_inBlock = false; // the render thread's
    u32 m_bufferSize = 0;
    Vector3 m_position;
    Quaternion m_direction;
    f32 m_gain = 1.0f;
    AudMemory<u8> m_buffers[2];
    u32 m_current = 0;
    std::unique_ptr<AudEmitterEffect> m_effects[MAX_EFFECTS];
    u32 m_effectCount = 0;
    u32 m_contributors = 0;
};
} // namespace ZORBEL
