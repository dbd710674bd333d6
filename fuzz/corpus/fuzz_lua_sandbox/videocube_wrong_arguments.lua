-- Every VideoCubePlayer function and Actor.addVideoCubePlayer with wrong types, NaN, huge and
-- negative numbers and dead handles: none may raise or crash.
local scene = Scene.create()
local a = scene and Scene.createActor(scene, 'hero', 'models:none.mdl')
local v = a and Actor.addVideoCubePlayer(a)
local n = 0 / 0
local names = { 'setVideo', 'setSound', 'close', 'setCamera', 'setMaterial', 'setLooping', 'setDebugTimeline',
                'setAdaptiveQuality', 'setQualityLevel', 'setDebugMode', 'setColor', 'isPlaying', 'isPaused',
                'getFPS', 'getFrameCount', 'getFrame', 'getQualityLevel', 'getDebugMode', 'getColor', 'setTime',
                'getTime', 'prefetch', 'play', 'pause', 'stop' }
for _, x in ipairs({ n, 1e300, -1e300, -5, 'x', '../../etc/passwd', 'http://127.0.0.1:1/a.mp4', {}, true, a, v, scene }) do
  Actor.addVideoCubePlayer(x)
  for _, f in ipairs(names) do
    VideoCubePlayer[f](v, x, x)
    VideoCubePlayer[f](x, x)
  end
end
VideoCubePlayer.destroy(v)
VideoCubePlayer.destroy(v)
for _, f in ipairs(names) do
  VideoCubePlayer[f](v, 1)
end
if scene then Scene.destroy(scene) end
for _, f in ipairs(names) do
  VideoCubePlayer[f](v, n)
end
Actor.addVideoCubePlayer(a)
