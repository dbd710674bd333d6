// Job queue hand-off and the engine's lookups, each beside a plain standard-library reference:
// - job latency (enqueue of one job until it has run on the worker) and throughput (batches of
//   jobs run and collected), against a std::thread + std::condition_variable queue;
// - a service lookup by type record, against a std::unordered_map lookup;
// - an object-handle resolve, against a std::unordered_map lookup.

#include "core/IJob.h"
#include "core/JobQueue.h"
#include "core/Locator.h"
#include "core/Service.h"
#include "core/TObjectManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace ZORBEL;

namespace
{

// ---------------------------------------------------------------------------------------------
// Job queues

class FlagJob : public IJob
{
public:
    // Runs on the worker thread. The release store pairs with the acquire load in waitExecuted, so
    // the owner sees the job as run. The 1 it returns is what onComplete adds to m_sum.
    int onExecute(void*) override
    {
        m_executed.store(true, std::memory_order_release);
        return 1;
    }
    // Runs on the thread that collects results, so m_sum counts the collections of this job.
    void onComplete(int result) override { m_sum += result; }

    // Atomic because the worker sets the flag while the owner spins on it. m_sum stays plain
    // because only the collecting thread touches it.
    std::atomic<bool> m_executed{false};
    long m_sum = 0;
};

// The reference: one worker thread, a mutex-guarded deque of jobs woken by a condition variable,
// and a mutex-guarded deque of results that the owner collects.
class StdJobQueue
{
public:
    // m_worker is declared last, so the mutexes, deques and m_quit are built before the thread
    // starts calling run.
    StdJobQueue() : m_worker([this] { run(); }) {}
    // m_quit is set under the lock so that the worker's wait predicate cannot miss it. The worker
    // returns as soon as it sees m_quit, even with jobs still queued, and join waits for that
    // return.
    ~StdJobQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }

    void enqueue(IJob* job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(job);
        }
        m_wake.notify_one();
    }

    // The results are swapped out under the lock, and onComplete runs after the lock is released.
    // The return value is the number collected, 0 when nothing has finished yet.
    unsigned collectResults()
    {
        std::deque<std::pair<IJob*, int>> done;
        {
            std::lock_guard<std::mutex> lock(m_resultsMutex);
            done.swap(m_results);
        }
        for (auto& [job, result] : done)
            job->onComplete(result);
        return static_cast<unsigned>(done.size());
    }

private:
    // The predicate keeps spurious wakeups from popping an empty deque. The job runs outside
    // m_mutex so enqueue is not blocked. Its result is posted under a second mutex, so collecting
    // does not contend with enqueueing.
    void run()
    {
        for (;;)
        {
            IJob* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
                if (m_quit)
                    return;
                job = m_jobs.front();
                m_jobs.pop_front();
            }
            const int result = job->onExecute(nullptr);
            std::lock_guard<std::mutex> lock(m_resultsMutex);
            m_results.emplace_back(job, result);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<IJob*> m_jobs;
    bool m_quit = false;
    std::mutex m_resultsMutex;
    std::deque<std::pair<IJob*, int>> m_results;
    std::thread m_worker;
};

// Busy-waits instead of blocking, so the latency measured includes no wakeup of the owner thread.
void waitExecuted(FlagJob& job)
{
    while (!job.m_executed.load(std::memory_order_acquire))
    {
    }
}

void BM_JobQueueLatency(benchmark::State& state)
{
    JobQueue queue("bench_latency", true);
    FlagJob job;
    for (auto _ : state)
    {
        job.reset();
        // A relaxed store is enough here because the flag is reset before the enqueue, and the
        // enqueue hands the job to the worker.
        job.m_executed.store(false, std::memory_order_relaxed);
        queue.enqueue(&job, nullptr, false, false);
        waitExecuted(job);
        // The result is posted just after onExecute returns; collect it before the job is reused.
        while (queue.collectResults() == 0)
        {
        }
    }
    benchmark::DoNotOptimize(job.m_sum);
}
// Real time is used because the work spans two threads.
BENCHMARK(BM_JobQueueLatency)->UseRealTime();

void BM_StdQueueLatency(benchmark::State& state)
{
    StdJobQueue queue;
    FlagJob job;
    for (auto _ : state)
    {
        job.m_executed.store(false, std::memory_order_relaxed);
        queue.enqueue(&job);
        waitExecuted(job);
        while (queue.collectResults() == 0)
        {
        }
    }
    benchmark::DoNotOptimize(job.m_sum);
}
BENCHMARK(BM_StdQueueLatency)->UseRealTime();

constexpr int BATCH = 1000;

// Queues a batch of jobs, waits until the last one has run (jobs run in order) and collects the
// results, as an owner collecting once per frame would.
template <typename TQueue, typename TEnqueue>
void runBatches(benchmark::State& state, TQueue& queue, TEnqueue enqueue)
{
    // The same 1,000 jobs are reused in every iteration. Their flags are reset before each job is
    // queued again.
    std::vector<FlagJob> jobs(BATCH);
    for (auto _ : state)
    {
        for (FlagJob& job : jobs)
        {
            job.m_executed.store(false, std::memory_order_relaxed);
            enqueue(queue, job);
        }
        waitExecuted(jobs.back());
        unsigned collected = 0;
        // collectResults can return part of a batch, so the loop sums until all 1,000 results, one
        // per job, have been collected.
        while (collected < static_cast<unsigned>(BATCH))
            collected += queue.collectResults();
    }
    // One item per job, so the reported rate is in jobs per second.
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_JobQueueThroughput(benchmark::State& state)
{
    JobQueue queue("bench_batch", true);
    runBatches(state, queue, [](JobQueue& q, FlagJob& job) { q.enqueue(&job, nullptr, false, false); });
}
BENCHMARK(BM_JobQueueThroughput)->UseRealTime();

void BM_StdQueueThroughput(benchmark::State& state)
{
    StdJobQueue queue;
    runBatches(state, queue, [](StdJobQueue& q, FlagJob& job) { q.enqueue(&job); });
}
BENCHMARK(BM_StdQueueThroughput)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Service lookup: a registry about the size of a running engine's (GlobalTime and 22 services).

#define BENCH_SERVICE(Name)                                                                                  \
    class Name : public Service<Name>                                                                        \
    {                                                                                                        \
        ZORBEL_RTTI(Name, IService)                                                                          \
    };
// Each expansion defines an empty service type with its own RTTI record. The 21 stubs and
// TObjectManager<void> make the 22 services.
BENCH_SERVICE(RenderDeviceStub)
BENCH_SERVICE(OSDManagerStub)
BENCH_SERVICE(AudioDeviceStub)
BENCH_SERVICE(UriManagerStub)
BENCH_SERVICE(ResourceManagerStub)
BENCH_SERVICE(RenderDebugStub)
BENCH_SERVICE(InputManagerStub)
BENCH_SERVICE(SensorManagerStub)
BENCH_SERVICE(PhysicsManagerStub)
BENCH_SERVICE(ScriptManagerStub)
BENCH_SERVICE(AudioManagerStub)
BENCH_SERVICE(AnalyticsManagerStub)
BENCH_SERVICE(StatManagerStub)
BENCH_SERVICE(ResourceFactoryStub)
BENCH_SERVICE(NodeFactoryStub)
BENCH_SERVICE(ComponentFactoryStub)
BENCH_SERVICE(VideoCubeManagerStub)
BENCH_SERVICE(StoryManagerStub)
BENCH_SERVICE(SceneManagerStub)
BENCH_SERVICE(RenderManagerStub)
BENCH_SERVICE(FlipbookManagerStub)
#undef BENCH_SERVICE

void fillRegistry()
{
    // The results are discarded. The calls fill the registry that the lookups below search, in the
    // order listed, and ResourceManagerStub is the 5th entry and SceneManagerStub the 20th.
    Locator::initialize();
    Locator::getGeneric<RenderDeviceStub>();
    Locator::getGeneric<OSDManagerStub>();
    Locator::getGeneric<AudioDeviceStub>();
    Locator::getGeneric<UriManagerStub>();
    Locator::getGeneric<ResourceManagerStub>();
    Locator::getGeneric<RenderDebugStub>();
    Locator::getGeneric<InputManagerStub>();
    Locator::getGeneric<SensorManagerStub>();
    Locator::getGeneric<PhysicsManagerStub>();
    Locator::getGeneric<ScriptManagerStub>();
    Locator::getGeneric<AudioManagerStub>();
    Locator::getGeneric<AnalyticsManagerStub>();
    Locator::getGeneric<StatManagerStub>();
    Locator::getGeneric<ResourceFactoryStub>();
    Locator::getGeneric<NodeFactoryStub>();
    Locator::getGeneric<ComponentFactoryStub>();
    Locator::getGeneric<TObjectManager<void>>();
    Locator::getGeneric<VideoCubeManagerStub>();
    Locator::getGeneric<StoryManagerStub>();
    Locator::getGeneric<SceneManagerStub>();
    Locator::getGeneric<RenderManagerStub>();
    Locator::getGeneric<FlipbookManagerStub>();
}

void BM_LocatorLookup(benchmark::State& state)
{
    fillRegistry();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Locator::getGeneric<ResourceManagerStub>());
        benchmark::DoNotOptimize(Locator::getGeneric<SceneManagerStub>());
    }
    state.SetItemsProcessed(state.iterations() * 2);
    // The registry is torn down so that the next benchmark starts again from fillRegistry.
    Locator::terminate();
}
BENCHMARK(BM_LocatorLookup);

void BM_UnorderedMapServiceLookup(benchmark::State& state)
{
    fillRegistry();
    std::unordered_map<u32, IService*> services;
    // The map is built from the Locator's own entries, keyed by RTTI hash, so both benchmarks find
    // the same objects.
    for (u32 i = 0; i < Locator::getCount(); ++i)
        services.emplace(Locator::getAt(i)->getRTTI()->hash, Locator::getAt(i));
    for (auto _ : state)
    {
        // find(...)->second does not check for end. Both types are present because fillRegistry
        // registered them.
        benchmark::DoNotOptimize(services.find(ResourceManagerStub::_RTTI()->hash)->second);
        benchmark::DoNotOptimize(services.find(SceneManagerStub::_RTTI()->hash)->second);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    Locator::terminate();
}
BENCHMARK(BM_UnorderedMapServiceLookup);

// ---------------------------------------------------------------------------------------------
// Handle resolve: 4000 live handles looked up in a shuffled order.

constexpr int HANDLES = 4000;

std::vector<u32> shuffledValues(const std::vector<TObjectHandle<void>>& handles)
{
    std::vector<u32> values;
    for (const auto& h : handles)
        values.push_back(h.getValue());
    // A fixed seed gives the same order in every run. The shuffle keeps the lookups from walking
    // the handles in the order they were created.
    std::shuffle(values.begin(), values.end(), std::mt19937(12345));
    return values;
}

void BM_ObjectManagerResolve(benchmark::State& state)
{
    TObjectManager<void> manager;
    manager.onStartup();
    // The vector is never resized after this point, so the addresses handed to newHandle stay
    // valid for the whole run.
    std::vector<int> objects(HANDLES);
    std::vector<TObjectHandle<void>> handles;
    for (int& object : objects)
        handles.push_back(manager.newHandle(&object));
    const std::vector<u32> values = shuffledValues(handles);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager.resolve(TObjectHandle<void>(values[i])));
        // The index wraps to 0 after the 4,000th value.
        i = i + 1 == values.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ObjectManagerResolve);

void BM_UnorderedMapResolve(benchmark::State& state)
{
    TObjectManager<void> manager;
    manager.onStartup();
    std::vector<int> objects(HANDLES);
    std::vector<TObjectHandle<void>> handles;
    std::unordered_map<u32, void*> table;
    for (int& object : objects)
    {
        handles.push_back(manager.newHandle(&object));
        // Each handle value maps to the same pointer the manager holds for it, so both benchmarks
        // resolve the same values in the same order.
        table.emplace(handles.back().getValue(), &object);
    }
    const std::vector<u32> values = shuffledValues(handles);
    size_t i = 0;
    for (auto _ : state)
    {
        const auto it = table.find(values[i]);
        benchmark::DoNotOptimize(it == table.end() ? nullptr : it->second);
        i = i + 1 == values.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapResolve);

} // namespace
