#pragma once

#include "audio/AudServices.h"
#include "audio/BiquadBinauralFilter.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <memory>

namespace ZORBEL
{
using MauxRenderMode = u32;
using MauxEmitterAttribute = u32;

// One stage of an emitter's effect chain: reads the emitter's submix, writes the next buffer.
class AudEmitterEffect : public NonCopyable
{
public:
    virtual ~AudEmitterEffect() = default;

    virtual u32 initialize(AudServices* services) = 0;
    virtual void setRenderMode(MauxRenderMode) {}
    virtual void setWorldPosition(const Vector3&) {}
    virtual void setDirection(const Quaternion&) {}
    virtual void setListenerWorldPosition(const Vector3&) {}
    virtual void setListenerDirection(const Quaternion&) {}
    virtual void setListenerVelocity(const Vector3&) {}
    virtual void setListenerRelativePosition(const Vector3&, const Quaternion&) {}
    virtual void setConfigParameter(MauxEmitterAttribute, f32) {}
    virtual u32 getConfigParameter(MauxEmitterAttribute, f32*) { return MAUX_NOT_SUPPORTED; }
    virtual void setVelocity(Vector3, Vector3) {}
    virtual u32 getInBufferCount() const = 0;
    virtual u32 getOutBufferCount() const = 0;
    // Render thread: one mix block of in into out.
    virtual void process(const void* in, void* out) = 0;
};

// First-order ambisonics (16-bit W, X, Y, Z) to binaural stereo: each channel split into two
// weighted bands, the directional part rotated to the emitter's direction, decoded to eight
// virtual speakers at the corners of a cube, each speaker rendered through its own binaural filter.
class AmbisonicFirstOrderStereoEffect : public AudEmitterEffect
{
public:
    static constexpr u32 SPEAKERS = 8;
    // Azimuth and elevation in degrees of the virtual speakers, and the weights of X, Y, Z
    // decoded into each.
    static const f32 SPEAKER_POSITIONS[SPEAKERS][2];
    static const f32 DECODE_ROWS[SPEAKERS][3];
    static constexpr f32 FEED_GAIN = 0.125f;
    static constexpr f32 FEED_SCALE = 0.7f;
    static constexpr f32 W_HIGH_WEIGHT = 1.4141648f;
    static constexpr f32 XYZ_LOW_WEIGHT = 1.2246162f;

    // High pass (bank A) and low pass (bank B) at one mix rate; both share a1, a2.
    struct CrossoverCoefficients
    {
        f32 rate;
        f32 high[3];
        f32 low[3];
        f32 a[2];
    };
    // Null when the rate has no crossover (the effect is then silent).
    static const CrossoverCoefficients* findCrossover(f32 rate);

    AmbisonicFirstOrderStereoEffect();
    ~AmbisonicFirstOrderStereoEffect() override;

    // Codes 0, 3.
    u32 initialize(AudServices* services) override;
    // A direction that is not finite, or that rotates (0, 0, 1) to a vector of no length, leaves
    // the rotation as it was.
    void setDirection(const Quaternion& q) override;
    void setListenerDirection(const Quaternion& q) override;
    u32 getInBufferCount() const override { return 4; }
    u32 getOutBufferCount() const override { return 2; }
    void process(const void* in, void* out) override;

    Matrix4 getRotation();
    AudServices* getServices() const { return m_services; }
    const Quaternion& getDirection() const { return m_direction; }
    // How often the rotation was recomputed (a direction equal to the stored one is skipped).
    u32 getRotationUpdates() const { return m_rotationUpdates; }
    const BiquadBinauralFilter* getFilter(u32 speaker) const { return m_filters[speaker].get(); }

private:
    struct Biquad
    {
        f32 b[3] = {};
        f32 x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    // False when the direction gives no usable rotation.
    bool updateDirection(const Quaternion& q);

    AudServices* m_services = nullptr; // not owned
    u32 m_blockFrames = 0;
    std::unique_ptr<BiquadBinauralFilter> m_filters[SPEAKERS];
    std::unique_ptr<f32[]> m_bformat;  // W', X', Y', Z' per frame
    std::unique_ptr<f32[]> m_feed;     // the speakers' feeds, one block each
    std::unique_ptr<f32[]> m_binaural; // the speakers' stereo side by side, BiquadSOS6::LANES per frame
    Quaternion m_listenerDirection;
    Quaternion m_direction;
    Matrix4 m_rotation;
    Mutex m_rotationMutex;
    u32 m_rotationUpdates = 0;
    f32 m_a[2] = {};
    Biquad m_high[4]; // bank A, by channel W, X, Y, Z
    Biquad m_low[4];  // bank B
};
} // namespace ZORBEL
