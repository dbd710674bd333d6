Levels = { 1, 2, { name = string.upper("a") } }
while true do end
