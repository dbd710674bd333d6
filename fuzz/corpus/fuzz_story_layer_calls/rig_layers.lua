rig.layers = {}
for i = 1, 10 do
  rig.layers[i] = {localT = {position = {x = i, y = 0, z = 0}, rotation = {x = 0, y = 0.1, z = 0, w = 0.995}},
                   leftMult = i % 2 == 0, onUpdate = function(self, dt) self.dt = dt end}
end
camerarig.updateLayersNative(rig)
