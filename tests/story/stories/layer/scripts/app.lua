-- A story that checks the story layer's tables and the platform modules, keeping the outcome in
-- its persisted state: "ok" for each check that held, the check's name otherwise.
local results = {}

local function check(name, holds)
    results[#results + 1] = holds and "ok" or name
end

local layer = { "sablo", "actorglow", "masterblender", "glowfader", "glowalpha", "camerarig", "actorslayer",
    "util", "trackingmanager", "softtrack", "lookatdetector", "segmentmanager", "introenvcontrol", "actormover",
    "trackingLayer", "inputlayer", "actorclamplayer", "actormoverlayer", "lookatlayer", "boundsLayer",
    "boomlayer", "proxylayer", "starblendlayer", "flipbookdriver", "trackingtarget", "sabloScene",
    "particlescontroller" }
local platform = { "Query", "Calendar", "JavaAudio", "Analytics", "Scheduler", "PlatformUtils", "PowerUtils",
    "Ferrowe", "WifiUtils" }

Application = {}

function Application.onInitialize()
    local tables = 0
    for _, name in ipairs(layer) do
        if type(_G[name]) == "table" then tables = tables + 1 end
    end
    check("layer tables", tables == 27 and _G.trackinglayer == nil and _G.boundslayer == nil)
    local platformTables = 0
    for _, name in ipairs(platform) do
        if type(_G[name]) == "table" then platformTables = platformTables + 1 end
    end
    check("platform tables", platformTables == 9)

    check("self-tests", sablo.unitTest_Vector(1, 2, 3, 4) and sablo.unitTest_Matrix(0.5, -0.25, -3, 1)
        and sablo.unitTest_Quaternion(0, 1, 0, 30) and sablo.unitTest_SRT(1, 2, 3, 45))
    check("self-tests at zero", sablo.unitTest_Vector(0, 0, 0, 0) and sablo.unitTest_Quaternion(0, 0, 0, 0))
    check("profiler switch", sablo.getLuaProfilerEnable() == true and sablo.init() == true)
    sablo.setLuaProfilerEnable("yes")
    check("profiler stays on", sablo.getLuaProfilerEnable() == true)
    local t = sablo.hiresTimerGet()
    check("timer", type(t) == "number" and t > 0)

    local ahead = util.toClipSpace({x = 0, y = 0, z = -10}, {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = -1},
        {x = 1, y = 0, z = 0}, {x = 0, y = 1, z = 0}, 60, 1.5, 1, 101)
    check("clip space", ahead.x == 0 and ahead.y == 0 and math.abs(ahead.z - 0.1) < 1e-6 and ahead.w == 10)

    check("padded", Analytics.convertIntToZeroPaddedInt(7, 2) == "07"
        and Analytics.convertIntToZeroPaddedInt(42, 5) == "00042"
        and Analytics.convertIntToZeroPaddedInt(123456, 3) == "456"
        and Analytics.convertIntToZeroPaddedInt(5, 0) == "")
    check("no shell", JavaAudio.getStreamVolume(3) == 0 and JavaAudio.getHeadsetState() == 0
        and Analytics.initialize("UA-1") == false and Analytics.getDefaultUID() == "")
    check("fixed answers", Ferrowe.getUniqueId() == "0" and PowerUtils.getBatteryLevel() == 100
        and PlatformUtils.getLocale() == "en" and WifiUtils.getWifiState() == -1
        and select("#", WifiUtils.getAccessPoints()) == 0 and Calendar.getDate().year == 0)
    return true
end

-- The story's scene reaches the layer; a destroyed one leaves it without.
local scene
local frames = 0
function Application.onUpdate()
    frames = frames + 1
    if frames == 1 then
        scene = Scene.create()
        sablo.setScene(scene)
    elseif frames == 2 then
        Scene.destroy(scene)
        sablo.setScene(scene)
    end
end

Serialize = {}
function Serialize.savePersist()
    return string.format("Recorded = %q\n", table.concat(results, ","))
end
