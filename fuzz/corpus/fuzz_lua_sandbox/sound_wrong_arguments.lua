-- Every Sound and AudioEmitter function with wrong types, NaN, huge and negative numbers and
-- dead handles: none may raise or crash.
local e = AudioEmitter.create()
local s = e and AudioEmitter.addSound(e, 'a', 'story:sounds/loop.ogg', false, -1, -1)
local n = 0 / 0
for _, v in ipairs({ n, 1e300, -1e300, -5, 'x', {}, true, e, s }) do
  AudioEmitter.addSound(e, v, v, v, v, v)
  AudioEmitter.getSound(e, v)
  AudioEmitter.setHRTF(e, v)
  AudioEmitter.removeSound(v, v)
  for _, f in ipairs({ 'setPlayState', 'setSeekPosition', 'setVolume', 'setVolumeOverTime', 'setPanBalance',
                       'setAmbBinaural', 'setAmbPan', 'setRate', 'setMute', 'setLooping', 'getDuration',
                       'getNumChannels', 'getSeekPosition', 'getPlaybackTime', 'getPlayState', 'getLooping',
                       'getVolume', 'getPanBalance', 'getRate', 'getMute' }) do
    Sound[f](s, v, v)
    Sound[f](v, v)
  end
end
AudioEmitter.destroy(e)
AudioEmitter.destroy(e)
Sound.setPlayState(s, 2)
AudioEmitter.getSound(e, 'a')
AudioEmitter.destroy(nil)
