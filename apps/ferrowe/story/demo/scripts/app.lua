-- The host's own small story: it tells its lifecycle on standard output and keeps a play count.
local frames = 0

Application = {}

function Application.onInitialize()
    print(string.format("story: initialise (played %d time(s) before, reason %s)", Plays or 0, Platform.reason))
    return true
end

function Application.onReshape(width, height)
    print(string.format("story: reshape %dx%d", width, height))
end

function Application.onRotation(rotation)
    print("story: rotation " .. rotation)
end

function Application.onUpdate()
    frames = frames + 1
    print(string.format("story: frame %d at %.3f s", frames, Time.seconds and Time.seconds() or 0))
end

function Application.onTouchDown(id, x, y)
    print(string.format("story: touch %d down at %g, %g", id, x, y))
    return true
end

function Application.onTouchMove(id, x, y)
    print(string.format("story: touch %d moves to %g, %g", id, x, y))
    return true
end

function Application.onTouchUp(id, x, y)
    print(string.format("story: touch %d up at %g, %g", id, x, y))
    return true
end

function Application.onTerminate()
    print(string.format("story: terminate after %d frame(s)", frames))
end

Serialize = {}
function Serialize.savePersist()
    return string.format("Plays = %d\n", (Plays or 0) + 1)
end
