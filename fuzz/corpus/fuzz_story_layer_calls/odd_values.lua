camerarig.updateLayersNative()
camerarig.setWorldT(5)
rig.layers = {1, 'a', {name = 'gyro', localT = {rotation = {x = 0/0, w = 1e38}}, leftMult = 1}, {onUpdate = error}}
mover.lockArrayIndex = -3
actormover.onStart({object = {name = 'boy'}, initDone = true, samples = {0/0, -1, 1e300}, lockArrayIndex = 1e10})
lookatdetector.onStartNative({object = {name = 'd2'}, colliderRadius = -1, offset = {x = 1/0}})
trackingtarget.segmentPlayingNative({name = 't1', segment = 3})
ActorManager = 7
