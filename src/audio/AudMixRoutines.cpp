#include "audio/AudMixRoutines.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZORBEL
{
f32 g_monoChannelPanningRamp[PAN_TABLE_SIZE];
f32 g_stereoChannelPanningRamp[PAN_TABLE_SIZE];

namespace
{
// Truncated toward zero and clamped to 16 bits; NaN gives -32768 rather than undefined behaviour.
inline i16 saturate(f32 value)
{
    const f32 clamped = std::min(32767.0f, std::max(-32768.0f, value));
    return static_cast<i16>(static_cast<i32>(clamped));
}

inline i16 saturate(i32 value)
{
    return static_cast<i16>(std::min(32767, std::max(-32768, value)));
}

// The tables have 1024 entries: a ramp that overshoots its target (a starved block extrapolates)
// or any pan a caller sets must not index past them. NaN counts as the centre.
inline u32 panIndex(f32 pan)
{
    f32 p = pan;
    if (!(p == p))
        p = 0.5f;
    p = std::min(1.0f, std::max(0.0f, p));
    return static_cast<u32>(static_cast<f64>(p) * 1023.999);
}

// No ramp: the gains are the same for every frame, and the output is one run of samples whose
// gain alternates left, right. Four frames at a time in vector registers where the processor has
// them; the arithmetic per sample is that of the ramped loop below, so the results are the same.
template <u32 CHANNELS>
void mixConstant(u32 frames, const i16* __restrict in, i16* __restrict out, f32 volume, f32 left, f32 right)
{
    u32 k = 0;
#if defined(__SSE2__)
    const __m128 gains = _mm_setr_ps(left, right, left, right);
    const __m128 gain = _mm_set1_ps(volume);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; k + 4 <= frames; k += 4)
    {
        __m128i source;
        if constexpr (CHANNELS == 1)
        {
            const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k));
            source = _mm_unpacklo_epi16(four, four);
        }
        else
        {
            source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
        }
        __m128i* target = reinterpret_cast<__m128i*>(out + 2 * k);
        const __m128i mixed = _mm_loadu_si128(target);
        __m128i halves[2];
        for (u32 h = 0; h < 2; ++h)
        {
            const __m128i s16 =
                h == 0 ? _mm_unpacklo_epi16(source, source) : _mm_unpackhi_epi16(source, source);
            const __m128i o16 = h == 0 ? _mm_unpacklo_epi16(mixed, mixed) : _mm_unpackhi_epi16(mixed, mixed);
            const __m128 s = _mm_mul_ps(gain, _mm_cvtepi32_ps(_mm_srai_epi32(s16, 16)));
            const __m128 sum = _mm_add_ps(_mm_cvtepi32_ps(_mm_srai_epi32(o16, 16)), _mm_mul_ps(gains, s));
            // max takes its second operand for NaN, as saturate() does.
            halves[h] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum, low), high));
        }
        _mm_storeu_si128(target, _mm_packs_epi32(halves[0], halves[1]));
    }
#endif
    for (; k < frames; ++k)
    {
        const f32 sl = volume * static_cast<f32>(in[k * CHANNELS]);
        const f32 sr = volume * static_cast<f32>(in[k * CHANNELS + CHANNELS - 1]);
        out[2 * k] = saturate(static_cast<f32>(out[2 * k]) + left * sl);
        out[2 * k + 1] = saturate(static_cast<f32>(out[2 * k + 1]) + right * sr);
    }
}

template <u32 CHANNELS> void submixPanned(u32 frames, const i16* in, i16* out, const AUDIOMIXCONTEXT& context)
{
    const f32 volume = *context.volume;
    const f32 volumeStep = *context.volumeStep;
    const f32 pan = *context.pan;
    const f32 panStep = *context.panStep;
    const f32* table = g_stereoChannelPanningRamp;
    if (volumeStep == 0.0f && panStep == 0.0f)
    {
        const u32 i = panIndex(pan);
        mixConstant<CHANNELS>(frames, in, out, volume, table[i], table[PAN_TABLE_SIZE - 1 - i]);
        return;
    }
    for (u32 k = 0; k < frames; ++k)
    {
        const f32 v = volume + volumeStep * static_cast<f32>(k);
        const u32 i = panIndex(pan + panStep * static_cast<f32>(k));
        const f32 sl = v * static_cast<f32>(in[k * CHANNELS]);
        const f32 sr = v * static_cast<f32>(in[k * CHANNELS + CHANNELS - 1]);
        out[2 * k] = saturate(static_cast<f32>(out[2 * k]) + table[i] * sl);
        out[2 * k + 1] = saturate(static_cast<f32>(out[2 * k + 1]) + table[PAN_TABLE_SIZE - 1 - i] * sr);
    }
}
} // namespace

void initializeAudioMixRoutines(u32 curve)
{
    for (u32 j = 0; j < PAN_TABLE_SIZE; ++j)
    {
        f32 gain;
        if (curve == ROLLOFF_CURVE_COSINE)
            gain = std::cos(static_cast<f32>(j) * 1.5707964f / 1024.0f);
        else
            gain = j < 512 ? 1.0f : static_cast<f32>(1023 - j) / 512.0f;
        g_monoChannelPanningRamp[j] = gain;
        g_stereoChannelPanningRamp[j] = gain;
    }
}

void maux_submix_i16ch1_i16ch2_panned(u32 frames, const void* in, u32& consumed, void* out,
                                      AUDIOMIXCONTEXT* context)
{
    submixPanned<1>(frames, static_cast<const i16*>(in), static_cast<i16*>(out), *context);
    consumed = frames;
}

void maux_submix_i16ch2_i16ch2_panned(u32 frames, const void* in, u32& consumed, void* out,
                                      AUDIOMIXCONTEXT* context)
{
    submixPanned<2>(frames, static_cast<const i16*>(in), static_cast<i16*>(out), *context);
    consumed = frames;
}

void maux_submix_i16ch4_to_i16ch4(u32 frames, const void* in, u32& consumed, void* out,
                                  AUDIOMIXCONTEXT* context)
{
    const i16* src = static_cast<const i16*>(in);
    i16* dst = static_cast<i16*>(out);
    const f32 volume = *context->volume;
    const f32 step = *context->volumeStep;
    for (u32 k = 0; k < frames; ++k)
    {
        // Never above 1; never below 0, so that the conversion below stays in range.
        const f32 v = std::max(0.0f, std::min(volume + step * static_cast<f32>(k), 1.0f));
        for (u32 c = 0; c < 4; ++c)
            dst[4 * k + c] =
                saturate(static_cast<i32>(dst[4 * k + c]) + static_cast<i32>(v * src[4 * k + c]));
    }
    consumed = frames;
}

void maux_submix_i16amb4_i16ch2(u32 frames, const void* in, u32& consumed, void* out, AUDIOMIXCONTEXT*)
{
    // Single-precision cosine and sine of 90 and 135 degrees: the two virtual speakers.
    constexpr f64 COS_LEFT = -4.371139000186241e-8;
    constexpr f64 SIN_LEFT = 0.999999999999999;
    constexpr f64 COS_RIGHT = -0.7071068275494765;
    constexpr f64 SIN_RIGHT = 0.7071067348236155;
    const i16* src = static_cast<const i16*>(in);
    i16* dst = static_cast<i16*>(out);
    for (u32 k = 0; k < frames; ++k)
    {
        const f64 w = src[4 * k];
        const f64 x = src[4 * k + 1];
        const f64 y = src[4 * k + 2];
        const i32 left = static_cast<i32>(x * COS_LEFT + y * SIN_LEFT);
        const i32 right = static_cast<i32>(x * COS_RIGHT + y * SIN_RIGHT);
        dst[2 * k] = saturate(static_cast<i32>(dst[2 * k]) + static_cast<i32>(w) + left);
        dst[2 * k + 1] = saturate(static_cast<i32>(dst[2 * k + 1]) + static_cast<i32>(w) + right);
    }
    consumed = frames;
}
} // namespace ZORBEL
