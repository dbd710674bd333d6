#pragma once

#include "core/Types.h"
#include "math/FastNoise.h"
#include "math/Matrix4.h"
#include "math/Plane.h"
#include "math/Vector3.h"

namespace ZORBEL
{
struct Particle;

// A force acting on every particle of a system. The numbers are the type a particle file gives.
class ParticleField
{
public:
    enum EType : u32
    {
        TYPE_FORCE = 0,
        TYPE_TURBULENCE_3D = 1,
        TYPE_TURBULENCE_2D = 2,
        TYPE_BOBBER = 3,
    };

    virtual ~ParticleField() = default;
    // Once per integration, with the emitter node's world matrix.
    virtual void update(const Matrix4& /*emitterMatrix*/) {}
    // The force on p for this step. A field may also move the particle itself.
    virtual Vector3 getForce(Particle& p, f32 dt) const = 0;
    // getForce of each live particle of count records from first, added to forces[i] in turn:
    // one call per batch rather than one per particle.
    virtual void addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const;
};

// A constant force; in world space it is turned into the emitter's space.
class ForceField : public ParticleField
{
public:
    void update(const Matrix4& emitterMatrix) override;
    Vector3 getForce(Particle& p, f32 dt) const override;
    void addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const override;

    Vector3 force{0.0f, 0.0f, 0.0f};
    bool worldSpace = false;

private:
    Matrix4 m_inverse;
};

// Value noise over position and age, fading in with the height above the ground.
class TurbulenceField3D : public ParticleField
{
public:
    Vector3 getForce(Particle& p, f32 dt) const override;
    void addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const override;

    f32 scale = 10.0f;
    f32 force = 1.0f;
    f32 frequency = 1.0f;
    f32 fadeDistance = 1.0f;
    f32 groundHeight = 0.0f;

protected:
    // The fade factor times force times dt.
    f32 strength(const Particle& p, f32 dt) const;

    FastNoise m_noise;
};

// Moves particles over the sphere of their distance around the emitter origin: it sets the
// position itself, stops the particle and returns no force.
class TurbulenceField2D : public TurbulenceField3D
{
public:
    Vector3 getForce(Particle& p, f32 dt) const override;
    void addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const override;
};

// A periodic push per axis, phase-shifted per particle.
class BobberField : public ParticleField
{
public:
    Vector3 getForce(Particle& p, f32 dt) const override;
    void addForces(Particle* first, u32 count, f32 dt, Vector3* forces) const override;

    Vector3 frequency{0.0f, 0.0f, 0.0f};
    Vector3 amplitude{0.0f, 0.0f, 0.0f};
};

// What a particle does when it reaches a surface.
class ParticleCollider
{
public:
    enum EType : u32
    {
        TYPE_PLANE = 0,
    };

    virtual ~ParticleCollider() = default;
    // Which collider this is: the emitter runs a single plane inline in its loop.
    virtual EType getType() const = 0;
    virtual void collideParticle(Particle* p, f32 dt) const = 0;
};

// A plane particles bounce off (or die behind, when they start there).
class PlaneCollider : public ParticleCollider
{
public:
    // The bounciness is drawn once, here, from the particles' generator.
    PlaneCollider(const Vector3& position, const Vector3& normal, f32 bouncinessMin, f32 bouncinessMax);

    EType getType() const override { return TYPE_PLANE; }
    void collideParticle(Particle* p, f32 dt) const override;

    const Plane& getPlane() const { return m_plane; }
    f32 getBounciness() const { return m_bounciness; }

    // What collideParticle does to a particle found behind the plane (d < 0, its distance) after
    // its step; the emitter tests the distance itself and calls this for the few that are.
    void collideBehind(Particle* p, f32 d) const;

private:
    Plane m_plane;
    f32 m_bounciness = 0.0f;
};
} // namespace ZORBEL
