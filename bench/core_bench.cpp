// Core types against their standard-library counterparts, each pair in the same run.
#include "core/String.h"
#include "core/THashTable.h"
#include "core/TSPSCQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace ZORBEL;

namespace
{
// Names of the kind the engine hashes: class names, parameters, paths.
std::vector<std::string> makeNames(u32 count)
{
    static const char* stems[] = {
        "ModelResource",         "g_diffuseTexture",         "scripts/app.lua", "AudioResource",
        "u_worldViewProjection", "common:fonts/default.fnt", "ParticleSystem",  "load"};
    std::vector<std::string> names;
    names.reserve(count);
    for (u32 i = 0; i < count; ++i)
        names.push_back(std::string(stems[i % 8]) + "_" + std::to_string(i));
    return names;
}

// ---------------------------------------------------------------- hashing

void BM_hashstr(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames(256);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(hashstr(names[i].c_str()));
        i = (i + 1) & 255;
    }
}
BENCHMARK(BM_hashstr);

void BM_stdHashStringView(benchmark::State& state)
{
    const std::vector<std::string> names = makeNames(256);
    const std::hash<std::string_view> hasher;
    size_t i = 0;
    for (auto _ : state)
    {
        // Measured from a C string, as hashstr is, so the length scan counts for both.
        benchmark::DoNotOptimize(hasher(std::string_view(names[i].c_str())));
        i = (i + 1) & 255;
    }
}
BENCHMARK(BM_stdHashStringView);

// ---------------------------------------------------------------- lookup by hash

constexpr u32 TABLE_ENTRIES = 1000;

std::vector<u32> tableKeys()
{
    std::vector<u32> keys;
    for (const std::string& name : makeNames(TABLE_ENTRIES))
        keys.push_back(hashstr(name.c_str()));
    return keys;
}

std::vector<u32> lookupOrder(const std::vector<u32>& keys)
{
    std::vector<u32> order(keys);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

void BM_THashTableFind(benchmark::State& state)
{
    const std::vector<u32> keys = tableKeys();
    const std::vector<u32> order = lookupOrder(keys);
    THashTable<void*> table(257);
    for (u32 key : keys)
        table.insert(key, reinterpret_cast<void*>(uintptr_t(key)));
    size_t i = 0;
    void* out = nullptr;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.find(order[i], &out));
        benchmark::DoNotOptimize(out);
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_THashTableFind);

void BM_unorderedMapFind(benchmark::State& state)
{
    const std::vector<u32> keys = tableKeys();
    const std::vector<u32> order = lookupOrder(keys);
    std::unordered_map<u32, void*> map;
    for (u32 key : keys)
        map.emplace(key, reinterpret_cast<void*>(uintptr_t(key)));
    size_t i = 0;
    void* out = nullptr;
    for (auto _ : state)
    {
        auto it = map.find(order[i]);
        const bool found = it != map.end();
        if (found)
            out = it->second;
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(out);
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_unorderedMapFind);

// ---------------------------------------------------------------- construct and destroy

const char* textOfLength(i64 length)
{
    static std::string texts[2] = {std::string(24, 's'), std::string(200, 'l')};
    return length <= 24 ? texts[0].c_str() : texts[1].c_str();
}

void BM_StringConstructDestroy(benchmark::State& state)
{
    const char* text = textOfLength(state.range(0));
    for (auto _ : state)
    {
        String s(text);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StringConstructDestroy)->Arg(24)->Arg(200);

void BM_stdStringConstructDestroy(benchmark::State& state)
{
    const char* text = textOfLength(state.range(0));
    for (auto _ : state)
    {
        std::string s(text);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_stdStringConstructDestroy)->Arg(24)->Arg(200);

// ---------------------------------------------------------------- two threads
// Google Benchmark runs both threads for the same number of iterations and starts their loops
// together, after the setup that thread 0 does; thread 0 tears down once both have finished.
//
// HandOver: thread 0 produces, thread 1 consumes, as fast as each can; the producer runs
// ahead, so a backlog builds up and is stored (nodes for the queue, blocks for the deque).
// PingPong: one item goes to thread 1 on one queue and comes back on a second; the queues
// stay in their steady state (the SPSC queue lives on recycled nodes), and each iteration
// is one round trip.

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The two queues compared, each with a push and a pop that spins until an item is there.
struct SpscQueue
{
    TSPSCQueue<u64> queue;

    void push(u64 value) { queue.enqueue(value); }
    u64 pop()
    {
        u64 value = 0;
        while (!queue.dequeue(&value))
            spinPause();
        return value;
    }
};

struct LockedDeque
{
    std::mutex mutex;
    std::deque<u64> items;
    // Lets a waiting consumer spin outside the lock instead of starving the producer.
    std::atomic<u32> size{0};

    void push(u64 value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(value);
        size.store(static_cast<u32>(items.size()));
    }
    u64 pop()
    {
        for (;;)
        {
            while (size.load() == 0)
                spinPause();
            std::lock_guard<std::mutex> lock(mutex);
            if (!items.empty())
            {
                const u64 value = items.front();
                items.pop_front();
                size.store(static_cast<u32>(items.size()));
                return value;
            }
        }
    }
};

template <typename TQueue> struct QueuePair
{
    TQueue there;
    TQueue back;
};

// Made by thread 0 before both loops start, deleted by it after both have ended.
template <typename TQueue> QueuePair<TQueue>* s_pair = nullptr;

template <typename TQueue> void handOver(benchmark::State& state)
{
    if (state.thread_index() == 0)
        s_pair<TQueue> = new QueuePair<TQueue>();
    u64 value = 0;
    for (auto _ : state)
    {
        if (state.thread_index() == 0)
            s_pair<TQueue>->there.push(value++);
        else
            benchmark::DoNotOptimize(s_pair<TQueue>->there.pop());
    }
    if (state.thread_index() == 0)
    {
        delete s_pair<TQueue>;
        s_pair<TQueue> = nullptr;
    }
}

template <typename TQueue> void pingPong(benchmark::State& state)
{
    if (state.thread_index() == 0)
        s_pair<TQueue> = new QueuePair<TQueue>();
    u64 value = 0;
    for (auto _ : state)
    {
        if (state.thread_index() == 0)
        {
            s_pair<TQueue>->there.push(value);
            value = s_pair<TQueue>->back.pop() + 1;
        }
        else
        {
            s_pair<TQueue>->back.push(s_pair<TQueue>->there.pop());
        }
    }
    if (state.thread_index() == 0)
    {
        delete s_pair<TQueue>;
        s_pair<TQueue> = nullptr;
    }
}

void BM_TSPSCQueueHandOver(benchmark::State& state)
{
    handOver<SpscQueue>(state);
}
BENCHMARK(BM_TSPSCQueueHandOver)->Threads(2)->UseRealTime();

void BM_mutexDequeHandOver(benchmark::State& state)
{
    handOver<LockedDeque>(state);
}
BENCHMARK(BM_mutexDequeHandOver)->Threads(2)->UseRealTime();

void BM_TSPSCQueuePingPong(benchmark::State& state)
{
    pingPong<SpscQueue>(state);
}
BENCHMARK(BM_TSPSCQueuePingPong)->Threads(2)->UseRealTime();

void BM_mutexDequePingPong(benchmark::State& state)
{
    pingPong<LockedDeque>(state);
}
BENCHMARK(BM_mutexDequePingPong)->Threads(2)->UseRealTime();
} // namespace
