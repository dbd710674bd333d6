// The particle buffer's vertices: layout, corners, sprite-frame bytes, normalised age and
// velocity alignment, and the capacity a system's definition gives.
#include "ParticleTestSupport.h"

#include "engine/particles/ParticleBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// Each particle fills four consecutive vertices, so one particle needs an output of exactly four;
// the identity worldView leaves positions and velocities as they are.
std::vector<ParticleVertex> fill(const Particle& p, const ParticleDefinition& def,
                                 const Matrix4& worldView = Matrix4::getIdentity())
{
    std::vector<ParticleVertex> out(4);
    ParticleBuffer::fillVertices(&p, 1, def, worldView, out.data());
    return out;
}
} // namespace

TEST(ParticleBufferTest, EachParticleBecomesFourCornersOfItsQuad)
{
    Particle p = Particle::DEFAULT;
    p.position = Vector3(1.0f, 2.0f, 3.0f);
    p.size = Vector2(4.0f, 6.0f);
    p.rotation = 0.5f;
    p.age = 2.0f;
    p.lifeSpan = 8.0f;
    p.color = Color4xU8{10, 20, 30, 40};
    const std::vector<ParticleVertex> v = fill(p, ParticleDefinition::DEFAULT);
    const f32 codes[4] = {0.1f, 1.1f, 1.0f, 0.0f};
    // The offsets are half the size on each side: a size of (4, 6) gives ±2 in x and ±3 in y,
    // taken in the same corner order as the codes.
    const f32 offsets[4][2] = {{-2.0f, -3.0f}, {2.0f, -3.0f}, {2.0f, 3.0f}, {-2.0f, 3.0f}};
    for (u32 c = 0; c < 4; ++c)
    {
        EXPECT_EQ(v[c].position[0], 1.0f);
        EXPECT_EQ(v[c].position[2], 3.0f);
        EXPECT_EQ(v[c].corner, codes[c]);
        EXPECT_EQ(v[c].offset[0], offsets[c][0]);
        EXPECT_EQ(v[c].offset[1], offsets[c][1]);
        EXPECT_EQ(v[c].rotation, 0.5f);
        // The normalised age is age over life span, here 2 / 8 = 0.25, and it is the same on all
        // four corners.
        EXPECT_EQ(v[c].normalizedAge, 0.25f);
        EXPECT_EQ(v[c].color[0], 10);
        EXPECT_EQ(v[c].color[3], 40);
        // The default definition's frame bytes sum to zero, so all four bytes are 0.
        EXPECT_EQ(v[c].frame[0] + v[c].frame[1] + v[c].frame[2] + v[c].frame[3], 0);
    }
}

TEST(ParticleBufferTest, FrameBytesAndNormalisedAge)
{
    ParticleDefinition def = ParticleDefinition::DEFAULT;
    // Three frames, so frames 0 to 2 are valid; the cases probe inside that range, at 0, below it,
    // NaN and far above it.
    def.numFrames = 3;
    struct Case
    {
        f32 frame;
        u8 expected[4];
    };
    const Case cases[] = {
        {2.5f, {2, 0, 127, 0}}, {0.0f, {0, 1, 0, 0}},
        {-4.0f, {0, 1, 0, 0}}, // below the first frame: the first
        {NAN, {0, 1, 0, 0}},   // no frame at all: the first
        {1e12f, {0, 2, 0, 0}}, // clamped to 2^24 before the conversion
    };
    for (const Case& c : cases)
    {
        Particle p = Particle::DEFAULT;
        p.frame = c.frame;
        p.lifeSpan = 1.0f;
        const ParticleVertex v = fill(p, def)[0];
        // All four frame bytes are checked, and a failure reports the frame value and the byte's
        // index.
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(v.frame[k], c.expected[k]) << c.frame << " byte " << k;
    }

    struct AgeCase
    {
        f32 age;
        f32 lifeSpan;
        f32 expected;
    };
    // Only 1 / 4 stays below the end; every case at or past the end, including any life span of 0,
    // gives 0.999.
    const AgeCase ages[] = {
        {5.0f, 5.0f, 0.999f},                       // the end of life never reaches 1
        {9.0f, 5.0f, 0.999f}, {0.0f, 0.0f, 0.999f}, // a life span of 0 counts as ended, not as 0/0
        {1.0f, 0.0f, 0.999f}, {1.0f, 4.0f, 0.25f},
    };
    for (const AgeCase& a : ages)
    {
        Particle p = Particle::DEFAULT;
        p.age = a.age;
        p.lifeSpan = a.lifeSpan;
        EXPECT_FLOAT_EQ(fill(p, ParticleDefinition::DEFAULT)[0].normalizedAge, a.expected)
            << a.age << "/" << a.lifeSpan;
    }
}

TEST(ParticleBufferTest, VelocityAlignedQuadsTurnWithTheScreenDirection)
{
    ParticleDefinition def = ParticleDefinition::DEFAULT;
    def.velocityAligned = true;
    Particle p = Particle::DEFAULT;
    p.rotation = 0.25f;
    p.velocity = Vector3(1.0f, 1.0f, 0.0f);
    // With the identity view, a velocity of (1, 1, 0) points at atan2(1, 1) ≈ 0.785 on screen, so
    // the rotation becomes 0.25 - 0.785 ≈ -0.535.
    EXPECT_FLOAT_EQ(fill(p, def)[0].rotation, 0.25f - std::atan2(1.0f, 1.0f));
    p.velocity = Vector3(0.0f, 0.0f, 7.0f); // along the view: no screen direction, no turn
    EXPECT_FLOAT_EQ(fill(p, def)[0].rotation, 0.25f);
    def.velocityAligned = false;
    p.velocity = Vector3(3.0f, 0.0f, 0.0f);
    // With alignment off, a velocity in the screen plane leaves the rotation as it was.
    EXPECT_FLOAT_EQ(fill(p, def)[0].rotation, 0.25f);
}

TEST(ParticleBufferTest, CapacityFollowsMaxParticlesUpTo16384)
{
    // Zero gives the largest capacity, values above 16384 are clamped to it, and values up to it,
    // including 16384 itself, pass through unchanged.
    EXPECT_EQ(ParticleSystemResource::capacityFor(0), 16384u);
    EXPECT_EQ(ParticleSystemResource::capacityFor(50000), 16384u);
    EXPECT_EQ(ParticleSystemResource::capacityFor(200), 200u);
    EXPECT_EQ(ParticleSystemResource::capacityFor(16384), 16384u);
}
} // namespace ZORBEL::test
