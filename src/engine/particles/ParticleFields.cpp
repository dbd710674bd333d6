#include "engine/particles/ParticleFields.h"

#include "engine/particles/ParticleDefinition.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
constexpr f32 TWO_PI = 6.2831853f;
} // namespace

void ForceField::update(const Matrix4& emitterMatrix)
{
    if (worldSpace)
        emitterMatrix.getInverse(m_inverse);
}

Vector3 ForceField::getForce(Particle& /*p*/, f32 /*dt*/) const
{
    return worldSpace ? m_inverse.applyRotation(force) : force;
}

f32 TurbulenceField3D::strength(const Particle& p, f32 dt) const
{
    const f32 span = fadeDistance - groundHeight;
    // A fade distance at the ground leaves nothing to fade over: full strength.
    f32 fade = 1.0f;
    if (span != 0.0f)
    {
        fade = std::fabs(p.position.y - groundHeight) / span;
        fade = fade < 0.0f ? 0.0f : (fade > 1.0f ? 1.0f : fade);
        if (!(fade == fade))
            fade = 1.0f;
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

void ParticleCollider::collideParticles(Particle* first, u32 count, f32 dt) const
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!first[i].isDead())
            collideParticle(first + i, dt);
    }
}

void PlaneCollider::collideParticle(Particle* p, f32 /*dt*/) const
{
    const f32 d = m_plane.distance(p->position);
    if (d < 0.0f)
        collideBehind(p, d);
}

void PlaneCollider::collideParticles(Particle* first, u32 count, f32 /*dt*/) const
{
    // The plane in locals: the call for a particle behind it could, for all the compiler knows,
    // change the plane, so it would be read again for every particle.
    const Plane plane = m_plane;
    for (u32 i = 0; i < count; ++i)
    {
        Particle* p = first + i;
        const f32 d = plane.distance(p->position);
        if (d < 0.0f && !p->isDead())
            collideBehind(p, d);
    }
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
} // namespace ZORBEL
