-- The stories' base script: every particle file of a story runs after it, in an environment of
-- its own. It names the numbers the particle files use.
Zorbel = {
    emitter = {box = 0, sphere = 1, hemisphere = 2, line = 3, cylinder = 4},
    location = {volume = 0, surface = 1},
    endOfLife = {die = 0, liveOn = 1, restart = 2, pingPong = 3},
    direction = {random = 0, outward = 1, range = 2},
    field = {force = 0, turbulence3D = 1, turbulence2D = 2, bobber = 3},
    collider = {plane = 0},
}
