-- Sparks rising from the top of the spinning box: thrown upwards and to the right, pulled back by
-- gravity and carried to the right by a breeze, stirred by turbulence, and bounced off the ground,
-- fading from yellow to red.
ParticleSystem = {
    name = "sparks",
    material = {name = "spark", shader = "*:effects/particles.fx", technique = "default"},
    definition = {
        emitRate = 90,
        maxParticles = 300,
        lifeSpan = {2.0, 3.0},
        emitterType = Zorbel.emitter.box,
        initialPos = {{x = -0.25, y = 0.5, z = -0.25}, {x = 0.25, y = 0.6, z = 0.25}},
        velocityDirection = Zorbel.direction.range,
        initialVelocity = {{x = 0.4, y = 1, z = -0.3}, {x = 1.2, y = 1, z = 0.3}},
        initialSpeed = {2.8, 4.0},
        initialSize = {{x = 0.2, y = 0.2}, {x = 0.32, y = 0.32}},
        initialColor = {{x = 1, y = 0.9, z = 0.4, w = 1}, {x = 1, y = 0.7, z = 0.2, w = 1}},
        colorCurve = {
            {x = 1, y = 0.9, z = 0.4, w = 1},
            {x = 1, y = 0.65, z = 0.15, w = 1},
            {x = 1, y = 0.35, z = 0.05, w = 0.9},
            {x = 0.8, y = 0.1, z = 0.02, w = 0.4},
        },
        drag = {0.3, 0.6},
        collidable = true,
    },
    fields = {
        {type = Zorbel.field.force, force = {x = 1.8, y = -2.5, z = 0}},
        {type = Zorbel.field.turbulence3D, scale = 1.5, force = 2.0, frequency = 1.2, fadeDistance = 0.5,
         groundHeight = -0.5},
    },
    colliders = {
        {type = Zorbel.collider.plane, position = {x = 0, y = -0.5, z = 0}, normal = {x = 0, y = 1, z = 0},
         bounciness = {0.3, 0.5}},
    },
}
