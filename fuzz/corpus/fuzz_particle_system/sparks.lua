ParticleSystem = {
  name = 'sparks',
  material = { name = 'spark', shader = 'fx:particle.fx', technique = 'default' },
  definition = { emitRate = 200, lifeSpan = {5, 5}, maxParticles = 300,
    emitterType = 0, initialPos = {{x=-1,y=-1,z=0},{x=1,y=1,z=0}},
    initialSize = {{x=0.5,y=0.5},{x=0.5,y=0.5}}, drag = {0, 0} },
  fields = { { type = 0, force = {x = 0, y = 0, z = 0} }, { type = 7 } },
  colliders = { { type = 0, position = {x=0,y=-5,z=0}, bounciness = {0, 1} },
                { type = 1 } },
}
