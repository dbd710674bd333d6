MainCamera.controller.takeCruiseControl = function() trackingtarget.onDestroyNative({name = 't1'}) return true end
layer.t2.softTracker.onStart = function(s) softtrack.onStart(s); softtrack.onDestroy(s); lookatdetector.onGlobalShutdown() end
SegmentManager.pause = function() softtrack.onGlobalShutdown() end
Events.send = function() lookatdetector.onDestroyNative(detector) end
