#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <cstddef>
#include <memory>

namespace ZORBEL
{
constexpr u32 HRTF_SECTIONS = 6;

// One ear's cascade as a filter file stores it: a gain, then (b0, b1, b2, a1, a2) per section.
struct BiquadCoefficients
{
    f32 gain;
    f32 sections[HRTF_SECTIONS][5];
};

// One measured direction of a head-related filter file: 260 bytes of little-endian floats,
// stored back to back with no header.
struct BiquadHRTFNode
{
    f32 azimuth;   // degrees
    f32 elevation; // degrees
    f32 itd;       // interaural time difference, milliseconds; positive delays the left ear
    BiquadCoefficients left;
    BiquadCoefficients right;
};
static_assert(sizeof(BiquadCoefficients) == 124);
static_assert(sizeof(BiquadHRTFNode) == 260);
static_assert(offsetof(BiquadHRTFNode, left) == 12);
static_assert(offsetof(BiquadHRTFNode, right) == 136);

constexpr u32 HRTF_NODE_BYTES = sizeof(BiquadHRTFNode);
// Marks an empty slot of the kd-tree.
constexpr u32 KD_EMPTY = 0xFFFFFFFFu;

// Whether every value of the records is finite: a NaN or infinity would spread through the
// filters' histories for as long as they run.
bool isFiniteHRTFSet(const BiquadHRTFNode* nodes, u32 count);

// Stable least-significant-digit radix sort of float keys (three passes of 11, 11 and 10 bits),
// negative keys ordered below positive ones.
class RadixSortReal : public NonCopyable
{
public:
    // Reorders indices[0..count) by keys[index]; keys are read through stride bytes from keys.
    // False when its scratch memory cannot be had (indices then unchanged).
    bool sort(const f32* keys, u32 strideBytes, u32* indices, u32 count);

    // The key's bits mapped so that unsigned order is float order.
    static u32 mapKey(f32 key);
};

// Delays two channels by fractions of a sample: a whole-sample delay line per channel, then a
// first-order all-pass for the remaining fraction.
class FractionalDelay : public NonCopyable
{
public:
    FractionalDelay(f32 sampleRate, f32 maxDelaySeconds);

    // Seconds per channel; each is held within 0 .. length - 1 samples so that reads stay on the line.
    void setDelay(f32 left, f32 right);
    // Delays frames of mono input into interleaved pairs.
    void processBlock(const f32* in, f32* pairs, u32 frames) { processBlock(in, pairs, frames, 2); }
    // As above, the pair of frame k at out + k * stride; without allPass only the whole-sample
    // delay, the all-pass then being the caller's (BiquadBinauralFilter::processSideBySide).
    void processBlock(const f32* in, f32* out, u32 frames, u32 stride, bool allPass = true);
    void clear();

    u32 getLength() const { return m_length; }
    f32 getMaxDelay() const { return m_maxDelay; }
    u32 getWhole(u32 channel) const { return m_whole[channel]; }
    f32 getFraction(u32 channel) const { return m_fraction[channel]; }
    f32 getAllPass(u32 channel) const { return m_allPass[channel]; }
    bool isValid() const { return m_lines != nullptr; }

private:
    friend class BiquadBinauralFilter;

    f32 m_sampleRate;
    f32 m_maxDelay;
    f32 m_delay[2] = {};
    u32 m_whole[2] = {};
    f32 m_fraction[2] = {};
    u32 m_read[2] = {};
    u32 m_write = 0;
    f32 m_allPass[2] = {};
    f32 m_prevIn[2] = {};
    f32 m_prevOut[2] = {};
    u32 m_length;
    std::unique_ptr<f32[]> m_lines; // two lines of m_length samples
};

// Two ears' six-section cascades, computed side by side.
class BiquadSOS6 : public NonCopyable
{
public:
    void setCoefficients(const BiquadCoefficients& left, const BiquadCoefficients& right);
    void clearHistory();
    // frames pairs in place (interleaved left, right).
    void processBlock(f32* pairs, u32 frames);
    bool hasCoefficients() const { return m_set; }

    // Up to LANE_CASCADES cascades at once, in place: frame k of cascade i is the pair at
    // lanes[k * LANES + 2 * i]. Each lane does the arithmetic of processBlock in the same order,
    // so the results agree bit for bit; the lanes only run side by side.
    static constexpr u32 LANE_CASCADES = 8;
    static constexpr u32 LANES = 2 * LANE_CASCADES;
    // A first-order all-pass per lane in front of the cascades, as FractionalDelay computes it;
    // a lane whose mask is 0 passes its input and keeps its state.
    struct LaneAllPass
    {
        f32 coefficient[LANES];
        u32 mask[LANES];
        f32 prevIn[LANES];
        f32 prevOut[LANES];
    };
    static void processLanes(BiquadSOS6* const* cascades, u32 count, f32* lanes, u32 frames,
                             LaneAllPass* allPass = nullptr);

private:
    bool m_set = false;
    f32 m_gain[2] = {};
    f32 m_coeffs[HRTF_SECTIONS][5][2] = {};
    f32 m_x[3][2] = {};
    f32 m_y[HRTF_SECTIONS][3][2] = {};
};

// Renders a mono signal as heard from one direction: the nearest record of its own copy of a
// filter set, found through a kd-tree over (azimuth, elevation), gives the interaural delay and
// the two ears' cascades.
class BiquadBinauralFilter : public NonCopyable
{
public:
    explicit BiquadBinauralFilter(f32 sampleRate);
    virtual ~BiquadBinauralFilter();

    // Selects the nearest record; without one the filter keeps what it had.
    virtual void setPosition(f32 azimuth, f32 elevation);
    // Mono in, interleaved stereo out.
    virtual void process(const f32* in, f32* out, u32 frames);
    // process for up to BiquadSOS6::LANE_CASCADES filters at once, filter i from feeds[i] into
    // the pairs at lanes + 2 * i, BiquadSOS6::LANES floats per frame: the same samples as each
    // filter's process, with the cascades computed side by side.
    static void processSideBySide(BiquadBinauralFilter* const* filters, u32 count, const f32* const* feeds,
                                  f32* lanes, u32 frames);

    // Copies the records and builds the tree; false (and an empty set) when memory runs out.
    bool setHRTFDataset(const BiquadHRTFNode* nodes, u32 count);
    const BiquadHRTFNode* getNearestHRTFNode(f32 azimuth, f32 elevation, u32* slot) const;
    void reset();

    f32 getSampleRate() const { return m_sampleRate; }
    u32 getNodeCount() const { return m_count; }
    u32 getTreeSize() const { return m_treeSize; }
    const u32* getTree() const { return m_tree.get(); }
    const FractionalDelay& getDelay() const { return m_delay; }
    bool hasCoefficients() const { return m_sos.hasCoefficients(); }

private:
    bool buildTree(u32* indices, u32 count, u32 node, u32 depth, RadixSortReal& sorter);
    void findNearest(f32 azimuth, f32 elevation, u32 node, u32 depth, f32& best, u32& bestSlot) const;

    f32 m_sampleRate;
    BiquadSOS6 m_sos;
    FractionalDelay m_delay;
    std::unique_ptr<BiquadHRTFNode[]> m_nodes;
    u32 m_count = 0;
    std::unique_ptr<u32[]> m_tree;
    u32 m_treeSize = 0;
};
} // namespace ZORBEL
