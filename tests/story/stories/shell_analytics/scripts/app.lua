-- A story that sends one analytics event as it starts and asks for it to be sent at once.
Application = {}

function Application.onInitialize()
    Analytics.initialize(nil)
    Analytics.sendEvent("story", "play", "shell_analytics", 1)
    Analytics.dispatch()
    return true
end
