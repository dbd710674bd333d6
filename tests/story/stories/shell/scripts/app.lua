-- A story that calls every Analytics function and reads the audio state, with arguments that show
-- how each is read: a non-boolean flag, fractional indices and values, a missing screen name and
-- tracking id. It keeps what the shell answered in its persisted state.
local answers = {}

Application = {}

function Application.onInitialize()
    Analytics.setVersionString("1.2")
    answers[#answers + 1] = Analytics.getDefaultUID()
    answers[#answers + 1] = tostring(Analytics.initialize(nil))
    answers[#answers + 1] = tostring(Analytics.initialize("UA-7"))
    Analytics.dispatch()
    Analytics.setEnabled("yes")
    Analytics.setEnabled(true)
    Analytics.setAnonymizeMode(true)
    Analytics.setCustomDimension(2.7, "blue")
    Analytics.setCustomMetric(3.9, -41.6)
    Analytics.sendView("Intro")
    Analytics.sendView(nil)
    Analytics.sendEvent("cat", "act", "lab", 5.8)
    Analytics.sendSessionComplete()
    answers[#answers + 1] = tostring(JavaAudio.getStreamVolume(3))
    answers[#answers + 1] = tostring(JavaAudio.getHeadsetState())
    answers[#answers + 1] = tostring(JavaAudio.isMusicActive())
    return true
end

Serialize = {}
function Serialize.savePersist()
    return string.format("Recorded = %q\n", table.concat(answers, ","))
end
