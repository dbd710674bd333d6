local f = io.open('../outside.lua') return f
