actorslayer.onStartNative({projectionDist = 0, xSlope = -1, updateFov = true, width = 0, height = 0,
  offscreenStartPosition = {w = 7}})
actorsLayer.actors[2].getGlowCenter = function() return nil, 1 end
actorsLayer.actors[3].getGlowCenter = function() error('no') end
actorsLayer.actors[4].actor = 5
actorsLayer.actors[5].color = 'red'
actorsLayer.frustum = {['1'] = {point = {x = 'a'}, normal = 3}, {point = {}, normal = {x = 1}}}
actorsLayer.width = 0
Global = 5
Util = nil
ActorManager = 7
camerarig.updateLayersNative(rig)
Global = {fov = 60, nearFar = 3}
print(actorslayer.updateOffscreenTimer(0.1, 0, 1, {w = -1}, {w = 2}, false))
print(actorslayer.getLineSegmentToTarget({}, {z = -1}, nil, nil, {x = 1}, 1e30))
print(actorslayer.updateCameraFrustum())
camerarig.updateLayersNative(rig)
Scene.destroy(scene)
camerarig.updateLayersNative(rig)
