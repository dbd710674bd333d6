local f = io.open(Platform.shared .. '/state.txt', 'w') if f then f:write('x') f:close() end return dofile(Platform.root .. '/scripts/inside.lua')
