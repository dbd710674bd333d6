-- A story that records its lifecycle. Log.debug is the message handler of engine calls.
local recorder = require(Platform.package .. "/scripts/recorder")

Log.debug = function(message) recorder.add("error") return message end

local frames = 0

Application = {}

function Application.onInitialize()
    recorder.add("init:" .. tostring(Runs or 0))
    return Platform.reason ~= "refuse"
end

function Application.onReshape(width, height)
    recorder.add("reshape:" .. width .. "x" .. height)
end

function Application.onRotation(rotation)
    recorder.add("rotation:" .. rotation)
end

function Application.onUpdate()
    frames = frames + 1
    recorder.add("update:" .. frames)
    if frames == 2 then
        error("a failing frame goes on")
    end
end

function Application.onRender()
    recorder.add("render:" .. frames)
end

function Application.onTouchDown(id, x, y, time, detail)
    recorder.add("down:" .. id .. ":" .. x .. ":" .. y)
    return true
end

function Application.onTouchMove(id, x, y)
    recorder.add("move:" .. id)
end

function Application.onTouchUp(id, x, y)
    recorder.add("up:" .. id)
    return true
end

function Application.onTerminate()
    recorder.add("terminate")
end

Serialize = { savePersist = recorder.save }
