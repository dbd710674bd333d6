-- A story that checks the engine's core modules from a script and keeps the outcome in its
-- persisted state: "ok" for each check that held, the check's name otherwise.
local results = {}

local function check(name, holds)
    results[#results + 1] = holds and "ok" or name
end

local function count(...)
    return select("#", ...)
end

Application = {}

function Application.onInitialize()
    -- Time: stamps are opaque, the order of the arguments matters.
    local t0 = Time.raw()
    local t1 = Time.raw()
    while Time.rawElapsedMilliseconds(t0, t1) < 2 do t1 = Time.raw() end
    local ms = Time.rawElapsedMilliseconds(t0, t1)
    -- Seconds and milliseconds are two divisions of one difference: equal up to rounding.
    check("elapsed", ms >= 2 and ms < 1000 and math.abs(Time.rawElapsedSeconds(t0, t1) * 1000 - ms) < 1e-9 * ms)
    check("elapsed order", Time.rawElapsedMilliseconds(t1, t0) > 1000000)
    check("handle text", System.handleToString(t1):match("^0x%x+$") ~= nil)
    check("pause", Time.isPaused() == false)
    Time.pause()
    check("paused", Time.isPaused() == true)
    Time.resume()
    check("resumed", Time.isPaused() == false and Time.timescale() == 1)
    check("time text", type(Time.string()) == "string")

    -- Stat: integer, float and text values; destroyed stats answer nothing.
    local n = Stat.create("n", 3, false)
    check("int stat", Stat.get(n) == 3)
    local f = Stat.create("f", 3.5, false)
    check("float stat", Stat.get(f) == 3.5)
    Stat.set(n, "text")
    check("text stat", Stat.get(Stat.find("n")) == "text")
    Stat.destroy(n)
    check("destroyed stat", count(Stat.get(n)) == 0 and Stat.find("n") == nil)
    check("logger", count(StatLogger.create("log.csv", {"f"}, 1)) == 0)

    -- Memory and the fixed answers.
    check("memory", Memory.numBytesAllocated() == 0 and count(Memory.peakBytesAllocated()) == 0)
    check("version", System.versionString() == "(M) v1.0b1 C" and System.buildNumberString() == "1"
        and System.minorNumberString() == "0" and System.patchNumberString() == "")
    check("log", count(Log.error("x")) == 0 and count(Log.message("y")) == 0)
    check("fps text", FPS.string():match("^avg: %-?%d+%.%d%d | min: %-?%d+%.%d%d | max: %-?%d+%.%d%d$") ~= nil)

    -- Resource groups: live while not destroyed.
    local group = System.createResourceGroup("props")
    check("group", group ~= nil and ResourceGroup.getCount(group) == 0)
    ResourceGroup.destroy(group)
    check("destroyed group", count(ResourceGroup.getCount(group)) == 0)
    check("no group", count(System.createResourceGroup("")) == 1)

    -- Replay files stay inside the story's directories.
    check("replay outside", Replay.record("/etc/replay.csv") == false)

    System.flushPersist()
    return true
end

function Application.onUpdate()
    local frames = Stat.get(Stat.find("fcount"))
    if frames == 1 then
        Stat.create("segment", "intro", false)
    end
    if frames == 3 then
        check("frame count", Stat.get(Stat.find("tsecs")) ~= nil)
        System.exit()
    end
end

Serialize = {}
function Serialize.savePersist()
    return string.format("Results = %q\n", table.concat(results, ","))
end
