-- Keeps what the engine told the story, in order, and hands it to the persisted state so a test
-- can read it after the story ends.
local recorder = { events = {} }

function recorder.add(text)
    recorder.events[#recorder.events + 1] = text
end

function recorder.save()
    return string.format("Recorded = %q\nRuns = %d\n", table.concat(recorder.events, ","), (Runs or 0) + 1)
end

return recorder
