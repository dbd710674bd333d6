ParticleSystem = { definition = { emitterType = 4, particleLocation = 1, maxRadius = 1,
  initialPos = {{x=0,y=0,z=0},{x=0,y=2,z=0}}, velocityDirection = 1, initialSpeed = {1, 2},
  mass = {0, 1}, lifeSpan = {0, 1}, particleEolBehavior = 3, numFrames = 4, frameRate = 30, frameLoop = true },
  fields = { {type = 1, fadeDistance = 0}, {type = 2}, {type = 3, frequency = {x=1}, amplitude = {y=2}},
    {type = 0, force = {y = -9.8}, worldSpace = true} },
  colliders = { {type = 0, bounciness = {0.2, 0.8}}, {type = 0, normal = {x=0,y=0,z=0}} } }
