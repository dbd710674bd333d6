// The engine's client interface over untrusted host event sequences: one engine per input,
// started with an argument text from the input, handed a sequence of (category, record) events,
// then shut down. Records are copied from the input and handed at odd addresses in blocks of
// exactly their size; the payloads that records point to are built here from input bytes (play
// command lines, reshape sizes, arbitrary bytes), never taken as raw addresses from the input.

#include "FuzzSupport.h"

#include "application/Application.h"
#include "engine/Engine.h"
#include "entry/EntryPoints.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

using namespace ZORBEL;
using namespace ZORBEL::fuzz;

namespace
{
constexpr int MAX_EVENTS = 48;

u32 s_stateReports = 0;

void onStoryState(zorbelStoryState_t, const char* message, void* userData)
{
    if (message)
        (void)std::strlen(message);
    ++*static_cast<u32*>(userData);
}

// A copy of bytes in a block of exactly their size, placed `shift` bytes past an aligned start,
// so that a read past the end or a misaligned access is caught.
class Block
{
public:
    Block(const void* bytes, size_t size, size_t shift)
        : m_storage(new u8[size + shift]), m_at(m_storage.get() + shift)
    {
        std::memcpy(m_at, bytes, size);
    }
    void* get() const { return m_at; }

private:
    std::unique_ptr<u8[]> m_storage;
    u8* m_at;
};

// Each input starts from the application a fresh host process would have: the switches an
// earlier story's command line set (and its growing argument list) are cleared.
void resetApplication()
{
    Application* application = Application::s_instance;
    if (!application)
        return;
    application->m_quit = false;
    application->m_resolution = {Application::DEFAULT_WIDTH, Application::DEFAULT_HEIGHT};
    application->m_windowSize = {Application::DEFAULT_WIDTH, Application::DEFAULT_HEIGHT};
    application->m_osd = true;
    application->m_vsync = true;
    application->m_perf = false;
    application->m_args.clear();
    application->m_displayOrientation = Application::DISPLAY_PORTRAIT;
    application->m_storyConfigPath.clear();
    application->m_manifestPath.clear();
}

u32 engineState()
{
    const Engine* engine = Engine::getInstance();
    FUZZ_CHECK(engine != nullptr);
    return engine->getState();
}

bool isLive(u32 state)
{
    return state == Engine::STATE_RUNNING || state == Engine::STATE_PAUSED;
}

// What a handled (or refused) event may have done to the engine, as the entry points and the
// story player describe it.
void checkOutcome(u32 category, u32 type, bool handled, u32 before)
{
    const u32 after = engineState();
    if (category > ZORBEL_EVENT_STORY)
        FUZZ_CHECK(!handled);
    if (category != ZORBEL_EVENT_STORY)
    {
        // Only story events start, pause or stop a story; the others need one running.
        FUZZ_CHECK(after == before);
        if (!isLive(before))
            FUZZ_CHECK(!handled);
        return;
    }
    switch (type)
    {
    case ZORBEL_STORY_PLAY:
        // A new story starts running, never paused; a story already playing goes on as it was.
        if (isLive(before))
            FUZZ_CHECK(handled && after == before);
        else
            FUZZ_CHECK(handled ? after == Engine::STATE_RUNNING : !isLive(after));
        break;
    case ZORBEL_STORY_STOP:
        FUZZ_CHECK(handled && !isLive(after));
        break;
    case ZORBEL_STORY_PAUSE:
        FUZZ_CHECK(handled && after == (isLive(before) ? u32(Engine::STATE_PAUSED) : before));
        break;
    case ZORBEL_STORY_RESUME:
        FUZZ_CHECK(handled && after == (isLive(before) ? u32(Engine::STATE_RUNNING) : before));
        break;
    default:
        FUZZ_CHECK(!handled && after == before);
        break;
    }
}

void sendTouch(FuzzInput& in, size_t shift)
{
    u8 bytes[sizeof(zorbelTouchEvent_t)] = {};
    const std::string raw = in.bytes(sizeof(bytes));
    std::memcpy(bytes, raw.data(), raw.size());
    const Block record(bytes, sizeof(bytes), shift);
    const u32 before = engineState();
    const bool handled = zorbel_on_event(ZORBEL_EVENT_TOUCH, record.get());
    zorbelTouchEvent_t touch;
    std::memcpy(&touch, bytes, sizeof(touch));
    checkOutcome(ZORBEL_EVENT_TOUCH, touch.type, handled, before);
    // A live engine takes the three touch phases and refuses the rest.
    if (isLive(before))
        FUZZ_CHECK(handled == (touch.type <= ZORBEL_TOUCH_MOVE));
}

void sendPacked(u32 category, FuzzInput& in, size_t shift)
{
    zorbelPackedEvent_t event;
    u8 bytes[sizeof(event)] = {};
    const std::string raw = in.bytes(sizeof(bytes));
    std::memcpy(bytes, raw.data(), raw.size());
    std::memcpy(&event, bytes, sizeof(event));
    // Mostly a type the category knows.
    if (in.flag())
        event.type = in.u8() % 6;

    // The payload, built for what the record says it is, or not there at all.
    std::unique_ptr<Block> payload;
    std::string commandLine;
    const u8 choice = in.u8();
    if (choice % 4 == 0)
    {
        event.payload = 0;
    }
    else if (category == ZORBEL_EVENT_STORY && event.type == ZORBEL_STORY_PLAY)
    {
        zorbelPlayPayload_t play{};
        play.lead[0] = in.u64();
        play.lead[1] = in.u64();
        commandLine = in.piece(200);
        play.commandLine = (choice & 0x10) ? nullptr : commandLine.c_str();
        play.callback = (choice & 0x20) ? nullptr : &onStoryState;
        play.userData = &s_stateReports;
        payload = std::make_unique<Block>(&play, sizeof(play), (choice >> 6) & 7);
    }
    else if (category == ZORBEL_EVENT_WINDOW && event.type == ZORBEL_WINDOW_RESHAPE)
    {
        zorbelReshapePayload_t reshape{};
        reshape.lead[0] = in.u32();
        reshape.lead[1] = in.u32();
        reshape.width = (choice & 0x10) ? in.u32() : in.u16() % 4096;
        reshape.height = (choice & 0x10) ? in.u32() : in.u16() % 4096;
        payload = std::make_unique<Block>(&reshape, sizeof(reshape), (choice >> 6) & 7);
    }
    else
    {
        // A payload the engine has no use for: arbitrary bytes.
        u8 junk[64] = {};
        const std::string rawJunk = in.bytes(sizeof(junk));
        std::memcpy(junk, rawJunk.data(), rawJunk.size());
        payload = std::make_unique<Block>(junk, sizeof(junk), 0);
    }
    if (payload)
        event.payload = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(payload->get()));

    const Block record(&event, sizeof(event), shift);
    const u32 before = engineState();
    const bool handled = zorbel_on_event(category, record.get());
    // A play without its payload has no command line to start from.
    if (category == ZORBEL_EVENT_STORY && event.type == ZORBEL_STORY_PLAY && !event.payload)
        FUZZ_CHECK(!handled && engineState() == before);
    else
        checkOutcome(category, event.type, handled, before);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The engine writes its log file into the working directory.
    if (::chdir(scratchDir().c_str()) != 0)
    {
        std::perror("chdir");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    resetApplication();

    const std::string arguments = in.piece(64);
    zorbelConfig_t config{};
    config.arguments = arguments.c_str();
    FUZZ_CHECK(zorbel_startup(&config.arguments));

    for (int events = 0; events < MAX_EVENTS && !in.empty(); ++events)
    {
        const u8 head = in.u8();
        // Categories 6 and 7 are unknown ones.
        const u32 category = head % 8;
        const size_t shift = (head >> 3) & 7;
        if (head >> 7 && (head & 0x40))
        {
            FUZZ_CHECK(!zorbel_on_event(category, nullptr));
            continue;
        }
        if (category == ZORBEL_EVENT_TOUCH)
            sendTouch(in, shift);
        else
            sendPacked(category, in, shift);
    }

    zorbel_shutdown();
    // Without an engine every event is refused.
    const zorbelTouchEvent_t touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_BEGIN, 0, 0, 1.0f, 1.0f);
    FUZZ_CHECK(!zorbel_on_event(ZORBEL_EVENT_TOUCH, &touch));
    return 0;
}
