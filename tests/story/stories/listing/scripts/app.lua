-- A story that lists its own files, and reads touches and sensors, keeping what it saw in its
-- persisted state.
local seen = {}

local function list(directory, extension, recursive)
    local files = FileSystem.getFilesInDirectory(directory, extension, recursive)
    table.sort(files)
    return table.concat(files, " ")
end

local function add(key, value)
    seen[#seen + 1] = key .. "=" .. tostring(value)
end

Application = {}

function Application.onInitialize()
    local scripts = Platform.package .. "/scripts"
    add("flat", list(scripts, "lua", false))
    add("deep", list(scripts, "lua", true))
    add("bare", list(scripts, "", true))
    add("outside", list("/etc", "conf", false))
    add("light", select("#", Sensor.setActive(4, true)))
    return true
end

-- The input manager takes the touches in at the frame's update, so the frame reads them.
function Application.onUpdate()
    if Input.getTouchCount() == 0 then
        return
    end
    add("touches", Input.getTouchCount())
    add("fifth", select("#", Input.getTouch(5)))
    local touch = Input.getTouch(0)
    add("touch", touch and (touch.id .. "@" .. touch.position.x .. "," .. touch.position.y .. ":" .. touch.phase))
end

Serialize = {}
function Serialize.savePersist()
    return string.format("Recorded = %q\n", table.concat(seen, ";"))
end
