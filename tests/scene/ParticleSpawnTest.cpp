// New particles: the definition's defaults, the order in which the fields take their random
// draws, and where each emitter shape puts them.
#include "ParticleTestSupport.h"

#include "engine/particles/ParticleDefinition.h"
#include "math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// Builds count copies of Particle::DEFAULT and lets Particle::initialize overwrite them under t.
// With the default identity transform, positions stay in the emitter's own frame.
std::vector<Particle> spawn(const ParticleDefinition& def, u32 count,
                            const Transform& t = Transform::getIdentity())
{
    std::vector<Particle> particles(count, Particle::DEFAULT);
    Particle::initialize(particles.data(), count, def, t);
    return particles;
}

// True only when no component is NaN or infinite. This lets a degenerate direction be caught
// before it spreads into a position.
bool finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

TEST(ParticleDefinitionTest, DefaultsSpawnAtTheOriginWithoutSpeed)
{
    const ParticleDefinition& d = ParticleDefinition::DEFAULT;
    EXPECT_EQ(d.lifeSpan[0], 10.0f);
    EXPECT_EQ(d.lifeSpan[1], 10.0f);
    EXPECT_EQ(d.emitRate, 10.0f);
    EXPECT_EQ(d.curvature, 0.2f);
    EXPECT_EQ(d.drag[0], 0.1f);
    EXPECT_EQ(d.initialVelocity[1], Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(d.worldSpace && d.collidable && d.kinematic);
    EXPECT_FALSE(d.hasColorCurve || d.hasSizeScaleCurve || d.hasRotationCurve || d.frameLoop);
    EXPECT_EQ(d.emitterType, 1);
    EXPECT_EQ(Particle::DEFAULT.negativeDrag, -0.25f);
    EXPECT_EQ(Particle::DEFAULT.color.a, 255);

    // Seeds the C library generator so these draws repeat from run to run. ScriptedRandom names
    // rand() as the source it stands in for.
    std::srand(7);
    const Transform at(Vector3(1.0f, 1.0f, 1.0f), Quaternion(), Vector3(3.0f, -2.0f, 5.0f));
    for (const Particle& p : spawn(d, 50, at))
    {
        EXPECT_EQ(p.position, Vector3(3.0f, -2.0f, 5.0f));
        EXPECT_EQ(p.velocity, Vector3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(p.previousPosition, p.position);
        EXPECT_EQ(p.lifeSpan, 10.0f);
        EXPECT_NEAR(p.inverseMass, 1.0f, 1e-6f);
        // Initialize replaces the -0.25 held by Particle::DEFAULT with -drag[0], so -0.1.
        EXPECT_NEAR(p.negativeDrag, -0.1f, 1e-6f);
        // Phase is drawn, so only its range is checked.
        EXPECT_GE(p.phase, 0.0f);
        EXPECT_LE(p.phase, 1.0f);
        EXPECT_EQ(p.ageDirection, 1.0f);
    }
}

TEST(ParticleSpawnTest, EachFieldTakesItsDrawInOrder)
{
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.initialLife[0] = 0.0f, d.initialLife[1] = 100.0f;
    d.initialRotation[0] = 0.0f, d.initialRotation[1] = 100.0f;
    d.initialColor[0] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    d.initialSize[0] = Vector2(0.0f, 0.0f), d.initialSize[1] = Vector2(100.0f, 200.0f);
    d.lifeSpan[0] = 0.0f, d.lifeSpan[1] = 100.0f;
    d.initialFrame[0] = 0, d.initialFrame[1] = 100;
    d.mass[0] = 0.0f, d.mass[1] = 100.0f;
    d.drag[0] = 0.0f, d.drag[1] = 100.0f;
    d.initialSpeed[0] = 0.0f, d.initialSpeed[1] = 100.0f;
    d.velocityDirection = ParticleDefinition::DIRECTION_RANGE;
    d.initialVelocity[0] = Vector3(0.0f, 0.0f, 0.0f);
    d.initialVelocity[1] = Vector3(1.0f, 1.0f, 1.0f);
    d.emitterType = ParticleDefinition::EMITTER_BOX;
    d.initialPos[1] = Vector3(100.0f, 100.0f, 100.0f);
    // Draws 1 to 10 for the scalars, x y z of the direction, n of the box, then its x y z.
    std::vector<int> raws;
    // raw(u) gives u * 2^31, which initialize scales back to u. A field with bounds [0, 100] then
    // gets 100 u; draw 1, u = 0.01, gives age 1.
    for (f32 u : {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f, 0.10f, 0.5f, 0.0f, 0.0f})
        raws.push_back(ScriptedRandom::raw(u));
    // A raw value given directly rather than through raw(), taken whole as the box's n draw.
    raws.push_back(123);
    for (f32 u : {0.11f, 0.12f, 0.13f})
        raws.push_back(ScriptedRandom::raw(u));
    ScriptedRandom random(raws);
    Particle p = Particle::DEFAULT;
    Particle::initialize(&p, 1, d, Transform::getIdentity());
    // 17 = 10 scalar draws + 3 for the direction + 1 for n + 3 for the position. An extra or
    // missing draw anywhere in initialize changes this count and shifts every field after it.
    EXPECT_EQ(ScriptedRandom::draws(), 17u);
    EXPECT_NEAR(p.age, 1.0f, 1e-3f);
    EXPECT_NEAR(p.rotation, 2.0f, 1e-3f);
    // One draw feeds the colour: u8(0.03 * 255) = u8(7.65) = 7, truncated.
    EXPECT_EQ(p.color.r, u8(0.03f * 255.0f));
    // Both size axes share draw 4: 0.04 * 100 = 4 and 0.04 * 200 = 8.
    EXPECT_NEAR(p.size.x, 4.0f, 1e-3f);
    EXPECT_NEAR(p.size.y, 8.0f, 1e-3f);
    EXPECT_NEAR(p.lifeSpan, 5.0f, 1e-3f);
    EXPECT_NEAR(p.frame, 6.0f, 1e-3f);
    // Draw 7 gives mass 0.07 * 100 = 7, which is stored inverted as 1/7.
    EXPECT_NEAR(p.inverseMass, 1.0f / 7.0f, 1e-4f);
    EXPECT_NEAR(p.negativeDrag, -8.0f, 1e-3f);
    EXPECT_NEAR(p.phase, 0.09f, 1e-4f);
    // Speed 10 along x (the direction's y and z drew 0).
    EXPECT_NEAR(p.velocity.x, 10.0f, 1e-3f);
    EXPECT_NEAR(p.velocity.y, 0.0f, 1e-6f);
    // Draws 15 to 17 give 0.11, 0.12 and 0.13 of 100. Hitting exactly 11, 12 and 13 needs the
    // default initialPos[0] to be the origin.
    EXPECT_NEAR(p.position.x, 11.0f, 1e-3f);
    EXPECT_NEAR(p.position.y, 12.0f, 1e-3f);
    EXPECT_NEAR(p.position.z, 13.0f, 1e-3f);
}

TEST(ParticleSpawnTest, SpheresPutParticlesBetweenTheirRadii)
{
    // Here low and high bound each particle's distance from the emitter origin.
    struct Case
    {
        i32 type;
        i32 location;
        f32 minRadius;
        f32 maxRadius;
        f32 low;
        f32 high;
    };
    // The first case expects distances of at least 4 * sqrt(0.5) ≈ 2.83, not minRadius 2. Location
    // 1 cases must sit exactly on maxRadius, and hemispheres must keep y non-negative.
    const Case cases[] = {
        {ParticleDefinition::EMITTER_SPHERE, 0, 2.0f, 4.0f, 4.0f * std::sqrt(0.5f), 4.0f},
        {ParticleDefinition::EMITTER_SPHERE, 1, 0.0f, 3.0f, 3.0f, 3.0f},
        {ParticleDefinition::EMITTER_HEMISPHERE, 0, 0.0f, 2.0f, 0.0f, 2.0f},
        {ParticleDefinition::EMITTER_HEMISPHERE, 1, 0.0f, 2.0f, 2.0f, 2.0f},
    };
    std::srand(11);
    for (const Case& c : cases)
    {
        ParticleDefinition d = ParticleDefinition::DEFAULT;
        d.emitterType = c.type;
        d.particleLocation = c.location;
        d.minRadius = c.minRadius;
        d.maxRadius = c.maxRadius;
        // Tracks the closest spawn, so the test can show that the lower bound is reached and not
        // merely respected.
        f32 smallest = 1e9f;
        for (const Particle& p : spawn(d, 300))
        {
            const f32 r = p.position.length();
            smallest = r < smallest ? r : smallest;
            EXPECT_GE(r, c.low - 1e-4f) << c.type << "/" << c.location;
            EXPECT_LE(r, c.high + 1e-4f) << c.type << "/" << c.location;
            if (c.type == ParticleDefinition::EMITTER_HEMISPHERE)
            {
                EXPECT_GE(p.position.y, 0.0f);
            }
        }
        // Only a volume with a positive inner radius has a lower bound worth reaching. The other
        // cases start at 0 or are surfaces.
        if (c.location == 0 && c.minRadius > 0.0f)
        {
            EXPECT_LT(smallest, c.low + 0.2f) << "the inner shell is reached";
        }
    }

    // Without maxRadius the box corners give centre and radius.
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    // Uses the default emitter type with maxRadius unset. Corners (2,0,0) and (4,0,0) give centre
    // (3,0,0) and radius 1, half their distance.
    d.particleLocation = 1;
    d.initialPos[0] = Vector3(2.0f, 0.0f, 0.0f);
    d.initialPos[1] = Vector3(4.0f, 0.0f, 0.0f);
    for (const Particle& p : spawn(d, 50))
        EXPECT_NEAR((p.position - Vector3(3.0f, 0.0f, 0.0f)).length(), 1.0f, 1e-4f);
}

TEST(ParticleSpawnTest, BoxSurfaceUsesFiveFacesAndNeverTheFarZFace)
{
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.emitterType = ParticleDefinition::EMITTER_BOX;
    d.particleLocation = 1;
    d.initialPos[0] = Vector3(-1.0f, -2.0f, -3.0f);
    d.initialPos[1] = Vector3(1.0f, 2.0f, 3.0f);
    std::srand(3);
    bool seen[6] = {};
    for (const Particle& p : spawn(d, 500))
    {
        const Vector3& q = p.position;
        // Exact float equality: a surface point must land exactly on a bound. Indices 0 to 2 are
        // the low faces and 3 to 5 the high faces.
        const bool faces[6] = {q.x == -1.0f, q.y == -2.0f, q.z == -3.0f,
                               q.x == 1.0f,  q.y == 2.0f,  q.z == 3.0f};
        bool any = false;
        for (u32 f = 0; f < 6; ++f)
        {
            seen[f] = seen[f] || faces[f];
            any = any || faces[f];
        }
        EXPECT_TRUE(any) << q.x << " " << q.y << " " << q.z;
    }
    // Each of the first five faces is hit at least once in 500 spawns, while the high-z face is
    // never hit.
    for (u32 f = 0; f < 5; ++f)
        EXPECT_TRUE(seen[f]) << f;
    EXPECT_FALSE(seen[5]);

    // As a volume, every point stays inside the corner bounds.
    d.particleLocation = 0;
    for (const Particle& p : spawn(d, 200))
    {
        EXPECT_LE(std::fabs(p.position.x), 1.0f);
        EXPECT_LE(std::fabs(p.position.y), 2.0f);
        EXPECT_LE(std::fabs(p.position.z), 3.0f);
    }
}

TEST(ParticleSpawnTest, LineSpawnsOnTheSegmentAndOutwardIsAtRightAngles)
{
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.emitterType = ParticleDefinition::EMITTER_LINE;
    d.initialPos[0] = Vector3(0.0f, 0.0f, 0.0f);
    d.initialPos[1] = Vector3(0.0f, 4.0f, 0.0f);
    d.velocityDirection = ParticleDefinition::DIRECTION_OUTWARD;
    // Equal bounds fix the speed at 2, so every velocity must have length exactly 2.
    d.initialSpeed[0] = d.initialSpeed[1] = 2.0f;
    std::srand(5);
    for (const Particle& p : spawn(d, 200))
    {
        EXPECT_EQ(p.position.x, 0.0f);
        EXPECT_EQ(p.position.z, 0.0f);
        EXPECT_GE(p.position.y, 0.0f);
        EXPECT_LE(p.position.y, 4.0f);
        // The segment runs along y, so an outward direction at right angles has no y part.
        EXPECT_NEAR(p.velocity.y, 0.0f, 1e-5f);
        EXPECT_NEAR(p.velocity.length(), 2.0f, 1e-4f);
    }
}

TEST(ParticleSpawnTest, CylinderSurfaceCoversCapsAndSide)
{
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.emitterType = ParticleDefinition::EMITTER_CYLINDER;
    d.maxRadius = 1.0f;
    d.initialPos[0] = Vector3(0.0f, 0.0f, 0.0f);
    d.initialPos[1] = Vector3(0.0f, 2.0f, 0.0f);
    std::srand(9);
    // Location 1 is the surface. The other values get only the containment checks.
    for (i32 location : {1, 0, 5})
    {
        d.particleLocation = location;
        u32 caps = 0;
        u32 side = 0;
        for (const Particle& p : spawn(d, 400))
        {
            const f32 r = std::sqrt(p.position.x * p.position.x + p.position.z * p.position.z);
            EXPECT_LE(r, 1.0f + 1e-5f);
            EXPECT_GE(p.position.y, 0.0f);
            EXPECT_LE(p.position.y, 2.0f);
            if (location != 1)
                continue;
            // A particle counts as on a cap only if its y equals an end exactly.
            const bool onCap = p.position.y == 0.0f || p.position.y == 2.0f;
            const bool onSide = std::fabs(r - 1.0f) < 1e-4f;
            EXPECT_TRUE(onCap || onSide);
            caps += onCap ? 1 : 0;
            // Rim points count only as cap points, so no particle is counted twice.
            side += onSide && !onCap ? 1 : 0;
        }
        if (location == 1)
        {
            // Caps hold 2 pi r^2 of the 6 pi area: about a third.
            EXPECT_GT(caps, 80u);
            // The side is 4 pi of the 6 pi area, about 267 of 400 particles expected. The
            // thresholds 80 and 180 leave room for chance.
            EXPECT_GT(side, 180u);
        }
    }
}

TEST(ParticleSpawnTest, DirectionsThatCannotBeNormalisedAreZero)
{
    struct Case
    {
        i32 type;
        i32 direction;
    };
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    // A fixed speed of 3 would show up in any velocity not zeroed. The zero initialVelocity bounds
    // make every range draw (0, 0, 0).
    d.initialSpeed[0] = d.initialSpeed[1] = 3.0f;
    d.initialVelocity[0] = d.initialVelocity[1] = Vector3(0.0f, 0.0f, 0.0f);
    const Case cases[] = {
        {ParticleDefinition::EMITTER_SPHERE, ParticleDefinition::DIRECTION_RANGE}, // drew (0, 0, 0)
        {ParticleDefinition::EMITTER_BOX, ParticleDefinition::DIRECTION_OUTWARD},  // spawned at the origin
        {ParticleDefinition::EMITTER_CYLINDER, ParticleDefinition::DIRECTION_OUTWARD},
        {ParticleDefinition::EMITTER_LINE, ParticleDefinition::DIRECTION_OUTWARD}, // P0 = P1
        {7, ParticleDefinition::DIRECTION_OUTWARD},                                // no shape
        {ParticleDefinition::EMITTER_SPHERE, 9},                                   // no direction
    };
    std::srand(1);
    for (const Case& c : cases)
    {
        d.emitterType = c.type;
        d.velocityDirection = c.direction;
        for (const Particle& p : spawn(d, 20))
        {
            EXPECT_TRUE(finite(p.position)) << c.type << "/" << c.direction;
            // Exactly zero is required, so a normalised zero vector that gave NaN would fail here.
            EXPECT_EQ(p.velocity, Vector3(0.0f, 0.0f, 0.0f)) << c.type << "/" << c.direction;
        }
    }
}

TEST(ParticleSpawnTest, TheTransformPlacesAndTurnsButDoesNotScaleVelocity)
{
    ParticleDefinition d = ParticleDefinition::DEFAULT;
    d.velocityDirection = ParticleDefinition::DIRECTION_RANGE;
    d.initialVelocity[0] = d.initialVelocity[1] = Vector3(1.0f, 0.0f, 0.0f);
    d.initialSpeed[0] = d.initialSpeed[1] = 2.0f;
    d.emitterType = ParticleDefinition::EMITTER_BOX;
    d.initialPos[0] = d.initialPos[1] = Vector3(1.0f, 0.0f, 0.0f);
    // A quarter turn about y takes +x to -z.
    const f32 h = std::sqrt(0.5f);
    // Scale 3, a quarter turn about y, and a move to (0, 10, 0). The local spawn point (1,0,0)
    // becomes (3,0,0) after scaling, is turned onto the z axis, and is then lifted to y = 10.
    const Transform t(Vector3(3.0f, 3.0f, 3.0f), Quaternion(0.0f, h, 0.0f, h), Vector3(0.0f, 10.0f, 0.0f));
    const Particle p = spawn(d, 1, t)[0];
    EXPECT_NEAR(p.position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(p.position.y, 10.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(p.position.z), 3.0f, 1e-4f);
    // The velocity is turned but not scaled, so its length stays 2 rather than 6.
    EXPECT_NEAR(p.velocity.length(), 2.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(p.velocity.z), 2.0f, 1e-4f);
    EXPECT_EQ(p.position.z > 0.0f, p.velocity.z > 0.0f);

    Particle untouched = Particle::DEFAULT;
    untouched.age = 42.0f;
    // With a count of zero nothing is written, so the age of 42 set above survives.
    Particle::initialize(&untouched, 0, d, t);
    EXPECT_EQ(untouched.age, 42.0f);
}
} // namespace ZORBEL::test
