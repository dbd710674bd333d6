// The emitter node on a system built by the test: emission timing, ends of life, the fields, the
// plane collider, sprite frames, the guards against values that are not finite, and the sort
// depth.
#include "ParticleTestSupport.h"

#include "core/GlobalTime.h"
#include "core/Locator.h"
#include "core/Time.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleFields.h"
#include "engine/scene/SGParticleEmitter.h"
#include "graphics/EnableManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace ZORBEL::test
{
namespace
{
struct NodeRelease
{
    void operator()(SGParticleEmitter* node) const { node->release(); }
};
using EmitterPtr = std::unique_ptr<SGParticleEmitter, NodeRelease>;

// An emitter on a loaded system and a global clock with a fixed step.
class ParticleEmitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Locator::initialize());
        m_clock = Locator::m_cachedGlobalTime->getTime(0);
        m_clock->setFixedStep(50000);
        m_clock->start();
        m_emitter.reset(new SGParticleEmitter());
        m_emitter->addRef();
        m_emitter->setParticleSystem(makeLoadedSystem(m_system));
        std::srand(1);
    }
    void TearDown() override
    {
        m_emitter.reset();
        Locator::terminate();
    }

    ParticleDefinition& def() { return m_system->definition; }
    void frame()
    {
        m_clock->tick();
        m_emitter->update(0);
    }
    u32 live() const { return m_emitter->getParticles().count(); }
    Particle& particle(u32 i) { return m_emitter->getParticles()[i]; }

    Time* m_clock = nullptr;
    ParticleSystemResource* m_system = nullptr; // owned by the emitter's handle
    EmitterPtr m_emitter;
};

Particle still(const Vector3& at)
{
    Particle p = Particle::DEFAULT;
    p.position = p.previousPosition = at;
    p.lifeSpan = 100.0f;
    p.negativeDrag = 0.0f;
    return p;
}
} // namespace

TEST_F(ParticleEmitterTest, RateTenAtFiftyMillisecondsEmitsEverySecondFrame)
{
    std::vector<u32> counts;
    for (u32 i = 0; i < 6; ++i)
    {
        frame();
        counts.push_back(live());
    }
    EXPECT_EQ(counts, (std::vector<u32>{0, 1, 1, 2, 2, 3}));
    EXPECT_EQ(m_emitter->getNumEmitted(), 3u);
    EXPECT_NEAR(m_emitter->getAge(), 0.3f, 1e-5f);
}

TEST_F(ParticleEmitterTest, EmitTimeStopsEmissionAndTheParticlesRunOn)
{
    def().emitRate = 100.0f;
    def().emitTime = 0.2f;
    for (u32 i = 0; i < 3; ++i)
        frame();
    const u32 emitted = live();
    EXPECT_GE(emitted, 14u);
    for (u32 i = 0; i < 5; ++i)
        frame();
    EXPECT_LE(live(), 20u);
    EXPECT_EQ(m_emitter->getNumEmitted(), live());
    EXPECT_NEAR(particle(0).age, 0.4f - 0.05f, 0.06f);
}

TEST_F(ParticleEmitterTest, TheStartBurstComesOnceAndAgainAfterReset)
{
    def().emitRate = 0.0f;
    def().initialNumParticles = 20;
    frame();
    EXPECT_EQ(live(), 20u);
    // A stopped clock keeps the age at 0: the burst must not repeat every frame.
    m_clock->setFixedStep(0);
    m_clock->pause();
    frame();
    frame();
    EXPECT_EQ(live(), 20u);
    m_emitter->reset();
    EXPECT_EQ(m_emitter->getAge(), 0.0f);
    frame();
    EXPECT_EQ(live(), 40u);
}

// The live count stays within the system's buffer: maxParticles, or the buffer's largest capacity
// without it. A file's start burst cannot size the array beyond that.
TEST_F(ParticleEmitterTest, TheRateAndTheBurstStayWithinMaxParticlesAndTheBuffer)
{
    def().emitRate = 1000.0f;
    def().maxParticles = 30;
    for (u32 i = 0; i < 4; ++i)
        frame();
    EXPECT_EQ(live(), 30u);

    // A burst after a reset fills only the room left.
    m_emitter->reset();
    def().initialNumParticles = 50;
    frame();
    EXPECT_EQ(live(), 30u);

    struct Case
    {
        u32 maxParticles;
        u32 burst;
        u32 live;
    };
    const Case cases[] = {
        {30, 50, 30},
        {300, 2000000, 300},
        {0, 20000, ParticleBuffer::MAX_CAPACITY},
        {50000, 20000, ParticleBuffer::MAX_CAPACITY},
        {300, 200, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.burst);
        EmitterPtr emitter(new SGParticleEmitter());
        emitter->addRef();
        ParticleSystemResource* system = nullptr;
        emitter->setParticleSystem(makeLoadedSystem(system));
        system->definition.emitRate = 0.0f;
        system->definition.maxParticles = c.maxParticles;
        system->definition.initialNumParticles = c.burst;
        m_clock->tick();
        emitter->update(0);
        EXPECT_EQ(emitter->getParticles().count(), c.live);
        EXPECT_LE(emitter->getParticles().capacity(), std::max<u32>(c.live, 1024u));
    }

    // An infinite rate emits up to the cap without an undefined conversion.
    def().initialNumParticles = 0;
    def().maxParticles = 100;
    m_emitter->setEmitRate(INFINITY);
    frame();
    EXPECT_EQ(live(), 100u);
    EXPECT_EQ(m_emitter->getEmitRate(), INFINITY);
}

TEST_F(ParticleEmitterTest, EndsOfLife)
{
    struct Case
    {
        i32 behaviour;
        f32 expectedAge; // after 3 steps of 0.5 with a life span of 1
        f32 expectedDirection;
        bool alive;
    };
    const Case cases[] = {
        {ParticleDefinition::EOL_DIE, 0.0f, 1.0f, false},
        {ParticleDefinition::EOL_LIVE_ON, 1.5f, 1.0f, true},
        {ParticleDefinition::EOL_RESTART, 0.0f, 1.0f, true},
        {ParticleDefinition::EOL_PING_PONG, 1.0f, -1.0f, true},
        {9, 1.5f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        def().particleEolBehavior = c.behaviour;
        m_emitter->getParticles().clear();
        Particle p = still(Vector3(0.0f, 1.0f, 0.0f));
        p.lifeSpan = 1.0f;
        m_emitter->getParticles().pushBack(p);
        for (u32 i = 0; i < 3; ++i)
            m_emitter->integrateParticles(0.5f);
        ASSERT_EQ(live(), c.alive ? 1u : 0u) << c.behaviour;
        if (!c.alive)
            continue;
        EXPECT_FLOAT_EQ(particle(0).age, c.expectedAge) << c.behaviour;
        EXPECT_EQ(particle(0).ageDirection, c.expectedDirection) << c.behaviour;
    }
    // Ping-pong runs back to 0 and turns forward again.
    def().particleEolBehavior = ParticleDefinition::EOL_PING_PONG;
    particle(0).age = 0.0f;
    particle(0).ageDirection = 1.0f;
    for (u32 i = 0; i < 6; ++i)
        m_emitter->integrateParticles(0.5f);
    EXPECT_EQ(particle(0).age, 0.0f);
    EXPECT_EQ(particle(0).ageDirection, 1.0f);
}

TEST_F(ParticleEmitterTest, ForceAndBobberFieldsPushTheParticles)
{
    auto* force = new ForceField();
    force->force = Vector3(0.0f, -2.0f, 0.0f);
    m_system->addField(force);
    m_emitter->getParticles().pushBack(still(Vector3(0.0f, 10.0f, 0.0f)));
    m_emitter->integrateParticles(1.0f);
    // x = x0 + dt (v + dv / 2) with dv = dt * F / m.
    EXPECT_FLOAT_EQ(particle(0).position.y, 9.0f);
    EXPECT_FLOAT_EQ(particle(0).velocity.y, -2.0f);
    EXPECT_FLOAT_EQ(particle(0).previousPosition.y, 10.0f);

    // A world-space force acts in the emitter's space: a half turn about z flips it.
    force->worldSpace = true;
    m_emitter->setLocalRotation(Quaternion(0.0f, 0.0f, 1.0f, 0.0f));
    m_emitter->forceWorldUpdate(false);
    m_emitter->integrateParticles(1.0f);
    EXPECT_NEAR(particle(0).velocity.y, 0.0f, 1e-5f);

    BobberField bobber;
    bobber.frequency = Vector3(1.0f, 2.0f, 0.0f);
    bobber.amplitude = Vector3(3.0f, 4.0f, 5.0f);
    Particle p = still(Vector3(0.0f, 0.0f, 0.0f));
    p.age = 0.5f;
    p.phase = 0.25f;
    const f32 w = 0.5f + 0.25f * 6.2831853f;
    const Vector3 f = bobber.getForce(p, 0.1f);
    EXPECT_NEAR(f.x, std::cos(w) * 3.0f, 1e-5f);
    EXPECT_NEAR(f.y, std::cos(2.0f * w) * 4.0f, 1e-5f);
    EXPECT_NEAR(f.z, 5.0f, 1e-5f);
}

TEST_F(ParticleEmitterTest, TurbulenceFieldsStayFinite)
{
    TurbulenceField3D turbulence;
    turbulence.fadeDistance = 0.0f; // at the ground: no span to fade over, full strength
    Particle p = still(Vector3(0.3f, 0.7f, 0.1f));
    p.age = 0.4f;
    const Vector3 f = turbulence.getForce(p, 0.5f);
    EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
    EXPECT_GT(f.length(), 0.0f);
    // On the ground with a fade distance above it the force fades out.
    turbulence.fadeDistance = 1.0f;
    p.position.y = 0.0f;
    EXPECT_EQ(turbulence.getForce(p, 0.5f), Vector3(0.0f, 0.0f, 0.0f));

    TurbulenceField2D sphere;
    Particle q = still(Vector3(1.0f, 2.0f, 2.0f));
    q.velocity = Vector3(5.0f, 0.0f, 0.0f);
    EXPECT_EQ(sphere.getForce(q, 0.5f), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(q.position.length(), 3.0f, 1e-4f);
    EXPECT_EQ(q.velocity, Vector3(0.0f, 0.0f, 0.0f));
    Particle origin = still(Vector3(0.0f, 0.0f, 0.0f));
    origin.velocity = Vector3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(sphere.getForce(origin, 0.5f), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(origin.position, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(origin.velocity, Vector3(0.0f, 0.0f, 0.0f));
}

TEST_F(ParticleEmitterTest, PlaneColliderKillsOrBounces)
{
    {
        ScriptedRandom random({ScriptedRandom::raw(0.5f)});
        m_system->addCollider(
            new PlaneCollider(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 2.0f, 0.0f), 0.0f, 1.0f));
    }
    EXPECT_NEAR(static_cast<PlaneCollider*>(m_system->getColliders()[0])->getBounciness(), 0.5f, 1e-6f);

    // Started behind: removed at the next update.
    m_emitter->getParticles().pushBack(still(Vector3(0.0f, -1.0f, 0.0f)));
    // Crossing downwards: back on the plane, reflected and halved.
    Particle falling = still(Vector3(0.0f, 0.5f, 0.0f));
    falling.velocity = Vector3(1.0f, -1.0f, 0.0f);
    m_emitter->getParticles().pushBack(falling);
    m_emitter->integrateParticles(1.0f);
    ASSERT_EQ(live(), 1u);
    EXPECT_NEAR(particle(0).position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(particle(0).position.x, 0.5f, 1e-5f);
    EXPECT_NEAR(particle(0).velocity.x, 0.5f, 1e-5f);
    EXPECT_NEAR(particle(0).velocity.y, 0.5f, 1e-5f);

    // No velocity, or one along the plane, at a crossing: back where the step began, finite.
    const PlaneCollider& plane = *static_cast<PlaneCollider*>(m_system->getColliders()[0]);
    for (const Vector3& v : {Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 0.0f)})
    {
        Particle p = still(Vector3(0.0f, -0.1f, 0.0f));
        p.previousPosition = Vector3(0.0f, 0.1f, 0.0f);
        p.velocity = v;
        plane.collideParticle(&p, 0.1f);
        EXPECT_EQ(p.position, Vector3(0.0f, 0.1f, 0.0f));
        EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.y));
        EXPECT_FALSE(p.isDead());
    }
}

TEST_F(ParticleEmitterTest, ParticlesThatTheArithmeticBreaksAreRemoved)
{
    def().mass[0] = def().mass[1] = 0.0f;
    def().emitRate = 0.0f;
    def().initialNumParticles = 5;
    def().initialSpeed[0] = def().initialSpeed[1] = 1.0f;
    frame();
    frame();
    EXPECT_EQ(live(), 0u);
    EXPECT_TRUE(m_emitter->getLocalBounds().isEmpty());

    // A life span of 0 dies at once under behaviour 0 and never reads as NaN.
    def().mass[0] = def().mass[1] = 1.0f;
    def().lifeSpan[0] = def().lifeSpan[1] = 0.0f;
    def().particleEolBehavior = ParticleDefinition::EOL_LIVE_ON;
    m_emitter->reset();
    frame();
    EXPECT_EQ(live(), 5u);
    EXPECT_FALSE(std::isnan(particle(0).age));
}

TEST_F(ParticleEmitterTest, SpriteFramesWrapInOneStep)
{
    def().numFrames = 4;
    def().frameRate = 10.0f;
    struct Case
    {
        bool loop;
        u32 frames;
        f32 rate;
        f32 dt;
        f32 expected;
    };
    const Case cases[] = {
        {false, 4, 10.0f, 1.0f, 3.0f},   // stops at the last frame
        {true, 4, 10.0f, 0.25f, 2.5f},   // 2.5 stays
        {true, 4, 10.0f, 0.5f, 1.0f},    // 5 wraps once to 1
        {true, 4, 10.0f, 0.4f, 4.0f},    // exactly F stays F (the loop subtracts only above it)
        {true, 4, 1e30f, 1.0f, -1.0f},   // a huge step still ends in [0, F]
        {true, 0, 10.0f, 0.5f, 0.0f},    // nothing to wrap over: frame 0
        {true, 4, INFINITY, 1.0f, 0.0f}, // an infinite frame has no place: 0
    };
    for (const Case& c : cases)
    {
        def().frameLoop = c.loop;
        def().numFrames = c.frames;
        def().frameRate = c.rate;
        m_emitter->getParticles().clear();
        m_emitter->getParticles().pushBack(still(Vector3(0.0f, 1.0f, 0.0f)));
        m_emitter->integrateParticles(c.dt);
        const f32 frame = particle(0).frame;
        if (c.expected < 0.0f)
        {
            EXPECT_GE(frame, 0.0f);
            EXPECT_LE(frame, f32(c.frames));
        }
        else
        {
            EXPECT_NEAR(frame, c.expected, 1e-4f) << c.rate << " " << c.dt;
        }
    }
}

TEST_F(ParticleEmitterTest, BoundsFollowTheLiveParticles)
{
    m_emitter->getParticles().pushBack(still(Vector3(1.0f, 2.0f, 3.0f)));
    m_emitter->getParticles().pushBack(still(Vector3(-1.0f, 0.0f, 1.0f)));
    m_emitter->integrateParticles(0.0f);
    EXPECT_EQ(m_emitter->getLocalBounds().min, Vector3(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(m_emitter->getLocalBounds().max, Vector3(1.0f, 2.0f, 3.0f));
}

TEST_F(ParticleEmitterTest, DisabledParticlesNeitherEmitNorMove)
{
    EnableManager* switches = Locator::getGeneric<EnableManager>();
    ASSERT_NE(switches, nullptr);
    def().initialNumParticles = 3;
    frame();
    ASSERT_EQ(live(), 3u);
    const Vector3 before = particle(0).position;
    const f32 age = particle(0).age;
    switches->setEnabled(EnableManager::SWITCH_PARTICLES, false);
    m_emitter->setLocalPosition(Vector3(5.0f, 0.0f, 0.0f));
    for (u32 i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(live(), 3u);
    EXPECT_EQ(particle(0).position, before);
    EXPECT_EQ(particle(0).age, age);
    // The node's own transform update is skipped too.
    EXPECT_EQ(m_emitter->getWorldTransform().position, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(m_emitter->emitParticles(1, def()));
    switches->setEnabled(EnableManager::SWITCH_PARTICLES, true);
    frame();
    EXPECT_EQ(m_emitter->getWorldTransform().position, Vector3(5.0f, 0.0f, 0.0f));
}

TEST(ParticleSortDepthTest, DepthRunsAlongTheViewDirection)
{
    struct Case
    {
        f32 z;
        f32 radius;
        f32 far;
        f32 expected;
    };
    const Case cases[] = {
        {-60.0f, 10.0f, 100.0f, 0.5f}, // in front: the near side over far
        {-5.0f, 10.0f, 100.0f, 0.0f},  // the camera is inside the bounds
        {20.0f, 1.0f, 100.0f, 0.0f},   // behind the camera
        {-500.0f, 1.0f, 100.0f, 1.0f}, // past far
        {-50.0f, 1.0f, 0.0f, 0.0f},    // no far distance
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SGParticleEmitter::sortDepth(c.z, c.radius, c.far), c.expected) << c.z;
}
} // namespace ZORBEL::test
