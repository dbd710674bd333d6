/*
 * Tests the emitter of ambisonic type and its first-order-to-stereo effect. The fixture writes an
 * HRTF node set and sets the mix format, and each test sets them before initializing its emitters.
 * Blocks of four-channel 16-bit input then go through run, which fills the submix, runs the
 * effects and reads the same buffer back as stereo. The tests cover buffer sizes and effect
 * wiring, the crossover table per mix rate, the rotation built from direction quaternions and its
 * refusal of unusable ones, and saturation. PlainAmbisonicRender redoes the effect's arithmetic by
 * hand so that its output can be compared bit for bit.
 */
#include "AudioTestSupport.h"
#include "HrtfTestSupport.h"

#include "audio/AmbisonicEffect.h"
#include "audio/AudEmitter.h"
#include "math/Matrix4.h"

#include <cmath>
#include <limits>

namespace ZORBEL::test
{
namespace
{
// Frames per mix block. A four-channel block is BLOCK * 8 bytes (512 frames × 4 channels × 2 bytes
// = 4096), and a stereo result is 2 * BLOCK samples.
constexpr u32 BLOCK = 512;

class AudioEmitterTest : public AudioTest
{
protected:
    // Writes the nodes to a file in the test directory and hands its path to the services;
    // emitters initialized afterwards take their filters from this set.
    void useSet(const std::vector<BiquadHRTFNode>& nodes)
    {
        ASSERT_EQ(m_services.setHRTF(write("set.hrtf", nodeBytes(nodes)).c_str()), MAUX_OK);
    }

    // Only the mix rate and the block length are set here; each test calls this before
    // initializing the emitters it checks.
    void setRate(u32 rate)
    {
        AUDIOMIXFORMAT format;
        format.mixRate = rate;
        format.blockFrames = BLOCK;
        m_services.setMixFormat(format);
    }

    // One block of four-channel input through the emitter's effects; the stereo result.
    static std::vector<i16> run(AudEmitter& emitter, const std::vector<i16>& in)
    {
        // Opens the mixdown before the submix is written, so the copied block is what runEffects
        // processes.
        emitter.startMixdown();
        // Frames are interleaved four channels at a time; channel 0 is W, as noise shows by
        // keeping only i % 4 == 0 when not directional.
        std::memcpy(emitter.getSubmixBuffer(), in.data(), BLOCK * 8);
        emitter.runEffects();
        // The effect writes its stereo result back into the same submix buffer, interleaved left
        // and right.
        const i16* out = static_cast<const i16*>(emitter.getSubmixBuffer());
        return std::vector<i16>(out, out + 2 * BLOCK);
    }

    // Seeded, so the same seed gives the same block for every emitter in a test; with directional
    // false only channel 0 (W) is filled and X, Y and Z stay zero.
    static std::vector<i16> noise(u32 seed, i16 amplitude, bool directional = true)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> sample(-amplitude, amplitude);
        std::vector<i16> in(4 * BLOCK);
        for (u32 i = 0; i < in.size(); ++i)
            in[i] = (directional || i % 4 == 0) ? static_cast<i16>(sample(random)) : 0;
        return in;
    }

    static AmbisonicFirstOrderStereoEffect& effectOf(AudEmitter& emitter)
    {
        // Only valid for ambisonic emitters, whose single effect at index 0 is the stereo decoder,
        // as the first test checks.
        return *static_cast<AmbisonicFirstOrderStereoEffect*>(emitter.getEffect(0));
    }
};

TEST_F(AudioEmitterTest, EmittersSizeTheirSubmixByType)
{
    setRate(48000);
    AudEmitter plain;
    AudEmitter ambisonic;
    // An emitter that has not been initialized reports MAUX_BAD_ID.
    EXPECT_EQ(plain.getStatus(), MAUX_BAD_ID);
    ASSERT_EQ(plain.initialize(true, 1, &m_services), MAUX_OK);
    ASSERT_EQ(ambisonic.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
    EXPECT_EQ(plain.getStatus(), MAUX_OK);
    EXPECT_EQ(plain.getBufferSize(), BLOCK * 4);
    EXPECT_EQ(plain.getEffectCount(), 0u);
    EXPECT_EQ(ambisonic.getBufferSize(), BLOCK * 8);
    ASSERT_EQ(ambisonic.getEffectCount(), 1u);
    EXPECT_EQ(ambisonic.getEffect(0)->getInBufferCount(), 4u);
    EXPECT_EQ(ambisonic.getEffect(0)->getOutBufferCount(), 2u);
    EXPECT_EQ(ambisonic.getEffect(0)->getConfigParameter(0, nullptr), MAUX_NOT_SUPPORTED);
    // A plain emitter's submix is its output as mixed.
    plain.startMixdown();
    // Writing one sample and reading it back after runEffects shows that no effect touches a plain
    // emitter's buffer.
    static_cast<i16*>(plain.getSubmixBuffer())[7] = 1234;
    plain.runEffects();
    EXPECT_EQ(static_cast<i16*>(plain.getSubmixBuffer())[7], 1234);
    // Initializing with false tears the emitter down: status returns to MAUX_BAD_ID and its effect
    // is removed.
    EXPECT_EQ(ambisonic.initialize(false, 0, &m_services), MAUX_OK);
    EXPECT_EQ(ambisonic.getStatus(), MAUX_BAD_ID);
    EXPECT_EQ(ambisonic.getEffectCount(), 0u);
}

TEST_F(AudioEmitterTest, CrossoversFollowTheMixRateAndOtherRatesAreSilent)
{
    useSet(gridNodes(45.0f));
    struct
    {
        u32 rate;
        f32 highB0;
        f32 lowB0;
        f32 a2;
    } const cases[] = {
        {44100, 0.907188594f, 0.00225962629f, 0.818896413f},
        {48000, 0.914247334f, 0.00192169775f, 0.832338095f},
        {88200, 0.951928735f, 0.000592029188f, 0.905041516f},
        {96000, 0.955705106f, 0.000501682807f, 0.912413597f},
        {32000, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        // findCrossover gives null for rates without a table row; 32000 Hz is such a rate, and 0
        // stands in for each coefficient then.
        const auto* crossover = AmbisonicFirstOrderStereoEffect::findCrossover(static_cast<f32>(c.rate));
        EXPECT_EQ(crossover ? crossover->high[0] : 0.0f, c.highB0);
        EXPECT_EQ(crossover ? crossover->low[0] : 0.0f, c.lowB0);
        // a[1] holds the second feedback coefficient, compared here with the a2 column.
        EXPECT_EQ(crossover ? crossover->a[1] : 0.0f, c.a2);
        setRate(c.rate);
        AudEmitter emitter;
        ASSERT_EQ(emitter.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
        const std::vector<i16> in = noise(c.rate, 20000);
        std::vector<i16> out;
        for (u32 block = 0; block < 3; ++block)
            out = run(emitter, in);
        const bool silent = std::all_of(out.begin(), out.end(), [](i16 v) { return v == 0; });
        // Output after three blocks is all zero exactly when the rate has no crossover, and sounds
        // at every rate that has one.
        EXPECT_EQ(silent, c.rate == 32000);
    }
}

TEST_F(AudioEmitterTest, PureWFeedsEverySpeakerAlikeWhateverTheDirection)
{
    setRate(48000);
    // One record: every speaker gets the same filter, so left and right come out equal.
    useSet({identityNode(0.0f, 0.0f, 0.0f)});
    AudEmitter still;
    AudEmitter turned;
    ASSERT_EQ(still.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
    ASSERT_EQ(turned.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
    // The rotation acts only on X, Y and Z, so with W-only input a turned emitter must give the
    // same samples as an unturned one.
    turned.setDirection(Quaternion(Vector3(0.3f, 0.8f, 0.1f).normalized(), Radian(1.1f)));
    bool heard = false;
    for (u32 block = 0; block < 4; ++block)
    {
        const std::vector<i16> in = noise(block, 16000, false);
        const std::vector<i16> a = run(still, in);
        const std::vector<i16> b = run(turned, in);
        EXPECT_EQ(a, b);
        for (u32 k = 0; k < BLOCK; ++k)
        {
            EXPECT_EQ(a[2 * k], a[2 * k + 1]);
            // Guards against the equalities above passing only because both outputs are silent.
            heard = heard || a[2 * k] != 0;
        }
    }
    EXPECT_TRUE(heard);
}

// yaw and pitch of (0, 0, 1) rotated by q, as the effect's rotation takes them.
Matrix4 rotationFor(const Quaternion& q)
{
    // Rotates v by q as v + 2w(u × v) + 2u × (u × v), which holds for a unit q. For the quarter
    // turn about Y, u = (0, √½, 0) gives t = (√½, 0, 0), ut = (0, 0, -0.5) and d = (1, 0, 0).
    const Vector3 v(0.0f, 0.0f, 1.0f);
    const Vector3 u(q.x, q.y, q.z);
    const Vector3 t = u.cross(v);
    const Vector3 ut = u.cross(t);
    const Vector3 d(v.x + 2.0f * q.w * t.x + 2.0f * ut.x, v.y + 2.0f * q.w * t.y + 2.0f * ut.y,
                    v.z + 2.0f * q.w * t.z + 2.0f * ut.z);
    const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // For d = (1, 0, 0): yaw = atan2(1, 0) = π/2, and pitch = -asin(0) = 0.
    const f32 yaw = std::atan2(d.x, d.z);
    const f32 pitch = -std::asin(-d.y / length);
    Matrix4 m;
    // Pitch goes in the second slot and the negated yaw in the third; for the quarter turn this is
    // (0, 0, -π/2), the matrix the next test expects.
    m.setEuler(Vector3(0.0f, pitch, -yaw));
    return m;
}

TEST_F(AudioEmitterTest, TheRotationFollowsTheDirectionAndEqualDirectionsAreSkipped)
{
    setRate(48000);
    AudEmitter emitter;
    ASSERT_EQ(emitter.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
    AmbisonicFirstOrderStereoEffect& effect = effectOf(emitter);
    const u32 updates = effect.getRotationUpdates();
    // A quarter turn about Y takes the axis to +X: yaw 90 degrees, no pitch.
    const Quaternion quarter(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    emitter.setDirection(quarter);
    Matrix4 expected;
    expected.setEuler(Vector3(0.0f, 0.0f, -1.5707964f));
    const Matrix4 actual = effect.getRotation();
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-6f) << i;
    EXPECT_EQ(effect.getRotationUpdates(), updates + 1);
    emitter.setDirection(quarter);
    // Neither the emitter nor the effect counts an update when the direction equals the one
    // already held.
    effect.setDirection(quarter);
    EXPECT_EQ(effect.getRotationUpdates(), updates + 1);
    // Tilted: the matrix is that of the yaw and pitch of the turned axis.
    const Quaternion tilted(Vector3(1.0f, 0.5f, -0.25f).normalized(), Radian(0.7f));
    emitter.setDirection(tilted);
    EXPECT_EQ(effect.getRotationUpdates(), updates + 2);
    const Matrix4 tiltedExpected = rotationFor(tilted);
    const Matrix4 tiltedActual = effect.getRotation();
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(tiltedActual.m[i], tiltedExpected.m[i]) << i;
    // The listener's direction does not turn the field.
    effect.setListenerDirection(quarter);
    // setListenerDirection leaves the update count as it was.
    EXPECT_EQ(effect.getRotationUpdates(), updates + 2);
}

TEST_F(AudioEmitterTest, DirectionsWithoutAUsableAxisLeaveTheRotationAsItWas)
{
    setRate(48000);
    useSet(gridNodes(30.0f));
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    const struct
    {
        const char* name;
        Quaternion q;
    } cases[] = {
        {"nan", Quaternion(nan, 0.0f, 0.0f, 1.0f)},
        {"infinite", Quaternion(0.0f, inf, 0.0f, 1.0f)},
        // Not of unit length: turns (0, 0, 1) into (0, 0, 0), whose pitch would be 0 / 0.
        {"no length", Quaternion(0.5f, 0.5f, 0.0f, 0.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudEmitter emitter;
        ASSERT_EQ(emitter.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
        AmbisonicFirstOrderStereoEffect& effect = effectOf(emitter);
        // A non-identity rotation first, so an unchanged matrix can be told apart from a reset to
        // identity.
        const Quaternion turned(Vector3(0.0f, 1.0f, 0.0f), Radian(0.5f));
        emitter.setDirection(turned);
        const Matrix4 before = effect.getRotation();
        emitter.setDirection(c.q);
        effect.setDirection(c.q);
        const Matrix4 after = effect.getRotation();
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(after.m[i], before.m[i]) << i;
        // No NaN reaches the output, now or later.
        for (u32 block = 0; block < 3; ++block)
        {
            const std::vector<i16> out = run(emitter, noise(block, 12000));
            // Each block still sounds after the bad direction, so the kept rotation stays in use.
            EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](i16 v) { return v != 0; }));
        }
        emitter.setDirection(Quaternion());
        // A usable direction is still accepted after the refused ones.
        EXPECT_EQ(effect.getDirection(), Quaternion());
    }
}

// The effect's formulas written out plainly, block after block, with filters of its own.
class PlainAmbisonicRender
{
public:
    // One binaural filter per speaker at the cube corners (azimuth ±45 or ±135, elevation ±45),
    // fixed at 48000 Hz. The band coefficients below equal the 48000 Hz crossover row, so this
    // reference matches the effect only at that rate.
    PlainAmbisonicRender(const std::vector<BiquadHRTFNode>& nodes, const Quaternion& direction)
        : m_rotation(rotationFor(direction))
    {
        for (u32 i = 0; i < 8; ++i)
        {
            m_filters[i] = std::make_unique<BiquadBinauralFilter>(48000.0f);
            m_filters[i]->setHRTFDataset(nodes.data(), static_cast<u32>(nodes.size()));
            m_filters[i]->setPosition(AZIMUTHS[i], ELEVATIONS[i]);
        }
    }

    // Per frame, each channel is split into high and low bands. X, Y and Z are weighted and
    // rotated, and W is weighted on its own. Each of the eight speakers then takes W plus a signed
    // sum of X, Y and Z from its row, scaled by 0.125 * 0.7. Each feed is filtered to stereo, and
    // the speakers are added in 32-bit integers.
    std::vector<i16> render(const std::vector<i16>& in)
    {
        const f32 s = 1.2247449f;
        const f32 rows[8][3] = {{s, s, -s},   {s, s, s},   {-s, s, -s}, {-s, s, s},
                                {-s, -s, -s}, {-s, -s, s}, {s, -s, -s}, {s, -s, s}};
        std::vector<f32> weighted(4 * BLOCK);
        for (u32 k = 0; k < BLOCK; ++k)
        {
            f32 high[4];
            f32 low[4];
            for (u32 c = 0; c < 4; ++c)
            {
                // Multiplying by 1/32768 takes a 16-bit sample into floats.
                const f32 x = static_cast<f32>(in[4 * k + c]) * 3.0517578e-05f;
                high[c] = step(m_high[c], HIGH, x);
                low[c] = step(m_low[c], LOW, x);
            }
            const Vector3 turned = m_rotation.applyRotation(Vector3(
                1.2246162f * low[1] - high[1], 1.2246162f * low[2] - high[2], 1.2246162f * low[3] - high[3]));
            weighted[4 * k] = low[0] - 1.4141648f * high[0];
            weighted[4 * k + 1] = turned.x;
            weighted[4 * k + 2] = turned.y;
            weighted[4 * k + 3] = turned.z;
        }
        std::vector<i32> sum(2 * BLOCK, 0);
        std::vector<f32> feed(BLOCK);
        std::vector<f32> stereo(2 * BLOCK);
        for (u32 i = 0; i < 8; ++i)
        {
            for (u32 k = 0; k < BLOCK; ++k)
                feed[k] = (weighted[4 * k] + weighted[4 * k + 1] * rows[i][0] +
                           weighted[4 * k + 2] * rows[i][1] + weighted[4 * k + 3] * rows[i][2]) *
                          0.125f * 0.7f;
            m_filters[i]->process(feed.data(), stereo.data(), BLOCK);
            for (u32 j = 0; j < 2 * BLOCK; ++j)
                sum[j] += static_cast<i32>(static_cast<f64>(stereo[j]) * 32767.0);
        }
        std::vector<i16> out(2 * BLOCK);
        for (u32 j = 0; j < 2 * BLOCK; ++j)
            out[j] = static_cast<i16>(std::clamp(sum[j], -32768, 32767));
        return out;
    }

private:
    struct History
    {
        f32 x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };
    static constexpr f32 HIGH[3] = {0.914247334f, -1.82849467f, 0.914247334f};
    static constexpr f32 LOW[3] = {0.00192169775f, 0.00384339551f, 0.00192169775f};
    static constexpr f32 A1 = -1.82465136f;
    static constexpr f32 A2 = 0.832338095f;
    static constexpr f32 AZIMUTHS[8] = {-45, -45, -135, -135, 135, 135, 45, 45};
    static constexpr f32 ELEVATIONS[8] = {-45, 45, -45, 45, -45, 45, -45, 45};

    // A direct-form-I biquad step: y = b0·x + b1·x1 + b2·x2 − A1·y1 − A2·y2. Both bands share A1
    // and A2, and the history shifts by one sample per call.
    static f32 step(History& h, const f32 (&b)[3], f32 x)
    {
        const f32 y = b[0] * x + b[1] * h.x1 + b[2] * h.x2 - A1 * h.y1 - A2 * h.y2;
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

    Matrix4 m_rotation;
    std::unique_ptr<BiquadBinauralFilter> m_filters[8];
    // One history per input channel and band, kept across render calls so that consecutive blocks
    // continue as the effect's own filter state does.
    History m_high[4];
    History m_low[4];
};

TEST_F(AudioEmitterTest, OutputEqualsAPlainRenderingBitForBit)
{
    setRate(48000);
    // 200 random nodes from seed 31, given to both the emitter and the reference.
    const std::vector<BiquadHRTFNode> nodes = randomNodes(200, 31);
    useSet(nodes);
    const Quaternion direction(Vector3(-0.2f, 1.0f, 0.4f).normalized(), Radian(2.3f));
    AudEmitter emitter;
    ASSERT_EQ(emitter.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
    emitter.setDirection(direction);
    PlainAmbisonicRender plain(nodes, direction);
    u32 nonZero = 0;
    for (u32 block = 0; block < 4; ++block)
    {
        const std::vector<i16> in = noise(100 + block, 30000);
        const std::vector<i16> expected = plain.render(in);
        // Four blocks in a row, so filter state carried from block to block must match as well.
        ASSERT_EQ(run(emitter, in), expected) << "block " << block;
        nonZero +=
            static_cast<u32>(std::count_if(expected.begin(), expected.end(), [](i16 v) { return v != 0; }));
    }
    // More than BLOCK non-zero samples, so the match is not merely between two silent outputs.
    EXPECT_GT(nonZero, BLOCK);
}

TEST_F(AudioEmitterTest, LoudSpeakersSaturateTogetherInsteadOfWrapping)
{
    setRate(48000);
    // Gains of 40 per ear: eight speakers of a full-scale W far exceed 16 bits together.
    std::vector<BiquadHRTFNode> loud = {identityNode(0.0f, 0.0f, 0.0f)};
    // Opposite signs per ear push left toward +32767 and right toward -32768.
    loud[0].left.gain = 40.0f;
    loud[0].right.gain = -40.0f;
    useSet(loud);
    AudEmitter emitter;
    ASSERT_EQ(emitter.initialize(true, EMITTERTYPE_AMBISONIC, &m_services), MAUX_OK);
    std::vector<i16> in(4 * BLOCK, 0);
    for (u32 k = 0; k < BLOCK; ++k)
        in[4 * k] = 32767;
    std::vector<i16> out;
    for (u32 block = 0; block < 4; ++block)
        out = run(emitter, in);
    // The low band of a constant settles to it: every speaker adds about 0.0875 x 40 of full scale.
    for (u32 k = BLOCK / 2; k < BLOCK; ++k)
    {
        EXPECT_EQ(out[2 * k], 32767) << k;
        EXPECT_EQ(out[2 * k + 1], -32768) << k;
    }
}
} // namespace
} // namespace ZORBEL::test
