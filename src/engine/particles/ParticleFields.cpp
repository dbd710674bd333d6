#include "engine/particles/ParticleFields.h"

#include "engine/particles/ParticleDefinition.h"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace ZORBEL
{
namespace
{
constexpr f32 TWO_PI = 6.2831853f;

// f clamped to [0, 1], NaN to 1. Without branches where the instructions exist: the compiler
// branches on the comparisons, and those mispredict wherever particles straddle the fade
// distance. The minimum's operand order sends NaN to 1 and the maximum's keeps -0, as the
// comparisons do.
inline f32 clampFade(f32 f)
{
#if defined(__SSE__)
    const __m128 below = _mm_min_ss(_mm_set_ss(f), _mm_set_ss(1.0f));
    return _mm_cvtss_f32(_mm_max_ss(_mm_setzero_ps(), below));
#else
    f = f < 1.0f ? f : 1.0f;
    return 0.0f > f ? 0.0f : f;
#endif
}

// addForces through one field's own getForce, called directly (no virtual call per particle).
template <typename FIELD>
void addForcesOf(const FIELD& field, Particle* first, u32 count, f32 dt, Vector3* forces)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!first[i].isDead())
            forces[i] += field.FIELD::getForce(first[i], dt);
    }
}
} // namespace

void ParticleField::addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!first[i].isDead())
            forces[i] += getForce(first[i], dt);
    }
}

void ForceField::update(const Matrix4& emitterMatrix)
{
    if (worldSpace)
        emitterMatrix.getInverse(m_inverse);
}

Vector3 ForceField::getForce(Particle& /*p*/, f32 /*dt*/) const
{
    return worldSpace ? m_inverse.applyRotation(force) : force;
}

void ForceField::addForces(Particle* /*first*/, u32 count, f32 /*dt*/, Vector3* forces) const
{
    // The same force for every particle. Dead ones take it too: their force is never used.
    const Vector3 f = worldSpace ? m_inverse.applyRotation(force) : force;
    for (u32 i = 0; i < count; ++i)
        forces[i] += f;
}

inline f32 TurbulenceField3D::strength(const Particle& p, f32 dt) const
{
    const f32 span = fadeDistance - groundHeight;
    // A fade distance at the ground leaves nothing to fade over: full strength.
    f32 fade = 1.0f;
    if (span != 0.0f)
    {
        fade = std::fabs(p.position.y - groundHeight) / span;
        fade = clampFade(fade);
    }
    return force * fade * dt;
}

Vector3 TurbulenceField3D::getForce(Particle& p, f32 dt) const
{
    const f32 x = p.position.x * scale;
    const f32 y = p.position.y * scale;
    const f32 z = p.position.z * scale;
    const f32 t = p.age * frequency;
    const f32 k = strength(p, dt);
    const f32 xs[3] = {x, y, z};
    const f32 ys[3] = {t + y, t + z, t + x};
    const f32 zs[3] = {z, x, y};
    f32 n[3];
    m_noise.noise3(xs, ys, zs, n);
    return Vector3(n[0] * k, n[1] * k, n[2] * k);
}

void TurbulenceField3D::addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const
{
    // The noise of a whole chunk in one call, its three points per live particle laid out as
    // getForce passes them; then each particle's force from its three values.
    constexpr u32 CHUNK = 64;
    f32 xs[3 * CHUNK];
    f32 ys[3 * CHUNK];
    f32 zs[3 * CHUNK];
    f32 values[3 * CHUNK];
    u32 live[CHUNK];
    const f32 s = scale;
    const f32 rate = frequency;
    for (u32 begin = 0; begin < count; begin += CHUNK)
    {
        const u32 end = count - begin > CHUNK ? begin + CHUNK : count;
        u32 n = 0;
        for (u32 i = begin; i < end; ++i)
        {
            const Particle& p = first[i];
            if (p.isDead())
                continue;
            const f32 x = p.position.x * s;
            const f32 y = p.position.y * s;
            const f32 z = p.position.z * s;
            const f32 t = p.age * rate;
            f32* px = xs + 3 * n;
            f32* py = ys + 3 * n;
            f32* pz = zs + 3 * n;
            px[0] = x;
            py[0] = t + y;
            pz[0] = z;
            px[1] = y;
            py[1] = t + z;
            pz[1] = x;
            px[2] = z;
            py[2] = t + x;
            pz[2] = y;
            live[n++] = i;
        }
        m_noise.noiseMany(xs, ys, zs, values, 3 * n);
        for (u32 j = 0; j < n; ++j)
        {
            const u32 i = live[j];
            const f32 k = strength(first[i], dt);
            const f32* v = values + 3 * j;
            forces[i] += Vector3(v[0] * k, v[1] * k, v[2] * k);
        }
    }
}

Vector3 TurbulenceField2D::getForce(Particle& p, f32 dt) const
{
    p.velocity = Vector3(0.0f, 0.0f, 0.0f);
    const f32 r = p.position.length();
    // A particle at the origin has no angles to turn: it stays there.
    if (!(r > 0.0f) || !std::isfinite(r))
        return Vector3(0.0f, 0.0f, 0.0f);
    const f32 t = p.age * frequency;
    const f32 k = strength(p, dt);
    const f32 s = scale;
    f32 cosTheta = p.position.z / r;
    cosTheta = cosTheta < -1.0f ? -1.0f : (cosTheta > 1.0f ? 1.0f : cosTheta);
    const f32 theta = std::acos(cosTheta);
    const f32 phi = std::atan2(p.position.y, p.position.x);
    const f32 theta2 = theta + k * m_noise.noise(s * theta, t + s * phi, s * r);
    const f32 phi2 = phi + k * m_noise.noise(s * phi, t + s * r, s * theta);
    const f32 sinTheta = std::sin(theta2);
    p.position = Vector3(r * sinTheta * std::cos(phi2), r * sinTheta * std::sin(phi2), r * std::cos(theta2));
    return Vector3(0.0f, 0.0f, 0.0f);
}

void TurbulenceField2D::addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const
{
    addForcesOf(*this, first, count, dt, forces);
}

Vector3 BobberField::getForce(Particle& p, f32 /*dt*/) const
{
    const f32 w = p.age + p.phase * TWO_PI;
    return Vector3(std::cos(frequency.x * w) * amplitude.x, std::cos(frequency.y * w) * amplitude.y,
                   std::cos(frequency.z * w) * amplitude.z);
}

PlaneCollider::PlaneCollider(const Vector3& position, const Vector3& normal, f32 bouncinessMin,
                             f32 bouncinessMax)
    : m_plane(normal, position), m_bounciness(Particle::lerp(bouncinessMin, bouncinessMax))
{
}

void PlaneCollider::collideParticle(Particle* p, f32 /*dt*/) const
{
    const f32 d = m_plane.distance(p->position);
    if (d < 0.0f)
        collideBehind(p, d);
}

void PlaneCollider::collideBehind(Particle* p, f32 d) const
{
    if (m_plane.distance(p->previousPosition) < 0.0f)
    {
        p->age = Particle::DEAD_AGE;
        return;
    }
    const Vector3& n = m_plane.normal;
    const Vector3 dir = safeNormalized(p->velocity);
    const f32 along = n.dot(dir);
    // Back onto the plane along the path; a path that never meets the plane (no velocity, or
    // one parallel to it) goes back to where the step began instead.
    if (along != 0.0f)
        p->position -= dir * (d / along);
    else
        p->position = p->previousPosition;
    p->velocity = p->velocity - n * (2.0f * n.dot(p->velocity));
    p->velocity *= m_bounciness > 0.0f ? m_bounciness : 0.0f;
}

void BobberField::addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const
{
    addForcesOf(*this, first, count, dt, forces);
}
} // namespace ZORBEL
