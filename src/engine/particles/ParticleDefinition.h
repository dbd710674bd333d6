#pragma once

#include "core/Types.h"
#include "math/Transform.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <cstddef>

namespace ZORBEL
{
// How one particle system emits: counts and timing, each particle's life, the ranges a new
// particle draws its start values from, the emitter shape, and the curves over a life that the
// particle shader applies. The field names are the keys of a particle file's definition table;
// angles are held in radians.
struct ParticleDefinition
{
    enum EEmitterType : i32
    {
        EMITTER_BOX = 0,
        EMITTER_SPHERE = 1,
        EMITTER_HEMISPHERE = 2,
        EMITTER_LINE = 3,
        EMITTER_CYLINDER = 4,
    };
    enum ELocation : i32
    {
        LOCATION_VOLUME = 0,
        LOCATION_SURFACE = 1,
    };
    enum EEndOfLife : i32
    {
        EOL_DIE = 0,
        EOL_LIVE_ON = 1,
        EOL_RESTART = 2,
        EOL_PING_PONG = 3,
    };
    enum EVelocityDirection : i32
    {
        DIRECTION_RANDOM = 0,
        DIRECTION_OUTWARD = 1,
        DIRECTION_RANGE = 2,
    };

    f32 lifeSpan[2];
    f32 emitRate;
    f32 emitTime;
    u32 initialNumParticles;
    u32 maxParticles;
    u32 seed;
    f32 curvature;
    Vector3 emissive;
    bool hasColorCurve;
    Vector4 colorCurve[4];
    bool hasSizeScaleCurve;
    Vector2 sizeScaleCurve[4];
    bool hasRotationCurve;
    f32 rotationCurve[4];
    bool velocityAligned;
    f32 initialLife[2];
    Vector4 initialColor[2];
    Vector2 initialSize[2];
    f32 initialRotation[2];
    Vector3 initialVelocity[2];
    f32 initialSpeed[2];
    f32 mass[2];
    f32 drag[2];
    Vector3 initialPos[2];
    f32 minRadius;
    f32 maxRadius;
    i32 frameSize[2];
    u32 numFrames;
    f32 frameRate;
    i32 initialFrame[2];
    bool frameLoop;
    bool worldSpace;
    bool collidable;
    bool kinematic;
    i32 emitterType;
    i32 particleLocation;
    i32 particleEolBehavior;
    i32 velocityDirection;

    static const ParticleDefinition DEFAULT;
};

// Four colour bytes, r, g, b, a, as the vertex attribute carries them.
struct Color4xU8
{
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    u8 a = 0;

    // Each channel (a + (b - a) * t) * 255, truncated toward zero.
    void setLerp(f32 t, const f32* from, const f32* to);
};
static_assert(sizeof(Color4xU8) == 4);

// One live particle: 20 four-byte values, in the emitter's space.
struct Particle
{
    // The age that marks a dead particle.
    static constexpr f32 DEAD_AGE = 3.4028235e38f;
    // One over 2^31: rand() into [0, 1].
    static constexpr f32 RANDOM_SCALE = 4.656613e-10f;

    Vector3 position;
    f32 age;
    Vector3 velocity;
    f32 rotation;
    Vector3 previousPosition;
    Color4xU8 color;
    Vector2 size;
    f32 lifeSpan;
    f32 frame;
    f32 inverseMass;
    f32 negativeDrag;
    f32 phase;
    f32 ageDirection;

    static const Particle DEFAULT;

    bool isDead() const { return age == DEAD_AGE; }

    // Fills count particles from first, spawned through t (matrix for the position, rotation for
    // the velocity). The random draws happen in a fixed order, one generator for everything.
    static void initialize(Particle* first, u32 count, const ParticleDefinition& def, const Transform& t);

    // The generator every draw comes from: rand() unless a test scripts it. Returns the one in
    // force before.
    using RandomSource = int (*)();
    static RandomSource setRandomSource(RandomSource source);
    // A raw draw, and the draw scaled to [0, 1].
    static int randomRaw();
    static f32 random() { return f32(randomRaw()) * RANDOM_SCALE; }
    static f32 lerp(f32 a, f32 b) { return a + (b - a) * random(); }

    static Vector3 randomPointOnUnitSphere();
    static Vector3 randomPointOnUnitDiskXZ();
};
static_assert(sizeof(Particle) == 80);
static_assert(offsetof(Particle, age) == 12 && offsetof(Particle, color) == 44 &&
              offsetof(Particle, ageDirection) == 76);

// The unit vector along v; zero when v has no direction (zero length or not finite), so that no
// NaN reaches a particle.
Vector3 safeNormalized(const Vector3& v);
} // namespace ZORBEL
