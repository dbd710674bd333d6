#include "audio/AmbisonicEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace ZORBEL
{
namespace
{
constexpr f32 S = 1.2247449f; // the square root of 1.5

const AmbisonicFirstOrderStereoEffect::CrossoverCoefficients CROSSOVERS[] = {
    {44100.0f,
     {0.907188594f, -1.81437719f, 0.907188594f},
     {0.00225962629f, 0.00451925257f, 0.00225962629f},
     {-1.80985785f, 0.818896413f}},
    {48000.0f,
     {0.914247334f, -1.82849467f, 0.914247334f},
     {0.00192169775f, 0.00384339551f, 0.00192169775f},
     {-1.82465136f, 0.832338095f}},
    {88200.0f,
     {0.951928735f, -1.90385747f, 0.951928735f},
     {0.000592029188f, 0.00118405838f, 0.000592029188f},
     {-1.90267336f, 0.905041516f}},
    {96000.0f,
     {0.955705106f, -1.91141021f, 0.955705106f},
     {0.000501682807f, 0.00100336561f, 0.000501682807f},
     {-1.91040695f, 0.912413597f}},
};

// Eight speakers of at most full scale each: a sum of contributions clamped here stays in 32 bits.
constexpr f64 CONTRIBUTION_LIMIT = 134217728.0;

inline i32 toSample(f32 value)
{
    const f64 scaled = static_cast<f64>(value) * 32767.0;
    if (!(scaled == scaled))
        return 0;
    return static_cast<i32>(std::min(CONTRIBUTION_LIMIT, std::max(-CONTRIBUTION_LIMIT, scaled)));
}
} // namespace

const f32 AmbisonicFirstOrderStereoEffect::SPEAKER_POSITIONS[SPEAKERS][2] = {
    {-45.0f, -45.0f}, {-45.0f, 45.0f}, {-135.0f, -45.0f}, {-135.0f, 45.0f},
    {135.0f, -45.0f}, {135.0f, 45.0f}, {45.0f, -45.0f},   {45.0f, 45.0f},
};

const f32 AmbisonicFirstOrderStereoEffect::DECODE_ROWS[SPEAKERS][3] = {
    {S, S, -S}, {S, S, S}, {-S, S, -S}, {-S, S, S}, {-S, -S, -S}, {-S, -S, S}, {S, -S, -S}, {S, -S, S},
};

const AmbisonicFirstOrderStereoEffect::CrossoverCoefficients*
AmbisonicFirstOrderStereoEffect::findCrossover(f32 rate)
{
    for (const CrossoverCoefficients& c : CROSSOVERS)
    {
        if (c.rate == rate)
            return &c;
    }
    return nullptr;
}

AmbisonicFirstOrderStereoEffect::AmbisonicFirstOrderStereoEffect() = default;

AmbisonicFirstOrderStereoEffect::~AmbisonicFirstOrderStereoEffect() = default;

u32 AmbisonicFirstOrderStereoEffect::initialize(AudServices* services)
{
    m_services = services;
    const AUDIOMIXFORMAT format = services ? services->getMixFormat() : AUDIOMIXFORMAT();
    const f32 rate = static_cast<f32>(format.mixRate);
    const CrossoverCoefficients* crossover = findCrossover(rate);
    for (u32 c = 0; c < 4; ++c)
    {
        m_high[c] = Biquad();
        m_low[c] = Biquad();
        if (crossover)
        {
            std::copy(crossover->high, crossover->high + 3, m_high[c].b);
            std::copy(crossover->low, crossover->low + 3, m_low[c].b);
        }
    }
    m_a[0] = crossover ? crossover->a[0] : 0.0f;
    m_a[1] = crossover ? crossover->a[1] : 0.0f;

    m_blockFrames = format.blockFrames;
    const size_t frames = m_blockFrames;
    m_bformat.reset(new (std::nothrow) f32[4 * frames]());
    m_feed.reset(new (std::nothrow) f32[SPEAKERS * frames]());
    m_binaural.reset(new (std::nothrow) f32[BiquadSOS6::LANES * frames]());
    if (!m_bformat || !m_feed || !m_binaural)
        return MAUX_OUT_OF_MEMORY;

    const BiquadHRTFNode* nodes = nullptr;
    u32 count = 0;
    if (!services || !services->getHRTF(nodes, count))
        count = 0;
    for (u32 i = 0; i < SPEAKERS; ++i)
    {
        m_filters[i].reset(new (std::nothrow) BiquadBinauralFilter(rate));
        if (!m_filters[i] || !m_filters[i]->getDelay().isValid() ||
            !m_filters[i]->setHRTFDataset(nodes, count))
            return MAUX_OUT_OF_MEMORY;
        m_filters[i]->setPosition(SPEAKER_POSITIONS[i][0], SPEAKER_POSITIONS[i][1]);
    }
    m_listenerDirection = Quaternion();
    m_direction = Quaternion();
    updateDirection(m_direction);
    return MAUX_OK;
}

bool AmbisonicFirstOrderStereoEffect::updateDirection(const Quaternion& q)
{
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return false;
    const Vector3 v(0.0f, 0.0f, 1.0f);
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t = u.cross(v);
    const Vector3 ut = u.cross(t);
    const Vector3 d(v.x + 2.0f * q.w * t.x + 2.0f * ut.x, v.y + 2.0f * q.w * t.y + 2.0f * ut.y,
                    v.z + 2.0f * q.w * t.z + 2.0f * ut.z);
    const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A quaternion far from unit length can rotate the axis to nothing, and the pitch would
    // divide by it.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    const f32 yaw = std::atan2(d.x, d.z);
    const f32 pitch = -std::asin(std::max(-1.0f, std::min(1.0f, -d.y / length)));
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        return false;
    Matrix4 rotation;
    rotation.setEuler(Vector3(0.0f, pitch, -yaw));
    Mutex::Auto lock(m_rotationMutex);
    m_rotation = rotation;
    ++m_rotationUpdates;
    return true;
}

void AmbisonicFirstOrderStereoEffect::setDirection(const Quaternion& q)
{
    if (q == m_direction)
        return;
    if (updateDirection(q))
        m_direction = q;
}

void AmbisonicFirstOrderStereoEffect::setListenerDirection(const Quaternion& q)
{
    // The listener's direction does not enter the rotation; it is kept for the emitter's owner.
    if (q == m_listenerDirection)
        return;
    if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))
        m_listenerDirection = q;
}

Matrix4 AmbisonicFirstOrderStereoEffect::getRotation()
{
    Mutex::Auto lock(m_rotationMutex);
    return m_rotation;
}

void AmbisonicFirstOrderStereoEffect::process(const void* in, void* out)
{
    const u32 frames = m_blockFrames;
    i16* output = static_cast<i16*>(out);
    std::memset(output, 0, static_cast<size_t>(frames) * 4);
    if (!m_binaural || !m_filters[SPEAKERS - 1])
        return;
    // Read once per block: the main thread may turn the emitter meanwhile.
    const Matrix4 rotation = getRotation();
    const i16* input = static_cast<const i16*>(in);
    f32* bformat = m_bformat.get();
    const f32 a1 = m_a[0];
    const f32 a2 = m_a[1];
    for (u32 k = 0; k < frames; ++k)
    {
        f32 bands[4][2];
        for (u32 c = 0; c < 4; ++c)
        {
            const f32 x = static_cast<f32>(input[4 * k + c]) * 3.0517578e-05f;
            Biquad* banks[2] = {&m_high[c], &m_low[c]};
            for (u32 b = 0; b < 2; ++b)
            {
                Biquad& q = *banks[b];
                const f32 y = q.b[0] * x + q.b[1] * q.x1 + q.b[2] * q.x2 - a1 * q.y1 - a2 * q.y2;
                q.x2 = q.x1;
                q.x1 = x;
                q.y2 = q.y1;
                q.y1 = y;
                bands[c][b] = y;
            }
        }
        const f32 w = bands[0][1] - W_HIGH_WEIGHT * bands[0][0];
        const Vector3 xyz(XYZ_LOW_WEIGHT * bands[1][1] - bands[1][0],
                          XYZ_LOW_WEIGHT * bands[2][1] - bands[2][0],
                          XYZ_LOW_WEIGHT * bands[3][1] - bands[3][0]);
        const Vector3 turned = rotation.applyRotation(xyz);
        bformat[4 * k] = w;
        bformat[4 * k + 1] = turned.x;
        bformat[4 * k + 2] = turned.y;
        bformat[4 * k + 3] = turned.z;
    }

    // The eight speakers' feeds, then their filters run side by side: frame k of speaker i's
    // stereo lies at lanes[k * LANES + 2 * i].
    const f32* feeds[SPEAKERS];
    BiquadBinauralFilter* filters[SPEAKERS];
    for (u32 i = 0; i < SPEAKERS; ++i)
    {
        const f32* row = DECODE_ROWS[i];
        f32* feed = m_feed.get() + static_cast<size_t>(i) * frames;
        for (u32 k = 0; k < frames; ++k)
        {
            const f32* f = bformat + 4 * k;
            feed[k] = (f[0] + f[1] * row[0] + f[2] * row[1] + f[3] * row[2]) * FEED_GAIN * FEED_SCALE;
        }
        feeds[i] = feed;
        filters[i] = m_filters[i].get();
    }
    f32* lanes = m_binaural.get();
    BiquadBinauralFilter::processSideBySide(filters, SPEAKERS, feeds, lanes, frames);
    constexpr u32 LANES = BiquadSOS6::LANES;
    for (u32 k = 0; k < frames; ++k)
    {
        const f32* frame = lanes + static_cast<size_t>(k) * LANES;
        for (u32 c = 0; c < 2; ++c)
        {
            i32 sum = 0;
            for (u32 i = 0; i < SPEAKERS; ++i)
                sum += toSample(frame[2 * i + c]);
            // Saturated once per sample: the speakers' sum is what is heard, not each speaker alone.
            output[2 * k + c] = static_cast<i16>(std::min(32767, std::max(-32768, sum)));
        }
    }
}
} // namespace ZORBEL
