// One empty frame of a playing story, beside a reference of the same number of empty virtual
// calls:
// - a window-draw record through zorbel_on_event: every service updated once in creation order
//   (the clock ticks, the input manager takes the touch adapter's snapshot, the sensor manager
//   copies the sensor adapter's statuses), then the application's update and render;
// - the service walk alone (Locator::updateAll);
// - the reference: one empty virtual call per registered service through an array of base
//   pointers, the least any frame that visits every service can cost.

#include "core/IService.h"
#include "core/Locator.h"
#include "entry/EntryPoints.h"
#include "api/EventRecords.h"
#include "engine/SensorManager.h"
#include "libcommon/linux/IosSensor.h"
#include "libcommon/linux/MotionManager.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace ZORBEL;

namespace
{
// A story playing in a temporary working directory (where the engine writes its log and finds the
// story's script), with the sensors running and a touch held, for the whole program. The script's
// frame functions do nothing, so the frame measured is the engine's own.
class StorySession
{
public:
    StorySession()
    {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(m_dir.path()) / "demo" / "scripts", ec);
        test::TempDir::write(m_dir.file("demo/scripts/app.lua"),
                             "Application = {}\n"
                             "function Application.onInitialize() return true end\n"
                             "function Application.onUpdate() end\n"
                             "function Application.onRender() end\n");
        zorbelConfig_t config{};
        config.arguments = "";
        m_ready = zorbel_startup(&config.arguments);
        zorbelPlayPayload_t play{};
        play.commandLine = "dummy_arg -package demo -reason browser_play";
        const zorbelStoryEvent_t event = zorbelMakePackedEvent(ZORBEL_STORY_PLAY, &play);
        m_ready = m_ready && zorbel_on_event(ZORBEL_EVENT_STORY, &event);

        if (auto* sensors = Locator::find<SensorManager>())
        {
            sensors->setEnabled(SENSOR_GYROSCOPE, true);
            sensors->setSensorFusionEnabled(true);
            sensors->resume();
        }
        MotionReading reading;
        reading.timestamp = MotionManager::uptime();
        reading.y = 0.25;
        getPlatformSensor().motionman()->feed(MotionManager::GYROSCOPE, reading);
        getPlatformSensor().opqueue()->flush();
        const zorbelTouchEvent_t touch = zorbelMakeTouchEvent(ZORBEL_TOUCH_BEGIN, 0, 0, 10.0f, 20.0f);
        m_ready = m_ready && zorbel_on_event(ZORBEL_EVENT_TOUCH, &touch);
    }
    ~StorySession()
    {
        const zorbelStoryEvent_t stop = zorbelMakePackedEvent(ZORBEL_STORY_STOP, nullptr);
        zorbel_on_event(ZORBEL_EVENT_STORY, &stop);
        zorbel_shutdown();
    }

    bool ready() const { return m_ready; }

private:
    test::TempDir m_dir;
    test::WorkingDirectory m_workingDirectory{m_dir.path()};
    bool m_ready = false;
};

StorySession& session()
{
    static StorySession s_session;
    return s_session;
}

void BM_EmptyFrame(benchmark::State& state)
{
    if (!session().ready())
    {
        state.SkipWithError("the story did not start");
        return;
    }
    const zorbelWindowEvent_t draw = zorbelMakePackedEvent(ZORBEL_WINDOW_DRAW, nullptr);
    for (auto _ : state)
    {
        const bool drawn = zorbel_on_event(ZORBEL_EVENT_WINDOW, &draw);
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["services"] = static_cast<double>(Locator::getCount());
}
BENCHMARK(BM_EmptyFrame);

void BM_ServiceWalk(benchmark::State& state)
{
    if (!session().ready())
    {
        state.SkipWithError("the story did not start");
        return;
    }
    for (auto _ : state)
    {
        Locator::updateAll();
        benchmark::ClobberMemory();
    }
    state.counters["services"] = static_cast<double>(Locator::getCount());
}
BENCHMARK(BM_ServiceWalk);

// The reference: services that do nothing, called through base pointers the compiler cannot see
// through.
class EmptyService : public IService
{
public:
    bool onStartup() override { return true; }
    void onUpdate() override {}
    bool onPause() override { return true; }
    bool onResume() override { return true; }
    bool onShutdown() override { return true; }
};

void BM_Reference_EmptyVirtualCalls(benchmark::State& state)
{
    const u32 count = session().ready() ? Locator::getCount() : 23;
    std::vector<std::unique_ptr<IService>> services;
    std::vector<IService*> pointers;
    for (u32 i = 0; i < count; ++i)
    {
        services.push_back(std::make_unique<EmptyService>());
        pointers.push_back(services.back().get());
    }
    benchmark::DoNotOptimize(pointers.data());
    for (auto _ : state)
    {
        for (IService* service : pointers)
            service->onUpdate();
        benchmark::ClobberMemory();
    }
    state.counters["services"] = static_cast<double>(count);
}
BENCHMARK(BM_Reference_EmptyVirtualCalls);
} // namespace
