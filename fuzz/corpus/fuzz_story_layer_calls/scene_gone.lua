Scene.destroy(scene)
layer.t1 = nil
Transform.destroy(boy)
softtrack.segmentPlayingNative({name = 'boyCompanions'})
