/*
 * Renders a first-order ambisonic stream (four interleaved 16-bit channels W, X, Y, Z per frame)
 * to 16-bit stereo. Each channel is split by a high and a low biquad whose coefficients come from
 * a table keyed by the mix rate. The bands are recombined with fixed weights, X, Y and Z are
 * turned by the emitter's rotation, and the result is decoded to eight virtual speakers, each
 * rendered through its own binaural filter and summed. initialize must run before process, because
 * it sizes every buffer process uses, and the rotation matrix is the one value shared between the
 * direction setters and process, guarded by a mutex.
 */
#include "audio/AmbisonicEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZORBEL
{
namespace
{
constexpr f32 S = 1.2247449f; // the square root of 1.5

// One row per supported mix rate: the high and low banks' feed-forward coefficients, then the
// feedback pair both banks share. findCrossover matches the rate exactly, so any other rate finds
// no row.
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

#if !defined(__SSE2__)
// Scales in doubles, maps NaN (the only value unequal to itself) to 0 and clamps before the cast,
// so the conversion cannot overflow; 0.5 gives 16383.5 and then 16383, truncated toward zero.
inline i32 toSample(f32 value)
{
    const f64 scaled = static_cast<f64>(value) * 32767.0;
    if (!(scaled == scaled))
        return 0;
    return static_cast<i32>(std::min(CONTRIBUTION_LIMIT, std::max(-CONTRIBUTION_LIMIT, scaled)));
}
#endif
} // namespace

// Index i pairs with DECODE_ROWS row i and m_filters[i]; the two angles go, in this order, to that
// filter's setPosition.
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
    // Zero-filled nothrow buffers: four B-format values, one feed per speaker and LANES binaural
    // values per frame, all sized by the m_blockFrames that process reads back.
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
        // A filter that cannot be made, has an invalid delay or refuses the dataset also ends
        // initialization with MAUX_OUT_OF_MEMORY, and the speakers after it are not set up.
        if (!m_filters[i] || !m_filters[i]->getDelay().isValid() ||
            !m_filters[i]->setHRTFDataset(nodes, count))
            return MAUX_OUT_OF_MEMORY;
        m_filters[i]->setPosition(SPEAKER_POSITIONS[i][0], SPEAKER_POSITIONS[i][1]);
    }
    // Both directions start over and the rotation is recomputed from the new direction, so
    // m_rotation and m_direction agree from the first block.
    m_listenerDirection = Quaternion();
    m_direction = Quaternion();
    updateDirection(m_direction);
    return MAUX_OK;
}

// Turns the forward axis (0, 0, 1) by q as v + 2w(u × v) + 2u × (u × v) and keeps only the yaw and
// pitch of the result, so a roll about that axis is lost. Example: a quarter turn about y, q = (0,
// 0.7071, 0, 0.7071), gives t = (0.7071, 0, 0), u × t = (0, 0, -0.5) and d = (1, 0, 0), so yaw is
// π/2, pitch is 0 and the Euler angles are (0, 0, -π/2).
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
    // The clamp keeps rounding just past ±1 from making asin return NaN. Dividing by the length
    // gives a non-unit quaternion the same pitch, and atan2 needs no scaling for yaw.
    const f32 pitch = -std::asin(std::max(-1.0f, std::min(1.0f, -d.y / length)));
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        return false;
    // Built before the lock, so process waits only for the copy; m_rotationUpdates counts accepted
    // directions.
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
    // m_direction changes only when the rotation was accepted, so it names the rotation in force,
    // and a refused quaternion is tried again on its next call.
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
#if defined(__SSE2__)
    // The eight crossover filters side by side: lanes W, X, Y, Z of the high bank, then of the
    // low one, each lane the scalar expression in its order.
    __m128 hb[3];
    __m128 lb[3];
    for (u32 j = 0; j < 3; ++j)
    {
        hb[j] = _mm_setr_ps(m_high[0].b[j], m_high[1].b[j], m_high[2].b[j], m_high[3].b[j]);
        lb[j] = _mm_setr_ps(m_low[0].b[j], m_low[1].b[j], m_low[2].b[j], m_low[3].b[j]);
    }
    __m128 hx1 = _mm_setr_ps(m_high[0].x1, m_high[1].x1, m_high[2].x1, m_high[3].x1);
    __m128 hx2 = _mm_setr_ps(m_high[0].x2, m_high[1].x2, m_high[2].x2, m_high[3].x2);
    __m128 hy1 = _mm_setr_ps(m_high[0].y1, m_high[1].y1, m_high[2].y1, m_high[3].y1);
    __m128 hy2 = _mm_setr_ps(m_high[0].y2, m_high[1].y2, m_high[2].y2, m_high[3].y2);
    __m128 lx1 = _mm_setr_ps(m_low[0].x1, m_low[1].x1, m_low[2].x1, m_low[3].x1);
    __m128 lx2 = _mm_setr_ps(m_low[0].x2, m_low[1].x2, m_low[2].x2, m_low[3].x2);
    __m128 ly1 = _mm_setr_ps(m_low[0].y1, m_low[1].y1, m_low[2].y1, m_low[3].y1);
    __m128 ly2 = _mm_setr_ps(m_low[0].y2, m_low[1].y2, m_low[2].y2, m_low[3].y2);
    const __m128 va1 = _mm_set1_ps(a1);
    const __m128 va2 = _mm_set1_ps(a2);
    const __m128 scale = _mm_set1_ps(3.0517578e-05f);
    for (u32 k = 0; k < frames; ++k)
    {
        // Loads the frame's four 16-bit samples. Unpacking each against itself and shifting right
        // by 16 sign-extends them to 32 bits, and the scale of 1/32768 maps -32768..32767 to -1 up
        // to just under 1.
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(input + 4 * k));
        const __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16)), scale);
        // Direct form I, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, computed as the scalar path
        // does; both banks share a1 and a2 and read the same input.
        __m128 yh = _mm_add_ps(_mm_mul_ps(hb[0], x), _mm_mul_ps(hb[1], hx1));
        yh = _mm_sub_ps(_mm_add_ps(yh, _mm_mul_ps(hb[2], hx2)), _mm_mul_ps(va1, hy1));
        yh = _mm_sub_ps(yh, _mm_mul_ps(va2, hy2));
        __m128 yl = _mm_add_ps(_mm_mul_ps(lb[0], x), _mm_mul_ps(lb[1], lx1));
        yl = _mm_sub_ps(_mm_add_ps(yl, _mm_mul_ps(lb[2], lx2)), _mm_mul_ps(va1, ly1));
        yl = _mm_sub_ps(yl, _mm_mul_ps(va2, ly2));
        hx2 = hx1;
        hx1 = x;
        hy2 = hy1;
        hy1 = yh;
        lx2 = lx1;
        lx1 = x;
        ly2 = ly1;
        ly1 = yl;
        alignas(16) f32 high[4];
        alignas(16) f32 low[4];
        _mm_store_ps(high, yh);
        _mm_store_ps(low, yl);
        // W is the low band minus the weighted high band, and X, Y and Z are the weighted low band
        // minus the high band. Only X, Y and Z are turned by the rotation.
        const f32 w = low[0] - W_HIGH_WEIGHT * high[0];
        const Vector3 xyz(XYZ_LOW_WEIGHT * low[1] - high[1], XYZ_LOW_WEIGHT * low[2] - high[2],
                          XYZ_LOW_WEIGHT * low[3] - high[3]);
        const Vector3 turned = rotation.applyRotation(xyz);
        bformat[4 * k] = w;
        bformat[4 * k + 1] = turned.x;
        bformat[4 * k + 2] = turned.y;
        bformat[4 * k + 3] = turned.z;
    }
    // The filter histories go back into the Biquads, so the next block continues where this one
    // stopped.
    alignas(16) f32 state[8][4];
    _mm_store_ps(state[0], hx1);
    _mm_store_ps(state[1], hx2);
    _mm_store_ps(state[2], hy1);
    _mm_store_ps(state[3], hy2);
    _mm_store_ps(state[4], lx1);
    _mm_store_ps(state[5], lx2);
    _mm_store_ps(state[6], ly1);
    _mm_store_ps(state[7], ly2);
    for (u32 c = 0; c < 4; ++c)
    {
        m_high[c].x1 = state[0][c];
        m_high[c].x2 = state[1][c];
        m_high[c].y1 = state[2][c];
        m_high[c].y2 = state[3][c];
        m_low[c].x1 = state[4][c];
        m_low[c].x2 = state[5][c];
        m_low[c].y1 = state[6][c];
        m_low[c].y2 = state[7][c];
    }
#else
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

#endif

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
            // Speaker i hears W plus its decode row dotted with the turned X, Y, Z. With row {S,
            // S, S}, W = 0.1, X = 0.2 and Y = Z = 0, the feed is (0.1 + 0.2S), about 0.345, times
            // FEED_GAIN and FEED_SCALE.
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
#if defined(__SSE2__)
        // Speaker i's pair is lanes 2i, 2i + 1: each pair converted as toSample does (in
        // doubles, NaN to 0, clamped, truncated), the pairs summed, then saturated to 16 bits.
        const __m128d full = _mm_set1_pd(32767.0);
        const __m128d upper = _mm_set1_pd(CONTRIBUTION_LIMIT);
        const __m128d lower = _mm_set1_pd(-CONTRIBUTION_LIMIT);
        __m128i sum = _mm_setzero_si128();
        for (u32 v = 0; v < LANES / 4; ++v)
        {
            // Each four floats hold two speakers' pairs, and movehl brings the upper pair down, so
            // LANES / 4 loads cover all LANES lanes.
            const __m128 four = _mm_loadu_ps(frame + 4 * v);
            for (const __m128 pair : {four, _mm_movehl_ps(four, four)})
            {
                const __m128d scaled = _mm_mul_pd(_mm_cvtps_pd(pair), full);
                const __m128d clamped = _mm_min_pd(upper, _mm_max_pd(lower, scaled));
                // NaN fails the self-comparison and is masked to 0. cvttpd fills only the two low
                // 32-bit lanes, so lane 0 sums channel 0 and lane 1 sums channel 1.
                const __m128d number = _mm_and_pd(clamped, _mm_cmpeq_pd(scaled, scaled));
                sum = _mm_add_epi32(sum, _mm_cvttpd_epi32(number));
            }
        }
        // Saturating pack: eight speakers at +1.0 give 8 × 32767 = 262136, which comes out as
        // 32767.
        const __m128i saturated = _mm_packs_epi32(sum, sum);
        output[2 * k] = static_cast<i16>(_mm_extract_epi16(saturated, 0));
        output[2 * k + 1] = static_cast<i16>(_mm_extract_epi16(saturated, 1));
#else
        for (u32 c = 0; c < 2; ++c)
        {
            i32 sum = 0;
            for (u32 i = 0; i < SPEAKERS; ++i)
                sum += toSample(frame[2 * i + c]);
            // Saturated once per sample: the speakers' sum is what is heard, not each speaker alone.
            output[2 * k + c] = static_cast<i16>(std::min(32767, std::max(-32768, sum)));
        }
#endif
    }
}
} // namespace ZORBEL
