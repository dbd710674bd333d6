/*
 * Builds the default definition and particle, keeps the swappable generator behind every random
 * draw, and spawns particles. Particle::initialize draws each particle's start values from the
 * definition's two-ended ranges and picks a velocity direction. It then asks spawnOffset for a
 * point on or in the emitter shape, and maps both position and direction through the given
 * Transform. Every draw, shape sampling included, goes through s_randomSource in a fixed order, so
 * a scripted generator gives repeatable spawns only while that order is kept.
 */
#include "engine/particles/ParticleDefinition.h"

#include "math/Matrix4.h"

#include <cmath>
#include <cstdlib>

namespace ZORBEL
{
namespace
{
constexpr f32 TWO_PI = 6.2831853f;
constexpr f32 PI = 3.14159265f;

// The values DEFAULT starts from. Every range has equal ends, so a particle spawned from it still
// uses its random draws but always gets the same value.
ParticleDefinition makeDefault()
{
    ParticleDefinition d{};
    d.lifeSpan[0] = d.lifeSpan[1] = 10.0f;
    d.emitRate = 10.0f;
    d.emitTime = 0.0f;
    d.initialNumParticles = 0;
    d.maxParticles = 0;
    d.seed = 0;
    d.curvature = 0.2f;
    d.emissive = Vector3(0.0f, 0.0f, 0.0f);
    d.hasColorCurve = false;
    for (Vector4& c : d.colorCurve)
        c = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    d.hasSizeScaleCurve = false;
    for (Vector2& s : d.sizeScaleCurve)
        s = Vector2(1.0f, 1.0f);
    d.hasRotationCurve = false;
    for (f32& r : d.rotationCurve)
        r = 0.0f;
    d.velocityAligned = false;
    d.initialLife[0] = d.initialLife[1] = 0.0f;
    d.initialColor[0] = d.initialColor[1] = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    d.initialSize[0] = d.initialSize[1] = Vector2(1.0f, 1.0f);
    d.initialRotation[0] = d.initialRotation[1] = 0.0f;
    d.initialVelocity[0] = d.initialVelocity[1] = Vector3(0.0f, 1.0f, 0.0f);
    d.initialSpeed[0] = d.initialSpeed[1] = 0.0f;
    d.mass[0] = d.mass[1] = 1.0f;
    d.drag[0] = d.drag[1] = 0.1f;
    d.initialPos[0] = d.initialPos[1] = Vector3(0.0f, 0.0f, 0.0f);
    d.minRadius = 0.0f;
    d.maxRadius = 0.0f;
    d.frameSize[0] = d.frameSize[1] = 0;
    d.numFrames = 0;
    d.frameRate = 0.0f;
    d.initialFrame[0] = d.initialFrame[1] = 0;
    d.frameLoop = false;
    d.worldSpace = true;
    d.collidable = true;
    d.kinematic = true;
    d.emitterType = ParticleDefinition::EMITTER_SPHERE;
    d.particleLocation = ParticleDefinition::LOCATION_VOLUME;
    d.particleEolBehavior = ParticleDefinition::EOL_DIE;
    d.velocityDirection = ParticleDefinition::DIRECTION_RANDOM;
    return d;
}

// Particle::DEFAULT's values. initialize sets each of these fields again for the particles it
// fills.
Particle makeDefaultParticle()
{
    Particle p{};
    p.color = Color4xU8{255, 255, 255, 255};
    p.size = Vector2(1.0f, 1.0f);
    p.inverseMass = 1.0f;
    p.negativeDrag = -0.25f;
    p.ageDirection = 1.0f;
    return p;
}

// setRandomSource never leaves this null; it falls back to std::rand.
Particle::RandomSource s_randomSource = &std::rand;

// A draw between the two ends of a two-element range; equal ends give that value whatever the
// draw.
f32 lerpOf(const f32* range)
{
    return Particle::lerp(range[0], range[1]);
}

// The spawn offset of one particle by the emitter shape; d is set when the direction comes from
// the shape (direction 1).
Vector3 spawnOffset(const ParticleDefinition& def, bool outward, Vector3& d)
{
    // P0 and P1 are the box corners, the line's ends, the cylinder's bounds, or the sphere's
    // diameter ends when maxRadius is not positive; the point is in the emitter's space.
    const Vector3& p0 = def.initialPos[0];
    const Vector3& p1 = def.initialPos[1];
    Vector3 p(0.0f, 0.0f, 0.0f);
    switch (def.emitterType)
    {
    case ParticleDefinition::EMITTER_BOX:
    {
        // Drawn for every box location so the draw count does not depend on it; only the surface
        // uses it, to pick a face.
        const u32 n = u32(Particle::randomRaw());
        if (def.particleLocation == ParticleDefinition::LOCATION_SURFACE)
        {
            // Five faces: the three at P0 and those at P1 across x and y; the face at P1.z is
            // never chosen, as stories' effects were tuned with.
            const u32 k = n % 5;
            // k = 4 gives axis 1 at 1, the face at P1.y; k = 2 gives axis 2 at 0, the face at
            // P0.z.
            const u32 a = k % 3;
            p[a] = k < 3 ? 0.0f : 1.0f;
            p[(a + 1) % 3] = Particle::random();
            p[(a + 2) % 3] = Particle::random();
            // Unit-cube coordinates scaled onto the box between P0 and P1.
            for (u32 c = 0; c < 3; ++c)
                p[c] = p0[c] + (p1[c] - p0[c]) * p[c];
        }
        else if (def.particleLocation == ParticleDefinition::LOCATION_VOLUME)
        {
            for (u32 c = 0; c < 3; ++c)
                p[c] = Particle::lerp(p0[c], p1[c]);
        }
        // The direction runs from the emitter origin through the point; a point at the origin
        // gives a zero direction.
        if (outward)
            d = safeNormalized(p);
        break;
    }
    case ParticleDefinition::EMITTER_SPHERE:
    case ParticleDefinition::EMITTER_HEMISPHERE:
    {
        Vector3 s = Particle::randomPointOnUnitSphere();
        if (def.emitterType == ParticleDefinition::EMITTER_HEMISPHERE)
            s.y = std::fabs(s.y);
        Vector3 c(0.0f, 0.0f, 0.0f);
        // With no positive maxRadius the sphere spans P0 to P1: P0 (0,0,0), P1 (2,0,0) gives
        // centre (1,0,0), radius 1; a positive maxRadius centres it on the emitter origin.
        f32 r = def.maxRadius;
        if (def.maxRadius <= 0.0f)
        {
            c = (p0 + p1) * 0.5f;
            r = (p1 - p0).length() * 0.5f;
        }
        // With maxRadius 2 and minRadius 1 the fraction lies in [0.5, 1], so r falls between about
        // 1.41 and 2; surface points keep the full radius.
        if (def.particleLocation != ParticleDefinition::LOCATION_SURFACE)
        {
            // The root of the drawn fraction spreads particles evenly through the shell.
            if (def.maxRadius > 0.0f)
                r = def.maxRadius * std::sqrt(Particle::lerp(def.minRadius / def.maxRadius, 1.0f));
            else
                r = r * std::sqrt(Particle::random());
        }
        p = c + s * r;
        // The unit direction from the sphere's centre through the point.
        if (outward)
            d = s;
        break;
    }
    case ParticleDefinition::EMITTER_LINE:
    {
        const f32 t = Particle::random();
        (void)Particle::randomRaw(); // drawn and unused: the draw order is part of the behaviour
        p = p0 + (p1 - p0) * t;
        if (outward)
        {
            // Perpendicular to the line by a cross product with a random sphere point; a zero
            // cross product gives a zero direction.
            const Vector3 s = Particle::randomPointOnUnitSphere();
            d = safeNormalized(cross(safeNormalized(p1 - p0), safeNormalized(s - p0)));
        }
        break;
    }
    case ParticleDefinition::EMITTER_CYLINDER:
    {
        // The cylinder's axis is parallel to y through the xz midpoint of P0 and P1.
        const f32 cx = (p0.x + p1.x) * 0.5f;
        const f32 cz = (p0.z + p1.z) * 0.5f;
        const f32 dx = p1.x - p0.x;
        const f32 dz = p1.z - p0.z;
        // P0 (0,0,0), P1 (2,4,0) with no maxRadius: r = 1, axis at x 1, z 0, height from y 0 to 4.
        const f32 r = def.maxRadius > 0.0f ? def.maxRadius : std::sqrt(dx * dx + dz * dz) * 0.5f;
        f32 x = 0.0f;
        f32 y = 0.0f;
        f32 z = 0.0f;
        if (def.particleLocation == ParticleDefinition::LOCATION_SURFACE)
        {
            const f32 h = std::fabs(p1.y - p0.y);
            const f32 cap = PI * r * r;
            // One cap's share of the whole surface, so caps are chosen in proportion to area: r 1,
            // h 4 gives π/(2π + 8π) = 0.1, a cap with chance 0.2.
            const f32 capShare = cap / (2.0f * cap + 2.0f * PI * r * h);
            if (Particle::random() < 2.0f * capShare)
            {
                const Vector3 disk = Particle::randomPointOnUnitDiskXZ();
                x = disk.x;
                z = disk.z;
                // A draw of 0.5 or more picks the cap at P1.y, below it the one at P0.y.
                y = 2.0f * Particle::random() - 1.0f >= 0.0f ? p1.y : p0.y;
            }
            else
            {
                // A point on the unit circle, so side points sit at exactly r from the axis.
                const f32 angle = Particle::random() * TWO_PI;
                y = Particle::lerp(p0.y, p1.y);
                x = std::cos(angle);
                z = std::sin(angle);
            }
        }
        else
        {
            // Any location other than the surface fills the volume, as the sphere does.
            const Vector3 disk = Particle::randomPointOnUnitDiskXZ();
            x = disk.x;
            z = disk.z;
            y = Particle::lerp(p0.y, p1.y);
        }
        p = Vector3(cx + r * x, y, cz + r * z);
        if (outward)
            d = safeNormalized(p);
        break;
    }
    // An unknown emitter type spawns at the emitter origin and leaves d as the caller set it.
    default:
        break;
    }
    return p;
}
} // namespace

const ParticleDefinition ParticleDefinition::DEFAULT = makeDefault();
const Particle Particle::DEFAULT = makeDefaultParticle();

Vector3 safeNormalized(const Vector3& v)
{
    const f32 len = v.length();
    // The negated comparison also catches a NaN length.
    if (!(len > 0.0f) || !std::isfinite(len))
        return Vector3(0.0f, 0.0f, 0.0f);
    return v / len;
}

void Color4xU8::setLerp(f32 t, const f32* from, const f32* to)
{
    u8* out[4] = {&r, &g, &b, &a};
    for (u32 i = 0; i < 4; ++i)
    {
        const f32 v = (from[i] + (to[i] - from[i]) * t) * 255.0f;
        // The byte a conversion in range would give; out-of-range colours saturate instead of
        // being undefined.
        *out[i] = v >= 255.0f ? u8(255) : (v > 0.0f ? u8(v) : u8(0));
    }
}

// Null restores std::rand. Returning the previous generator lets a test put it back.
Particle::RandomSource Particle::setRandomSource(RandomSource source)
{
    const RandomSource before = s_randomSource;
    s_randomSource = source ? source : &std::rand;
    return before;
}

int Particle::randomRaw()
{
    return s_randomSource();
}

// Rejection sampling in the cube [-1,1]³, then projected onto the sphere. About 52% of tries are
// kept, three draws each, so the number of draws per call varies.
Vector3 Particle::randomPointOnUnitSphere()
{
    for (;;)
    {
        const f32 x = 2.0f * random() - 1.0f;
        const f32 y = 2.0f * random() - 1.0f;
        const f32 z = 2.0f * random() - 1.0f;
        const f32 l2 = x * x + y * y + z * z;
        // The exact centre has no direction: drawn again like a point outside the ball.
        if (l2 <= 1.0f && l2 > 0.0f)
            return Vector3(x, y, z) / std::sqrt(l2);
    }
}

// Same rejection scheme in the square, about 78% kept, two draws a try; the point is inside the
// disk, not on its rim.
Vector3 Particle::randomPointOnUnitDiskXZ()
{
    for (;;)
    {
        const f32 x = 2.0f * random() - 1.0f;
        const f32 z = 2.0f * random() - 1.0f;
        if (x * x + z * z <= 1.0f)
            return Vector3(x, 0.0f, z);
    }
}

// Per particle the draws go: life, rotation, colour, size, life span, frame, mass, drag, phase,
// speed, direction, shape. Reordering them changes every spawn under a scripted generator.
void Particle::initialize(Particle* first, u32 count, const ParticleDefinition& def, const Transform& t)
{
    if (!first || count == 0)
        return;
    // The matrix is built once for the whole batch.
    const Matrix4 m = t.getMatrix();
    for (u32 i = 0; i < count; ++i)
    {
        Particle& p = first[i];
        p.age = lerpOf(def.initialLife);
        p.rotation = lerpOf(def.initialRotation);
        // One draw for all four channels, so the colour lies on the straight line between the two
        // start colours.
        p.color.setLerp(random(), &def.initialColor[0].x, &def.initialColor[1].x);
        // One draw for both axes keeps the size on the line between the two start sizes.
        const f32 us = random();
        p.size = Vector2(def.initialSize[0].x + (def.initialSize[1].x - def.initialSize[0].x) * us,
                         def.initialSize[0].y + (def.initialSize[1].y - def.initialSize[0].y) * us);
        p.lifeSpan = lerpOf(def.lifeSpan);
        // A float between the two start frames, not rounded to a whole frame.
        p.frame = lerp(f32(u32(def.initialFrame[0])), f32(u32(def.initialFrame[1])));
        p.inverseMass = 1.0f / lerpOf(def.mass);
        p.negativeDrag = -lerpOf(def.drag);
        p.phase = random();
        const f32 speed = lerpOf(def.initialSpeed);

        // Outward directions come from spawnOffset. Any other direction value leaves d zero, so
        // the particle starts without velocity.
        Vector3 d(0.0f, 0.0f, 0.0f);
        if (def.velocityDirection == ParticleDefinition::DIRECTION_RANGE)
        {
            Vector3 v;
            v.x = lerp(def.initialVelocity[0].x, def.initialVelocity[1].x);
            v.y = lerp(def.initialVelocity[0].y, def.initialVelocity[1].y);
            v.z = lerp(def.initialVelocity[0].z, def.initialVelocity[1].z);
            d = safeNormalized(v);
        }
        else if (def.velocityDirection == ParticleDefinition::DIRECTION_RANDOM)
        {
            d = randomPointOnUnitSphere();
        }
        const Vector3 offset =
            spawnOffset(def, def.velocityDirection == ParticleDefinition::DIRECTION_OUTWARD, d);

        // The position goes through the whole matrix; the velocity only through the rotation.
        p.position = m.applyTransform(offset);
        p.velocity = t.rotation.rotate(d) * speed;
        // PlaneCollider::collideBehind kills a particle whose previous position is behind the
        // plane, so one spawned there dies on its first collision test.
        p.previousPosition = p.position;
        p.ageDirection = 1.0f;
    }
}
} // namespace ZORBEL
