-- A story whose Lua the profiler records when the engine is started with "-luaprofile": sablo.init
-- starts it, and each frame calls a short chain of named functions.
Application = {}

local sum = 0

function leaf(n)
    for i = 1, n do
        sum = sum + i
    end
end

function middle()
    leaf(200)
end

function Application.onInitialize()
    sablo.init()
    return true
end

function Application.onUpdate()
    middle()
end

function Application.onTerminate()
    sablo.destroy()
end
