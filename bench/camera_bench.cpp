// The camera controller's frame and its sensor debug stream.
//
// BM_ControllerUpdate/N: one onUpdate with N tracked actors (bones looked up by name, placed in
// the world and projected each frame), beside BM_ReferenceTrackingWork/N: a plain loop doing only
// the unavoidable part of it (the same lookups, bone world transforms and projections, and the
// quaternion chain of the view rotation).
// BM_SensorServerIdleCpu: CPU seconds of the server thread over 2 s with one idle client, beside
// BM_ReferenceSleepLoopCpu: a thread sleeping 1 ms per pass for the same 2 s.
// BM_SensorStreamLatency: from sendSensorData to the client's read (median of the repetitions).
#include "HeadlessResources.h"

#include "application/Application.h"
#include "core/TObjectManager.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGCameraController.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SensorStream.h"
#include "scene/ModelTestSupport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <fstream>
#include <thread>

using namespace ZORBEL;

namespace
{
// Every hook does nothing and onInitialize reports success, so CameraWorld can hold an Application
// while the only per-frame work is what each benchmark calls itself.
class BenchApplication : public Application
{
public:
    bool onInitialize() override { return true; }
    void onPause() override {}
    void onResume() override {}
    void onTerminate() override {}
    void onRotation(EDeviceRotation) override {}
    void onUpdate() override {}
    void onRender() override {}
};

// Eight boned actors in a ring ahead of a camera at the origin.
struct CameraWorld
{
    // Members are built in declaration order, so this helper, and the two-bone model it writes
    // under its root as models/bone.mdl, is in place before the scene and its actors are built and
    // load "models:bone.mdl". Moving a member above it would break that order.
    bench::HeadlessResources resources{[](const std::string& root)
                                       {
                                           ModelResource model;
                                           test::makeTwoBoneModel(model, nullptr);
                                           MemoryStream bytes;
                                           model.write(&bytes);
                                           std::filesystem::create_directories(root + "/models");
                                           std::ofstream(root + "/models/bone.mdl", std::ios::binary)
                                               .write(reinterpret_cast<const char*>(bytes.data()),
                                                      std::streamsize(bytes.size()));
                                       }};
    BenchApplication application;
    TObjectManager<void>* handles = Locator::getGeneric<TObjectManager<void>>();
    std::unique_ptr<SceneGraph> scene = std::make_unique<SceneGraph>(nullptr);
    // Built from scene in its default initializer, so scene must stay declared above camera.
    SGCamera* camera = scene->createNode<SGCamera>(String("eye"), nullptr);
    // Non-owning: the object is handed to the camera's components in the constructor and is only
    // reached through this pointer afterwards.
    SGCameraController* controller = nullptr;
    std::vector<SGModelInstance*> actors;

    // tracked must be at most 8, because it indexes the eight actors. With 0 the controller gets
    // no tracking actors.
    explicit CameraWorld(u32 tracked)
    {
        camera->getCamera().setPerspective(Radian(1.2f), 0.1f, 100.0f);
        for (u32 i = 0; i < 8; ++i)
        {
            SGModelInstance* actor =
                scene->createNode<SGModelInstance>(String(("actor" + std::to_string(i)).c_str()), nullptr);
            actor->setModel(Uri("models:bone.mdl"));
            // The eight angles run from -0.35 to 0.35 rad in steps of 0.1. For i = 0, sin and cos
            // of -0.35 are about -0.343 and 0.939, which puts the actor at about (-1.71, -1,
            // -4.70): radius 5 in the x-z plane, one unit down, ahead along -z.
            const f32 angle = (f32(i) - 3.5f) * 0.1f;
            actor->setLocalPosition(Vector3(5.0f * std::sin(angle), -1.0f, -5.0f * std::cos(angle)));
            actors.push_back(actor);
        }
        // release() passes the object to addComponent, so the unique_ptr no longer deletes it;
        // controller keeps the raw address.
        auto made = std::make_unique<SGCameraController>();
        controller = made.get();
        controller->setCamera(camera);
        camera->addComponent(made.release());
        for (u32 i = 0; i < tracked; ++i)
            controller->addTrackingActor(actors[i], String("root/tip"), 1.0f);
        // Two zero-time scene updates before any timing, so the timed frames start from a graph
        // that has already been updated.
        scene->update(0);
        scene->update(0);
    }
    // Drops the scene, with its nodes and the controller component, in the destructor body, before
    // any member is destroyed, while resources and application still exist.
    ~CameraWorld() { scene.reset(); }
    // False when there is no headless GL device, or when the first actor does not report the
    // model's two transforms; each benchmark then skips instead of timing an empty scene.
    bool usable() const { return resources.device && actors[0]->getTransformCount() == 2; }
};

void BM_ControllerUpdate(benchmark::State& state)
{
    // Run with 0 and 8 tracked actors; the loop times onUpdate alone, with no scene update between
    // calls.
    CameraWorld world(u32(state.range(0)));
    if (!world.usable())
    {
        state.SkipWithError("no headless GL display or model");
        return;
    }
    for (auto _ : state)
        world.controller->onUpdate();
    benchmark::DoNotOptimize(world.camera->getLocalTransform());
}
BENCHMARK(BM_ControllerUpdate)->Arg(0)->Arg(8);

void BM_ReferenceTrackingWork(benchmark::State& state)
{
    // Builds the same world without tracking, so only the loop below does the work the controller
    // would do.
    CameraWorld world(0);
    if (!world.usable())
    {
        state.SkipWithError("no headless GL display or model");
        return;
    }
    const u32 count = u32(state.range(0));
    RenderDevice* device = world.resources.device;
    const String bone("root/tip");
    Quaternion parts[6] = {Quaternion(Vector3(0, 1, 0), Radian(0.1f)),
                           Quaternion(),
                           Quaternion(),
                           Quaternion(),
                           Quaternion(Vector3(1, 0, 0), Radian(0.2f)),
                           Quaternion(Vector3(0, 0, 1), Radian(0.3f))};
    for (auto _ : state)
    {
        // Smallest distance of a projected bone from the screen centre. With count 0 no actor runs
        // and it stays 2.
        f32 best = 2.0f;
        for (u32 i = 0; i < count; ++i)
        {
            SGModelInstance* actor = world.actors[i];
            // Looked up by name on every pass, as the controller does, rather than once outside
            // the loop.
            const u32 index = actor->findTransformIndexByName(bone.c_str());
            const Vector3 p = device->project(world.camera->getCamera(), actor->getBoneWorld(index).position);
            best = std::min(best, std::sqrt(p.x * p.x + p.y * p.y));
        }
        // Multiplies the six parts in order, three of them identity, for the view-rotation chain.
        // This runs even when count is 0.
        Quaternion r = parts[0];
        for (u32 i = 1; i < 6; ++i)
            r = r * parts[i];
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReferenceTrackingWork)->Arg(0)->Arg(8);

// CPU time of the calling thread only. For example, 3 s and 250000000 ns give 3.25.
f64 threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return f64(now.tv_sec) + f64(now.tv_nsec) * 1e-9;
}

// Returns a connected socket, or -1. A socket that was created but failed to connect is closed
// first, so no descriptor leaks.
int connectLoopback(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void BM_SensorServerIdleCpu(benchmark::State& state)
{
    for (auto _ : state)
    {
        SGCameraController controller;
        // Port 0 lets the system choose a free port; the bound port is read back to connect.
        controller.setSensorServerPort(0);
        controller.startSensorServer();
        const int fd = connectLoopback(controller.getSensorServerBoundPort());
        // Waits until the server counts the client, so the two measured seconds cover an idle
        // connection rather than the accept.
        while (SGCameraController::getServerConnectionCount() < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const f64 before = controller.getSensorServer()->getThreadCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const f64 used = controller.getSensorServer()->getThreadCpuSeconds() - before;
        // Iteration time is the server thread's CPU seconds, not wall time, so the reported time
        // and cpu_ms_per_2s match.
        state.SetIterationTime(used);
        state.counters["cpu_ms_per_2s"] = used * 1e3;
        if (fd >= 0)
            ::close(fd);
    }
}
BENCHMARK(BM_SensorServerIdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReferenceSleepLoopCpu(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::atomic<bool> running{true};
        f64 used = 0.0;
        // The thread measures its own CPU time. join() makes its write to used visible before it
        // is read below.
        std::thread loop(
            [&]
            {
                const f64 start = threadCpuSeconds();
                while (running.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(1000));
                used = threadCpuSeconds() - start;
            });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        running.store(false);
        loop.join();
        state.SetIterationTime(used);
        state.counters["cpu_ms_per_2s"] = used * 1e3;
    }
}
BENCHMARK(BM_ReferenceSleepLoopCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One server and client for all iterations. Each pass times one record, from the send until a full
// record has been read.
void BM_SensorStreamLatency(benchmark::State& state)
{
    SGCameraController controller;
    controller.setSensorServerPort(0);
    controller.startSensorServer();
    const int fd = connectLoopback(controller.getSensorServerBoundPort());
    while (SGCameraController::getServerConnectionCount() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char record[SGCameraController::SENSOR_RECORD_SIZE];
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        controller.sendSensorData(1, Quaternion());
        size_t got = 0;
        // recv may return part of a record, so reading continues until SENSOR_RECORD_SIZE bytes
        // arrive. It stops early if the peer closes or an error occurs.
        while (got < sizeof(record))
        {
            const ssize_t n = ::recv(fd, record + got, sizeof(record) - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        state.SetIterationTime(std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count());
    }
    ::close(fd);
}
// Five repetitions, with only their aggregates reported, give the median the header refers to.
BENCHMARK(BM_SensorStreamLatency)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
} // namespace
