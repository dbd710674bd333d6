// Lock/unlock pairs per second of the lock-free byte ring against a mutex-guarded ring with the
// same in-place interface, on one thread (uncontended cost) and between two threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/SPSCCircularBuffer.h"

using ZORBEL::SPSCCircularBuffer;
using ZORBEL::u32;
using ZORBEL::u64;

namespace
{
// Reference: a ring with the same contract (contiguous spans, first bytes copied behind the end
// for reads across it) where every call takes one mutex.
class MutexRing
{
public:
    MutexRing(u32 capacity, u32 overlap, u32 minChunk)
        : m_buffer(capacity), m_usable(capacity - overlap), m_overlap(overlap), m_minChunk(minChunk)
    {
    }

    char* lockWrite(u32& size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Too close to the end: the writer starts the next lap, once the reader is in this one.
        if (!m_ahead && m_write > m_usable - m_minChunk)
        {
            m_ahead = true;
            m_end = m_write;
            m_write = 0;
        }
        size = m_ahead ? m_read - m_write : m_usable - m_write;
        if (size < m_minChunk)
        {
            size = 0;
            return nullptr;
        }
        return m_buffer.data() + m_write;
    }

    void unlockWrite(u32 written)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_write += written;
        m_used += written;
    }

    char* lockRead(u32& size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ahead && m_read == m_end)
        {
            m_ahead = false;
            m_read = 0;
        }
        const u32 contiguous = m_ahead ? m_end - m_read : m_write - m_read;
        size = contiguous;
        if (m_ahead && contiguous > 0 && contiguous < m_overlap && m_used >= m_overlap)
        {
            std::memcpy(m_buffer.data() + m_end, m_buffer.data(), m_overlap - contiguous);
            size = m_overlap;
        }
        if (size == 0 || size < m_overlap)
        {
            size = 0;
            return nullptr;
        }
        return m_buffer.data() + m_read;
    }

    void unlockRead(u32 consumed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_used -= consumed;
        if (m_ahead && consumed > m_end - m_read)
        {
            consumed -= m_end - m_read;
            m_ahead = false;
            m_read = 0;
        }
        m_read += consumed;
    }

private:
    std::mutex m_mutex;
    std::vector<char> m_buffer;
    u32 m_usable;
    u32 m_overlap;
    u32 m_minChunk;
    u32 m_write = 0;
    u32 m_read = 0;
    u32 m_end = 0;
    u32 m_used = 0;
    bool m_ahead = false;
};

struct LockFree
{
    static SPSCCircularBuffer* make(u32 capacity, u32 overlap, u32 minChunk)
    {
        return new SPSCCircularBuffer(capacity, nullptr, overlap, minChunk);
    }
};

struct Locked
{
    static MutexRing* make(u32 capacity, u32 overlap, u32 minChunk)
    {
        return new MutexRing(capacity, overlap, minChunk);
    }
};

// One thread writes a chunk and reads back what is there, one pair of each per iteration.
// Without a wrap: the chunk divides the ring and there is no overlap. With one: a small ring, a
// chunk that does not divide it and an overlap, so reads across the end copy into the margin.
template <typename TMaker>
void pairsOneThread(benchmark::State& state, u32 capacity, u32 overlap, u32 minChunk, u32 chunk)
{
    auto* ring = TMaker::make(capacity, overlap, minChunk);
    for (auto _ : state)
    {
        u32 size = 0;
        char* out = ring->lockWrite(size);
        if (out)
        {
            out[0] = 1;
            ring->unlockWrite(std::min(size, chunk));
        }
        const char* in = ring->lockRead(size);
        benchmark::DoNotOptimize(in);
        if (in)
            ring->unlockRead(size);
    }
    state.SetItemsProcessed(state.iterations());
    delete ring;
}

template <typename TMaker> void BM_PairsNoWrapCopy(benchmark::State& state)
{
    pairsOneThread<TMaker>(state, 64 * 1024, 0, 1, 256);
}

template <typename TMaker> void BM_PairsWrapAndOverlapCopy(benchmark::State& state)
{
    pairsOneThread<TMaker>(state, 4096 + 512, 512, 256, 1000);
}

// Two threads: thread 0 writes and thread 1 reads one 256-byte chunk per iteration through a ring
// whose usable size is not a multiple of the chunk, so reads across the end use the margin.
template <typename TMaker> void BM_PairsTwoThreads(benchmark::State& state)
{
    constexpr u32 CHUNK = 256;
    static auto* ring = TMaker::make(16000 + CHUNK, CHUNK, CHUNK);
    const bool writer = state.thread_index() == 0;
    for (auto _ : state)
    {
        u32 size = 0;
        if (writer)
        {
            char* out = nullptr;
            while (!(out = ring->lockWrite(size)))
                std::this_thread::yield();
            out[0] = 1;
            ring->unlockWrite(CHUNK);
        }
        else
        {
            const char* in = nullptr;
            while (!(in = ring->lockRead(size)))
                std::this_thread::yield();
            benchmark::DoNotOptimize(in[0]);
            ring->unlockRead(CHUNK);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK_TEMPLATE(BM_PairsNoWrapCopy, LockFree);
BENCHMARK_TEMPLATE(BM_PairsNoWrapCopy, Locked);
BENCHMARK_TEMPLATE(BM_PairsWrapAndOverlapCopy, LockFree);
BENCHMARK_TEMPLATE(BM_PairsWrapAndOverlapCopy, Locked);
BENCHMARK_TEMPLATE(BM_PairsTwoThreads, LockFree)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PairsTwoThreads, Locked)->Threads(2)->UseRealTime();
