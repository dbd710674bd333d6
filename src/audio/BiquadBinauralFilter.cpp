/*
 * Spatialises mono sources for two ears from a table of HRTF records. setHRTFDataset copies the
 * records and arranges them in a k-d tree over azimuth and elevation, built by median splits with
 * RadixSortReal. setPosition then finds the nearest record, loads its per-ear cascades of
 * HRTF_SECTIONS biquad sections into BiquadSOS6, and sets a FractionalDelay from its ITD. process
 * runs the delay, which turns the mono feed into stereo, followed by the cascade.
 * processSideBySide does the same for several filters at once: it lays their ears out as lanes so
 * that BiquadSOS6::processLanes steps every cascade and every delay's fractional all-pass
 * together, using SSE2 when available.
 */
#include "audio/BiquadBinauralFilter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ZORBEL
{
// Checks every float of every record, reading each record's first HRTF_NODE_BYTES as floats by
// copying them. The first NaN or infinity gives false, and an empty set gives true.
bool isFiniteHRTFSet(const BiquadHRTFNode* nodes, u32 count)
{
    constexpr u32 VALUES = HRTF_NODE_BYTES / sizeof(f32);
    for (u32 i = 0; i < count; ++i)
    {
        f32 values[VALUES];
        std::memcpy(values, &nodes[i], sizeof(values));
        for (f32 value : values)
        {
            if (!std::isfinite(value))
                return false;
        }
    }
    return true;
}

// Maps float bits to an unsigned key with the same order: negatives have all bits flipped and
// others get the sign bit set. 1.0f (0x3F800000) becomes 0xBF800000 and -1.0f becomes 0x407FFFFF,
// so -1 sorts first; -0.0 lands just below +0.0.
u32 RadixSortReal::mapKey(f32 key)
{
    u32 bits;
    std::memcpy(&bits, &key, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Reorders indices so that the keys they pick, read at index × strideBytes from keys, ascend. A
// least-significant-digit radix sort of 11, 11 and 10 bits covers all 32 key bits, and each pass
// is a stable counting sort, so equal keys keep their order. Returns false only when a buffer
// cannot be allocated, leaving indices unchanged.
bool RadixSortReal::sort(const f32* keys, u32 strideBytes, u32* indices, u32 count)
{
    if (count < 2)
        return true;
    constexpr u32 PASSES = 3;
    constexpr u32 BUCKETS = 2048;
    constexpr u32 SHIFTS[PASSES] = {0, 11, 22};
    constexpr u32 MASKS[PASSES] = {0x7FF, 0x7FF, 0x3FF};
    std::unique_ptr<u32[]> histograms(new (std::nothrow) u32[PASSES * BUCKETS]());
    std::unique_ptr<u32[]> scratch(new (std::nothrow) u32[count]);
    std::unique_ptr<u32[]> mapped(new (std::nothrow) u32[count]);
    if (!histograms || !scratch || !mapped)
        return false;
    const u8* base = reinterpret_cast<const u8*>(keys);
    auto keyOf = [&](u32 index)
    {
        f32 key;
        std::memcpy(&key, base + static_cast<size_t>(index) * strideBytes, sizeof(key));
        return mapKey(key);
    };
    // One scan fills the histograms of all three passes, since the count of each digit does not
    // depend on order.
    for (u32 i = 0; i < count; ++i)
    {
        const u32 key = keyOf(indices[i]);
        for (u32 p = 0; p < PASSES; ++p)
            ++histograms[p * BUCKETS + ((key >> SHIFTS[p]) & MASKS[p])];
    }
    u32* from = indices;
    u32* to = scratch.get();
    for (u32 p = 0; p < PASSES; ++p)
    {
        u32* histogram = histograms.get() + p * BUCKETS;
        u32 sum = 0;
        // Exclusive prefix sums turn counts into start offsets: counts 2, 0, 3 become 0, 2, 2.
        for (u32 b = 0; b < BUCKETS; ++b)
        {
            const u32 n = histogram[b];
            histogram[b] = sum;
            sum += n;
        }
        // Keys are recomputed in from's current order, so the scatter below reads mapped in step
        // with from.
        for (u32 i = 0; i < count; ++i)
            mapped[i] = keyOf(from[i]);
        for (u32 i = 0; i < count; ++i)
            to[histogram[(mapped[i] >> SHIFTS[p]) & MASKS[p]]++] = from[i];
        // The passes alternate between indices and scratch as source and destination.
        std::swap(from, to);
    }
    // Three passes leave the result in the scratch buffer.
    std::memcpy(indices, from, sizeof(u32) * count);
    return true;
}

// Two delay lines, left then right, share one zeroed array, each holding rate × maximum delay + 1
// samples; 48000 Hz and 0.01 s give 481. If allocation fails the length is 0, and processBlock
// then just copies the input to both ears.
FractionalDelay::FractionalDelay(f32 sampleRate, f32 maxDelaySeconds)
    : m_sampleRate(sampleRate), m_maxDelay(maxDelaySeconds),
      m_length(static_cast<u32>(sampleRate * maxDelaySeconds + 1.0f))
{
    m_lines.reset(new (std::nothrow) f32[2 * static_cast<size_t>(m_length)]());
    if (!m_lines)
        m_length = 0;
}

// Zeroes the lines and the all-pass state; the write and read positions are kept.
void FractionalDelay::clear()
{
    if (m_lines)
        std::fill(m_lines.get(), m_lines.get() + 2 * static_cast<size_t>(m_length), 0.0f);
    for (u32 c = 0; c < 2; ++c)
    {
        m_prevIn[c] = 0.0f;
        m_prevOut[c] = 0.0f;
    }
}

// Splits each ear's delay in seconds into whole samples and a fraction, with NaN or negative
// values becoming 0 and the total capped at length - 1. 0.00101 s at 48000 Hz is 48.48 samples: 48
// whole, fraction 0.48, all-pass coefficient 0.52 / 1.48 ≈ 0.351.
void FractionalDelay::setDelay(f32 left, f32 right)
{
    const f32 delays[2] = {left, right};
    // A read further back than the line (or ahead of the write) would leave it.
    const f32 longest = m_length > 0 ? static_cast<f32>(m_length - 1) : 0.0f;
    for (u32 c = 0; c < 2; ++c)
    {
        m_delay[c] = delays[c];
        f32 samples = m_sampleRate * delays[c];
        if (!(samples >= 0.0f))
            samples = 0.0f;
        samples = std::min(samples, longest);
        m_whole[c] = static_cast<u32>(samples);
        m_fraction[c] = samples - static_cast<f32>(m_whole[c]);
        // The read position trails the write by the whole part, wrapping: write 10, whole 48 and
        // length 481 give 443.
        m_read[c] = m_write >= m_whole[c] ? m_write - m_whole[c] : m_write + m_length - m_whole[c];
        // A zero fraction leaves the old coefficient in place; processBlock skips the all-pass for
        // that ear in that case.
        if (m_fraction[c] != 0.0f)
            m_allPass[c] = (1.0f - m_fraction[c]) / (1.0f + m_fraction[c]);
    }
}

// Feeds the mono input into both lines and writes each ear's delayed sample to pairs[stride × k +
// ear]. A first-order all-pass, out = prevIn + c (in - prevOut), supplies the fraction when
// withAllPass is set and that ear's fraction is nonzero.
void FractionalDelay::processBlock(const f32* in, f32* pairs, u32 frames, u32 stride, bool withAllPass)
{
    if (m_length == 0)
    {
        for (u32 k = 0; k < frames; ++k)
            pairs[stride * k] = pairs[stride * k + 1] = in[k];
        return;
    }
    f32* lines[2] = {m_lines.get(), m_lines.get() + m_length};
    for (u32 c = 0; c < 2; ++c)
    {
        f32* line = lines[c];
        // Both ears start from the same write position, so the two lines hold the same input and
        // differ only in their read positions.
        u32 write = m_write;
        u32 read = m_read[c];
        const bool allPass = withAllPass && m_fraction[c] != 0.0f;
        const f32 coefficient = m_allPass[c];
        f32 prevIn = m_prevIn[c];
        f32 prevOut = m_prevOut[c];
        for (u32 k = 0; k < frames; ++k)
        {
            line[write] = in[k];
            f32 sample = line[read];
            if (allPass)
            {
                const f32 out = prevIn + coefficient * (sample - prevOut);
                prevIn = sample;
                prevOut = out;
                sample = out;
            }
            pairs[stride * k + c] = sample;
            if (++read == m_length)
                read = 0;
            if (++write == m_length)
                write = 0;
        }
        m_read[c] = read;
        m_prevIn[c] = prevIn;
        m_prevOut[c] = prevOut;
    }
    // The shared write position moves once for both ears; the 64-bit sum keeps a large frame count
    // from overflowing before the modulo.
    m_write = static_cast<u32>((static_cast<u64>(m_write) + frames) % m_length);
}

// Stores both ears' coefficients interleaved by ear, the layout processBlock and processLanes
// read. History is cleared so the old filter's state does not feed the new coefficients.
void BiquadSOS6::setCoefficients(const BiquadCoefficients& left, const BiquadCoefficients& right)
{
    m_gain[0] = left.gain;
    m_gain[1] = right.gain;
    for (u32 s = 0; s < HRTF_SECTIONS; ++s)
    {
        for (u32 k = 0; k < 5; ++k)
        {
            m_coeffs[s][k][0] = left.sections[s][k];
            m_coeffs[s][k][1] = right.sections[s][k];
        }
    }
    clearHistory();
    m_set = true;
}

void BiquadSOS6::clearHistory()
{
    std::memset(m_x, 0, sizeof(m_x));
    std::memset(m_y, 0, sizeof(m_y));
}

// Filters interleaved stereo pairs in place. Each section computes y = k0 x0 + k1 x1 + k2 x2 - k3
// y1 - k4 y2 from its five coefficients, and each ear is then scaled by its gain. State is worked
// on in locals and stored back once at the end.
void BiquadSOS6::processBlock(f32* pairs, u32 frames)
{
    // The two ears side by side: two independent chains through the six sections.
    f32 k[HRTF_SECTIONS][5][2];
    f32 y1[HRTF_SECTIONS][2];
    f32 y2[HRTF_SECTIONS][2];
    std::memcpy(k, m_coeffs, sizeof(k));
    for (u32 s = 0; s < HRTF_SECTIONS; ++s)
    {
        for (u32 c = 0; c < 2; ++c)
        {
            y1[s][c] = m_y[s][1][c];
            y2[s][c] = m_y[s][2][c];
        }
    }
    // m_x and m_y keep the last two values in entries 1 and 2.
    f32 x1[2] = {m_x[1][0], m_x[1][1]};
    f32 x2[2] = {m_x[2][0], m_x[2][1]};
    const f32 gain[2] = {m_gain[0], m_gain[1]};
    for (u32 n = 0; n < frames; ++n)
    {
        f32 in0[2] = {pairs[2 * n], pairs[2 * n + 1]};
        f32 in1[2] = {x1[0], x1[1]};
        f32 in2[2] = {x2[0], x2[1]};
        x2[0] = x1[0];
        x2[1] = x1[1];
        x1[0] = in0[0];
        x1[1] = in0[1];
        // Section 1 reads the input history, each further section the previous one's outputs.
        for (u32 s = 0; s < HRTF_SECTIONS; ++s)
        {
            for (u32 c = 0; c < 2; ++c)
            {
                const f32 y = k[s][0][c] * in0[c] + k[s][1][c] * in1[c] + k[s][2][c] * in2[c] -
                              k[s][3][c] * y1[s][c] - k[s][4][c] * y2[s][c];
                in0[c] = y;
                in1[c] = y1[s][c];
                in2[c] = y2[s][c];
                y2[s][c] = y1[s][c];
                y1[s][c] = y;
            }
        }
        pairs[2 * n] = gain[0] * in0[0];
        pairs[2 * n + 1] = gain[1] * in0[1];
    }
    for (u32 c = 0; c < 2; ++c)
    {
        m_x[1][c] = x1[c];
        m_x[2][c] = x2[c];
        for (u32 s = 0; s < HRTF_SECTIONS; ++s)
        {
            m_y[s][1][c] = y1[s][c];
            m_y[s][2][c] = y2[s][c];
        }
    }
}

// Runs up to LANE_CASCADES cascades at once. Cascade i's left and right ears become lanes 2i and
// 2i+1 of a frame-major buffer with LANES floats per frame, filtered in place. The optional
// all-pass is applied before the cascade, in each lane whose mask is set.
void BiquadSOS6::processLanes(BiquadSOS6* const* cascades, u32 count, f32* lanes, u32 frames,
                              LaneAllPass* allPass)
{
    count = std::min(count, LANE_CASCADES);
    // Coefficients and histories by lane; unused lanes stay zero and compute zeros.
    alignas(16) f32 k[HRTF_SECTIONS][5][LANES] = {};
    alignas(16) f32 y1[HRTF_SECTIONS][LANES] = {};
    alignas(16) f32 y2[HRTF_SECTIONS][LANES] = {};
    alignas(16) f32 x1[LANES] = {};
    alignas(16) f32 x2[LANES] = {};
    alignas(16) f32 gain[LANES] = {};
    // Gathers each cascade's coefficients, histories and gains into lane order.
    for (u32 i = 0; i < count; ++i)
    {
        const BiquadSOS6& q = *cascades[i];
        for (u32 c = 0; c < 2; ++c)
        {
            const u32 lane = 2 * i + c;
            for (u32 s = 0; s < HRTF_SECTIONS; ++s)
            {
                for (u32 j = 0; j < 5; ++j)
                    k[s][j][lane] = q.m_coeffs[s][j][c];
                y1[s][lane] = q.m_y[s][1][c];
                y2[s][lane] = q.m_y[s][2][c];
            }
            x1[lane] = q.m_x[1][c];
            x2[lane] = q.m_x[2][c];
            gain[lane] = q.m_gain[c];
        }
    }
#if defined(__SSE2__)
    constexpr u32 VECTORS = LANES / 4;
    __m128 vk[HRTF_SECTIONS][5][VECTORS];
    __m128 vy1[HRTF_SECTIONS][VECTORS];
    __m128 vy2[HRTF_SECTIONS][VECTORS];
    __m128 vx1[VECTORS];
    __m128 vx2[VECTORS];
    __m128 vgain[VECTORS];
    for (u32 v = 0; v < VECTORS; ++v)
    {
        for (u32 s = 0; s < HRTF_SECTIONS; ++s)
        {
            for (u32 j = 0; j < 5; ++j)
                vk[s][j][v] = _mm_load_ps(&k[s][j][4 * v]);
            vy1[s][v] = _mm_load_ps(&y1[s][4 * v]);
            vy2[s][v] = _mm_load_ps(&y2[s][4 * v]);
        }
        vx1[v] = _mm_load_ps(&x1[4 * v]);
        vx2[v] = _mm_load_ps(&x2[4 * v]);
        vgain[v] = _mm_load_ps(&gain[4 * v]);
    }
    __m128 apCoefficient[VECTORS];
    __m128 apMask[VECTORS];
    __m128 apPrevIn[VECTORS];
    __m128 apPrevOut[VECTORS];
    // Without an all-pass these registers stay unset and are never read.
    if (allPass)
    {
        for (u32 v = 0; v < VECTORS; ++v)
        {
            apCoefficient[v] = _mm_loadu_ps(&allPass->coefficient[4 * v]);
            apMask[v] =
                _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&allPass->mask[4 * v])));
            apPrevIn[v] = _mm_loadu_ps(&allPass->prevIn[4 * v]);
            apPrevOut[v] = _mm_loadu_ps(&allPass->prevOut[4 * v]);
        }
    }
    // Only the vectors that hold a used lane are computed.
    const u32 used = (2 * count + 3) / 4;
    for (u32 n = 0; n < frames; ++n)
    {
        f32* frame = lanes + static_cast<size_t>(n) * LANES;
        // (2 × count + 3) / 4 rounds up, so 6 used lanes need 2 vectors.
        for (u32 v = 0; v < used; ++v)
        {
            __m128 in0 = _mm_loadu_ps(frame + 4 * v);
            if (allPass)
            {
                // out = prevIn + c (in - prevOut), taken only where the lane's mask is set.
                const __m128 mask = apMask[v];
                const __m128 out =
                    _mm_add_ps(apPrevIn[v], _mm_mul_ps(apCoefficient[v], _mm_sub_ps(in0, apPrevOut[v])));
                // Masked blends leave a lane without an all-pass unchanged in both its state and
                // its input.
                apPrevIn[v] = _mm_or_ps(_mm_and_ps(mask, in0), _mm_andnot_ps(mask, apPrevIn[v]));
                apPrevOut[v] = _mm_or_ps(_mm_and_ps(mask, out), _mm_andnot_ps(mask, apPrevOut[v]));
                in0 = _mm_or_ps(_mm_and_ps(mask, out), _mm_andnot_ps(mask, in0));
            }
            __m128 in1 = vx1[v];
            __m128 in2 = vx2[v];
            vx2[v] = vx1[v];
            vx1[v] = in0;
            for (u32 s = 0; s < HRTF_SECTIONS; ++s)
            {
                // The scalar expression's order: ((((b0 x0 + b1 x1) + b2 x2) - a1 y1) - a2 y2).
                __m128 y = _mm_add_ps(_mm_mul_ps(vk[s][0][v], in0), _mm_mul_ps(vk[s][1][v], in1));
                y = _mm_add_ps(y, _mm_mul_ps(vk[s][2][v], in2));
                y = _mm_sub_ps(y, _mm_mul_ps(vk[s][3][v], vy1[s][v]));
                y = _mm_sub_ps(y, _mm_mul_ps(vk[s][4][v], vy2[s][v]));
                in0 = y;
                in1 = vy1[s][v];
                in2 = vy2[s][v];
                vy2[s][v] = vy1[s][v];
                vy1[s][v] = y;
            }
            _mm_storeu_ps(frame + 4 * v, _mm_mul_ps(vgain[v], in0));
        }
    }
    // Every vector is stored back, but only the lanes of the count cascades are copied out below.
    // All-pass entries for masked-off or unused lanes are written back unchanged.
    for (u32 v = 0; v < VECTORS; ++v)
    {
        for (u32 s = 0; s < HRTF_SECTIONS; ++s)
        {
            _mm_store_ps(&y1[s][4 * v], vy1[s][v]);
            _mm_store_ps(&y2[s][4 * v], vy2[s][v]);
        }
        _mm_store_ps(&x1[4 * v], vx1[v]);
        _mm_store_ps(&x2[4 * v], vx2[v]);
        if (allPass)
        {
            _mm_storeu_ps(&allPass->prevIn[4 * v], apPrevIn[v]);
            _mm_storeu_ps(&allPass->prevOut[4 * v], apPrevOut[v]);
        }
    }
#else
    // The portable path walks only the 2 × count used lanes, doing the same arithmetic per lane.
    for (u32 n = 0; n < frames; ++n)
    {
        f32* frame = lanes + static_cast<size_t>(n) * LANES;
        for (u32 lane = 0; lane < 2 * count; ++lane)
        {
            f32 in0 = frame[lane];
            if (allPass && allPass->mask[lane])
            {
                const f32 out =
                    allPass->prevIn[lane] + allPass->coefficient[lane] * (in0 - allPass->prevOut[lane]);
                allPass->prevIn[lane] = in0;
                allPass->prevOut[lane] = out;
                in0 = out;
            }
            f32 in1 = x1[lane];
            f32 in2 = x2[lane];
            x2[lane] = x1[lane];
            x1[lane] = in0;
            for (u32 s = 0; s < HRTF_SECTIONS; ++s)
            {
                const f32 y = k[s][0][lane] * in0 + k[s][1][lane] * in1 + k[s][2][lane] * in2 -
                              k[s][3][lane] * y1[s][lane] - k[s][4][lane] * y2[s][lane];
                in0 = y;
                in1 = y1[s][lane];
                in2 = y2[s][lane];
                y2[s][lane] = y1[s][lane];
                y1[s][lane] = y;
            }
            frame[lane] = gain[lane] * in0;
        }
    }
#endif
    // Histories go back to their cascades; coefficients and gains were only read.
    for (u32 i = 0; i < count; ++i)
    {
        BiquadSOS6& q = *cascades[i];
        for (u32 c = 0; c < 2; ++c)
        {
            const u32 lane = 2 * i + c;
            q.m_x[1][c] = x1[lane];
            q.m_x[2][c] = x2[lane];
            for (u32 s = 0; s < HRTF_SECTIONS; ++s)
            {
                q.m_y[s][1][c] = y1[s][lane];
                q.m_y[s][2][c] = y2[s][lane];
            }
        }
    }
}

// The delay lines allow up to 10 ms, which is 481 samples per ear at 48000 Hz.
BiquadBinauralFilter::BiquadBinauralFilter(f32 sampleRate)
    : m_sampleRate(sampleRate), m_delay(sampleRate, 0.01f)
{
}

BiquadBinauralFilter::~BiquadBinauralFilter() = default;

// Drops the records and the tree; the cascade and delay keep their last settings.
void BiquadBinauralFilter::reset()
{
    m_nodes.reset();
    m_count = 0;
    m_tree.reset();
    m_treeSize = 0;
}

// Copies the records, so the caller keeps ownership of nodes, and builds a k-d tree over the copy.
// A null or empty set clears the filter and succeeds; a failed allocation or build leaves it
// cleared and returns false.
bool BiquadBinauralFilter::setHRTFDataset(const BiquadHRTFNode* nodes, u32 count)
{
    reset();
    if (count == 0 || !nodes)
        return true;
    // The tree is stored heap-style, with the children of n at 2n+1 and 2n+2, in a table of
    // nextPowerOfTwo(count) slots filled with KD_EMPTY.
    const u32 treeSize = nextPowerOfTwo(count);
    std::unique_ptr<BiquadHRTFNode[]> copy(new (std::nothrow) BiquadHRTFNode[count]);
    std::unique_ptr<u32[]> tree(new (std::nothrow) u32[treeSize]);
    std::unique_ptr<u32[]> indices(new (std::nothrow) u32[count]);
    if (!copy || !tree || !indices)
        return false;
    std::memcpy(copy.get(), nodes, sizeof(BiquadHRTFNode) * static_cast<size_t>(count));
    std::fill(tree.get(), tree.get() + treeSize, KD_EMPTY);
    for (u32 i = 0; i < count; ++i)
        indices[i] = i;
    m_nodes = std::move(copy);
    m_count = count;
    m_tree = std::move(tree);
    m_treeSize = treeSize;
    RadixSortReal sorter;
    if (!buildTree(indices.get(), count, 0, 0, sorter))
    {
        reset();
        return false;
    }
    return true;
}

// Places the median of this range, by azimuth at even depths and elevation at odd ones, at node
// and recurses on the halves. With 4 records, index 2 of the sorted range goes to node, 2 records
// go left and 1 goes right.
bool BiquadBinauralFilter::buildTree(u32* indices, u32 count, u32 node, u32 depth, RadixSortReal& sorter)
{
    if (count == 0)
        return true;
    // The upper median keeps the larger half on the left, so the tree never leaves its table.
    if (node >= m_treeSize)
        return false;
    // Keys are read from inside the copied records, HRTF_NODE_BYTES apart.
    const f32* keys = (depth & 1) == 0 ? &m_nodes[0].azimuth : &m_nodes[0].elevation;
    if (!sorter.sort(keys, HRTF_NODE_BYTES, indices, count))
        return false;
    const u32 middle = count / 2;
    m_tree[node] = indices[middle];
    return buildTree(indices, middle, 2 * node + 1, depth + 1, sorter) &&
           buildTree(indices + middle + 1, count - 1 - middle, 2 * node + 2, depth + 1, sorter);
}

// Depth-first nearest search, using squared distances built from plain differences of the two
// angles. The near side of each split is searched first, and the far side only when the squared
// gap to the split is below the best so far. best and bestSlot carry the result; bestSlot is a
// tree slot, not a record index.
void BiquadBinauralFilter::findNearest(f32 azimuth, f32 elevation, u32 node, u32 depth, f32& best,
                                       u32& bestSlot) const
{
    if (node >= m_treeSize || m_tree[node] == KD_EMPTY)
        return;
    const BiquadHRTFNode& record = m_nodes[m_tree[node]];
    const bool byAzimuth = (depth & 1) == 0;
    const f32 query = byAzimuth ? azimuth : elevation;
    const f32 key = byAzimuth ? record.azimuth : record.elevation;
    const u32 first = query < key ? 2 * node + 1 : 2 * node + 2;
    const u32 second = query < key ? 2 * node + 2 : 2 * node + 1;
    findNearest(azimuth, elevation, first, depth + 1, best, bestSlot);
    const f32 keyDistance = (query - key) * (query - key);
    if (keyDistance < best)
        findNearest(azimuth, elevation, second, depth + 1, best, bestSlot);
    const f32 da = azimuth - record.azimuth;
    const f32 de = elevation - record.elevation;
    const f32 distance = da * da + de * de;
    // The first record taken whatever its distance: records far enough apart square to infinity,
    // and a set that has records always gives one.
    if (distance < best || bestSlot == KD_EMPTY)
    {
        // Only strictly closer records win, so on a tie the first one found is kept.
        best = distance;
        bestSlot = node;
    }
}

// Searches from the root. With no dataset the root slot lies outside the empty table, giving null
// and, if asked, KD_EMPTY as the slot.
const BiquadHRTFNode* BiquadBinauralFilter::getNearestHRTFNode(f32 azimuth, f32 elevation, u32* slot) const
{
    f32 best = FLT_MAX;
    u32 bestSlot = KD_EMPTY;
    findNearest(azimuth, elevation, 0, 0, best, bestSlot);
    if (slot)
        *slot = bestSlot;
    return bestSlot == KD_EMPTY ? nullptr : &m_nodes[m_tree[bestSlot]];
}

// Loads the nearest record's coefficients, which also clears the cascade history, and splits its
// ITD, taken as milliseconds, around a 1 ms base delay. itd 0.5 gives 1.25 ms left and 0.75 ms
// right, or 60 and 36 samples at 48000 Hz. An ITD of more than 2 ms either way drives one ear
// below zero, which setDelay clamps to 0. With no dataset nothing changes.
void BiquadBinauralFilter::setPosition(f32 azimuth, f32 elevation)
{
    const BiquadHRTFNode* node = getNearestHRTFNode(azimuth, elevation, nullptr);
    if (!node)
        return;
    m_sos.setCoefficients(node->left, node->right);
    const f32 d = node->itd / 1000.0f;
    m_delay.setDelay(0.001f + d / 2.0f, 0.001f - d / 2.0f);
}

// Delays the mono input into stereo pairs in out, then filters those pairs in place.
void BiquadBinauralFilter::process(const f32* in, f32* out, u32 frames)
{
    m_delay.processBlock(in, out, frames);
    m_sos.processBlock(out, frames);
}

// The batched form of process for up to LANE_CASCADES filters. Each delay writes its two ears into
// its own lanes of the frame-major buffer with the all-pass held back. The all-pass state is then
// moved into lane arrays so processLanes can apply it per sample before the cascades, and the
// updated state is copied back afterwards.
void BiquadBinauralFilter::processSideBySide(BiquadBinauralFilter* const* filters, u32 count,
                                             const f32* const* feeds, f32* lanes, u32 frames)
{
    count = std::min(count, BiquadSOS6::LANE_CASCADES);
    BiquadSOS6* cascades[BiquadSOS6::LANE_CASCADES] = {};
    // The delays' all-passes are recursive in time; they run side by side with the cascades.
    BiquadSOS6::LaneAllPass allPass = {};
    for (u32 i = 0; i < count; ++i)
    {
        FractionalDelay& delay = filters[i]->m_delay;
        const bool lines = delay.m_length != 0;
        delay.processBlock(feeds[i], lanes + 2 * i, frames, BiquadSOS6::LANES, false);
        for (u32 c = 0; c < 2; ++c)
        {
            const u32 lane = 2 * i + c;
            allPass.coefficient[lane] = delay.m_allPass[c];
            // A lane runs the all-pass only when its line exists and its fraction is nonzero, the
            // same condition processBlock applies.
            allPass.mask[lane] = lines && delay.m_fraction[c] != 0.0f ? 0xFFFFFFFFu : 0u;
            allPass.prevIn[lane] = delay.m_prevIn[c];
            allPass.prevOut[lane] = delay.m_prevOut[c];
        }
        cascades[i] = &filters[i]->m_sos;
    }
    BiquadSOS6::processLanes(cascades, count, lanes, frames, &allPass);
    for (u32 i = 0; i < count; ++i)
    {
        FractionalDelay& delay = filters[i]->m_delay;
        for (u32 c = 0; c < 2; ++c)
        {
            delay.m_prevIn[c] = allPass.prevIn[2 * i + c];
            delay.m_prevOut[c] = allPass.prevOut[2 * i + c];
        }
    }
}
} // namespace ZORBEL
