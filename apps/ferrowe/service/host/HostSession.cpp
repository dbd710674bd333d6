/*
 * Plays one story through the client library, from engine load to unload. start() picks the sound
 * output from the options and hands the story command line to startCommandLine(), which loads the
 * engine, plays with onStoryState() as the callback and this session as its user data, sizes the
 * window and makes the motion object. apply(), turnTo(), holdKeys() and drawFrame() each do
 * nothing while m_playing is false. stop() is the one teardown path, used by the destructor, a
 * failed start and a QUIT event; m_loaded and m_playing decide which engine calls it makes.
 */
#include "ferrowe/service/host/HostSession.h"

#include "libzorbelclient/ZorbelClientEvents.h"

#include <cstdio>

namespace ZORBEL
{
namespace
{
// Truncates toward zero: 1.5 seconds gives 1500000, and 0.0000015 seconds gives 1.
int64_t microseconds(double seconds)
{
    return static_cast<int64_t>(seconds * 1e6);
}

int sendStoryRecord(uint32_t type)
{
    // The record carries only its type and no payload; the send's result is returned so that the
    // caller changes its pause state only when the record went out.
    const zorbelStoryEvent_t record = zorbelMakePackedEvent(type, nullptr);
    return zorbelSendEvent(ZORBEL_EVENT_STORY, &record);
}
} // namespace

HostSession::HostSession() = default;

HostSession::~HostSession()
{
    stop();
}

void HostSession::onStoryState(uint32_t state, const char* message, void* userData)
{
    // The user data is the session that startCommandLine() passed to zorbelStoryPlay().
    auto* session = static_cast<HostSession*>(userData);
    // Both STOPPED and ERROR mark the story as stopped; an ERROR also keeps its message, or a
    // fixed text when the engine gives none.
    if (state == ZORBEL_STORY_STATE_STOPPED)
        session->m_storyStopped = true;
    else if (state == ZORBEL_STORY_STATE_ERROR)
    {
        session->m_storyStopped = true;
        session->m_storyError = message ? message : "the story reported an error";
    }
    // The listener hears every state, including those not handled above.
    if (session->m_stateListener)
        session->m_stateListener(state);
}

bool HostSession::start(const HostOptions& options, std::string& error)
{
    // Headless, the frame loop pulls each frame's sound itself, so a run sounds the same every time.
    zorbelAudioOutput_t audio = ZORBEL_AUDIO_OUTPUT_DEVICE;
    // Mute wins over headless, so a muted headless run neither pulls nor plays sound.
    if (options.mute)
        audio = ZORBEL_AUDIO_OUTPUT_NONE;
    else if (options.mode == EHostMode::HEADLESS)
        audio = ZORBEL_AUDIO_OUTPUT_PULLED;
    m_luaProfileAsked = options.luaProfile;
    // This overwrites any earlier setMotionAwaited(), so a window host that does not want the wait
    // must call it after start().
    m_motionAwaited = options.mode == EHostMode::HEADLESS;
    return startCommandLine(options.storyCommandLine(), options.width, options.height, audio, error);
}

bool HostSession::startCommandLine(const std::string& commandLine, uint32_t width, uint32_t height,
                                   zorbelAudioOutput_t audio, std::string& error)
{
    zorbelConfig_t startup{};
    // The engine loads with no arguments; the story's own command line goes to zorbelStoryPlay()
    // below.
    startup.arguments = "";
    if (!zorbelLoad(0, nullptr, &startup))
    {
        error = "the engine did not load";
        return false;
    }
    // Set before the play so that a failed play still unloads the engine in stop().
    m_loaded = true;
    zorbelSetAudioOutput(audio);

    auto callback = [](zorbelStoryState_t state, const char* message, void* userData)
    { onStoryState(static_cast<uint32_t>(state), message, userData); };
    // The state callback can run inside zorbelStoryPlay(), so a story that stopped or failed there
    // counts as not started even though the call returned true.
    if (!zorbelStoryPlay(0, 0, commandLine.c_str(), callback, this) || m_storyStopped)
    {
        error = m_storyError.empty() ? "the story did not start" : m_storyError;
        stop();
        return false;
    }
    m_playing = true;
    zorbelWindowReshape(0, 0, width, height);

    m_motion.reset(zorbelMotionCreate());
    return true;
}

void HostSession::apply(const HostEvent& event, double seconds)
{
    if (!m_playing)
        return;
    // Touches take whole microseconds, while the motion calls take the seconds unchanged.
    const int64_t time = microseconds(seconds);
    switch (event.type)
    {
    case EHostEvent::TOUCH_BEGIN:
        zorbelTouchBegin(event.id, uint64_t(time), event.x, event.y);
        break;
    case EHostEvent::TOUCH_MOVE:
        zorbelTouchMove(event.id, uint64_t(time), event.x, event.y);
        break;
    case EHostEvent::TOUCH_END:
        zorbelTouchEnd(event.id, uint64_t(time), event.x, event.y);
        break;
    case EHostEvent::TURN:
        zorbelMotionTurnBy(m_motion.get(), event.x, event.y, seconds);
        break;
    case EHostEvent::RESIZE:
        // A resize carries the new size in x and y; a size under one pixel, such as a minimised
        // window's 0 x 0, is dropped.
        if (event.x >= 1.0f && event.y >= 1.0f)
            zorbelWindowReshape(0, 0, uint32_t(event.x), uint32_t(event.y));
        break;
    case EHostEvent::PAUSE:
        // The flag changes only when the record was sent, so a failed send leaves the state as it
        // was and a later event can try again.
        if (!m_paused && sendStoryRecord(ZORBEL_STORY_PAUSE))
            m_paused = true;
        break;
    case EHostEvent::RESUME:
        if (m_paused && sendStoryRecord(ZORBEL_STORY_RESUME))
            m_paused = false;
        break;
    case EHostEvent::QUIT:
        stop();
        break;
    }
}

void HostSession::turnTo(double yaw, double pitch, double seconds)
{
    if (!m_playing)
        return;
    zorbelMotionTurnTo(m_motion.get(), yaw, pitch, seconds);
}

void HostSession::holdKeys(const HostArrowKeys& keys, double frameSeconds, double seconds)
{
    // Nothing is sent when no arrow key is held.
    if (m_playing && keys.any())
        zorbelMotionHoldKeys(m_motion.get(), keys.left, keys.right, keys.up, keys.down, frameSeconds,
                             seconds);
}

bool HostSession::drawFrame()
{
    if (!m_playing)
        return false;
    // Unawaited, the motion thread already has the readings: they were handed over when fed.
    if (m_motionAwaited)
        zorbelMotionDeliver();
    // A nonzero result from the engine's draw becomes true.
    return zorbelWindowDraw() != 0;
}

void HostSession::stop()
{
    // After a failed play m_playing is still false, so only the unload below runs.
    if (m_playing)
        zorbelStoryStop();
    // Taken while the engine is loaded: the records are the stopped story's.
    if (m_loaded && m_luaProfileAsked)
    {
        // A first call with no buffer sizes the string; the second fills it, passing one more byte
        // for the terminator that std::string keeps past size().
        m_luaProfile.assign(zorbelLuaProfileReport(HostOptions::LUA_PROFILE_LINES, nullptr, 0), '\0');
        zorbelLuaProfileReport(HostOptions::LUA_PROFILE_LINES, m_luaProfile.data(), m_luaProfile.size() + 1);
        m_luaProfileAsked = false;
    }
    // Once everything is reset, a second call finds nothing loaded or playing and only resets
    // again.
    m_playing = false;
    m_paused = false;
    m_motion.reset();
    if (m_loaded)
        zorbelUnload();
    m_loaded = false;
}
} // namespace ZORBEL
