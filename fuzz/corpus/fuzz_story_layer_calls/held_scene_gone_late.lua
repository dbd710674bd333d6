trapAll(ActorManager.proxyActors, 3, killers[1])
trapAll(sceneTable.scene.attachments.boy[1], 1, killers[3])
trapAll(sceneTable.components[1].object, 2, killers[2])
trapAll(layer.t1.softTracker.trackingLayer, 1, killers[9])
-- AB
