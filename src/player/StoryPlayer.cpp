#include "player/StoryPlayer.h"

#include "application/Application.h"
#include "audio/AudioDevice.h"
#include "capabilities/DeviceCapabilities.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/String.h"
#include "engine/Engine.h"
#include "engine/EngineLocator.h"
#include "engine/lua/LCallBudget.h"
#include "engine/lua/LEnvironment.h"
#include "engine/lua/ScriptManager.h"
#include "graphics/RenderDevice.h"
#include "player/story/StoryConfig.h"
#include "player/story/StoryManager.h"

#include <cstring>

namespace ZORBEL
{
StoryPlayer::StoryPlayer() = default;

StoryPlayer::~StoryPlayer()
{
    stop();
}

bool StoryPlayer::onEvent(const zorbelStoryEvent_t* record)
{
    if (!record)
        return false;
    // The record is packed and may sit anywhere; it is read by copy.
    zorbelStoryEvent_t event;
    std::memcpy(&event, record, sizeof(event));
    switch (event.type)
    {
    case ZORBEL_STORY_PLAY:
    {
        zorbelPlayPayload_t payload;
        if (!zorbelReadPayload(event, &payload))
            return false;
        // The story manager exists before the engine starts, so it keeps the first place.
        if (StoryManager* storyManager = Locator::getGeneric<StoryManager>())
            storyManager->setOnStoryStateCallback(payload.callback, payload.userData);
        return play(nullptr, payload.commandLine);
    }
    case ZORBEL_STORY_STOP:
        stop();
        return true;
    case ZORBEL_STORY_PAUSE:
        pause();
        return true;
    case ZORBEL_STORY_RESUME:
        resume();
        return true;
    default:
        return false;
    }
}

bool StoryPlayer::play(const char*, const char* commandLine)
{
    if (m_playing)
        return true;
    Engine* engine = Engine::getInstance();
    if (!engine)
        return false;
    Application* application = Application::s_instance;

    if (application)
    {
        // Each play names its own story: an address an earlier story gave (or a configuration
        // chose) must not stream into this one.
        application->m_manifestPath.clear();
        application->m_storyConfigPath.clear();
        // Quotes do not group: a quoted argument with spaces is still split.
        const String line(commandLine);
        String* pieces = nullptr;
        const u32 count = line.split(" ", &pieces);
        for (u32 i = 0; i < count; ++i)
            pieces[i].removeChar('"');
        const bool parsed = application->onParseCommandLine(pieces, count);
        delete[] pieces;
        if (!parsed)
        {
            abandonPlay(false);
            return false;
        }
    }

    DeviceCapabilities::create();
    if (!engine->reinitialize())
    {
        Log::error("StoryPlayer: the engine could not be started");
        abandonPlay(false);
        return false;
    }
    if (DeviceCapabilities* capabilities = DeviceCapabilities::get())
        capabilities->parse(commandLine ? commandLine : "");

    // A manifest named on the command line wins; the configuration is then not fetched at all.
    if (application && !application->m_manifestPath.hasText() && application->m_storyConfigPath.hasText())
    {
        StoryConfig config;
        const bool parsed = config.parseConfigRemote(application->m_storyConfigPath.c_str());
        const u32 compatible = parsed ? config.getCompatibleManifestCount() : 0;
        if (!parsed || compatible == 0)
        {
            Log::error("StoryPlayer: the story configuration \"%s\" %s",
                       application->m_storyConfigPath.c_str(),
                       parsed ? "has no manifest for this device" : "cannot be read");
            abandonPlay(true);
            return false;
        }
        application->overrideManifestUrl(config.getCompatibleManifestURL(0));
    }

    if (application && !application->onInitialize())
    {
        Log::error("StoryPlayer: the story could not be initialised");
        abandonPlay(true);
        return false;
    }
    m_playing = true;
    return true;
}

void StoryPlayer::abandonPlay(bool engineStarted)
{
    Engine* engine = Engine::getInstance();
    if (engineStarted && engine)
        engine->terminate();
    else if (engine && engine->getState() == Engine::STATE_UNINITIALIZED && !Locator::isInitialized())
    {
        // The story manager was requested ahead of an engine that never started; nothing else
        // would ever destroy it.
        Locator::initialize();
        Locator::terminate();
    }
    DeviceCapabilities::destroy();
}

void StoryPlayer::stop()
{
    if (!m_playing)
        return;
    if (Application* application = Application::s_instance)
        application->onTerminate();
    if (Engine* engine = Engine::getInstance())
        engine->terminate();
    // A later story starts unpaused.
    m_playing = false;
    m_paused = false;
    m_ranPastBudget = false;
    DeviceCapabilities::destroy();
}

void StoryPlayer::pause()
{
    // Without a story there is nothing to pause, and nothing may be remembered for the next one.
    if (!m_playing || m_paused)
        return;
    if (Engine* engine = Engine::getInstance())
        engine->pause();
    // The host's hold on the sound; the story's and the scripts' are their own.
    if (AudioDevice* audio = EngineLocator::m_cachedAudioDevice)
        audio->pause(AUDIO_PAUSE_HOST);
    m_paused = true;
}

void StoryPlayer::resume()
{
    if (!m_playing || !m_paused)
        return;
    if (Engine* engine = Engine::getInstance())
        engine->resume();
    if (AudioDevice* audio = EngineLocator::m_cachedAudioDevice)
        audio->resume(AUDIO_PAUSE_HOST);
    // The host's resume restarts the engine's clock; a story still waiting for its chunks keeps
    // its own pause.
    if (StoryManager* storyManager = Locator::find<StoryManager>())
        storyManager->holdStoryPause();
    m_paused = false;
}

bool StoryPlayer::onDraw()
{
    // Paused is a state of a playing story, so this also covers a paused one's frames. Each step
    // may call the story's scripts: after one that ran past its budget, the next would only spend
    // a budget of its own.
    if (!m_playing || hasRunPastBudget())
        return true;
    Locator::updateAll();
    ++m_frames;
    Application* application = Application::s_instance;
    if (!application || hasRunPastBudget())
        return true;
    application->onUpdate();
    if (hasRunPastBudget())
        return true;
    application->onRender();
    if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
        device->swap();
    return true;
}

bool StoryPlayer::hasRunPastBudget()
{
    if (m_ranPastBudget)
        return true;
    const ScriptManager* scripts = m_playing ? Locator::find<ScriptManager>() : nullptr;
    const LEnvironment* environment = scripts ? scripts->getEnvironment() : nullptr;
    lua_State* L = environment ? environment->getState() : nullptr;
    if (!L || LCallBudget::get(L)->getExpiredCount() == 0)
        return false;
    // Set before the report: the host's callback may stop the story, which clears it.
    m_ranPastBudget = true;
    String message;
    message.format(LCallBudget::EXPIRED_FORMAT, LCallBudget::get(L)->getSeconds());
    Log::error("StoryPlayer: %s; the story takes no more frames or input", message.c_str());
    if (StoryManager* storyManager = Locator::find<StoryManager>())
        storyManager->reportStoryState(ZORBEL_STORY_STATE_ERROR, message.c_str());
    return true;
}
} // namespace ZORBEL
