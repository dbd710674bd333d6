#pragma once

#include "core/NonCopyable.h"
#include "core/SPSCCircularBuffer.h"
#include "core/Types.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace ZORBEL
{
// One writing thread's byte ring of stream records: the foundation's lock-free ring, whose range
// queues hand the written and freed spans across. Records that do not fit are dropped, never
// waited for.
class CBuffer : public SPSCCircularBuffer
{
public:
    CBuffer(u32 size, u32 minimumWrite)
        : SPSCCircularBuffer(size, nullptr, 0, minimumWrite == 0 ? 1 : minimumWrite)
    {
    }
};

// Rings for several writing threads, read by one reader thread. Each writing thread gets a ring of
// its own on its first write (under the table's exclusive lock); writes and reads look the table
// up shared. A write that brings a ring's used bytes to the signal threshold wakes the reader.
class Multibuffer : public NonCopyable
{
public:
    Multibuffer(u32 bufferSize, u32 minimumWrite, u32 signalThreshold);

    // The calling thread's free span of at least the minimum write, or null (available 0).
    char* lockWrite(u32& available);
    void unlockWrite(u32 written);
    // The first ring in table order holding bytes: its filled span, or null (available 0).
    char* lockRead(u32& available);
    // Releases bytes of the span lockRead last gave.
    void unlockRead(u32 consumed);
    // Reader only: releases everything the rings hold, while writers may go on writing.
    void discardQueued();
    // Only while no thread writes or reads.
    void reset();
    // Waits until a write reaches the signal threshold or wake() is called (true; the wake-up is
    // consumed), or the timeout passes (false).
    bool waitForData(std::chrono::microseconds timeout);
    void wake();
    bool hasData() const;

    // Key of the calling thread in the table.
    static u32 threadKey();

private:
    CBuffer* findOrCreate(u32 key);

    mutable std::shared_mutex m_tableLock;
    std::map<u32, std::unique_ptr<CBuffer>> m_buffers;
    u32 m_bufferSize;
    u32 m_minimumWrite;
    u32 m_signalThreshold;
    CBuffer* m_reading = nullptr; // the ring of the last lockRead
    std::mutex m_signalMutex;
    std::condition_variable m_signal;
    bool m_woken = false;
};

// The sensor debug stream's server: a thread that listens on the loopback address, serves one
// client at a time and sends it every record queued in the multibuffer, as whole records. A
// client that goes away is found by the failed write; the server then listens again for the next
// one. Destroying the server stops and joins its thread and forgets its clients.
class SensorStreamServer : public NonCopyable
{
public:
    static constexpr u32 BUFFER_SIZE = 40; // two records
    static constexpr u32 MINIMUM_WRITE = 20;
    static constexpr u32 SIGNAL_THRESHOLD = 1;

    // clientCount: the process-wide count of clients this server adds its own to.
    SensorStreamServer(unsigned short port, std::atomic<i32>& clientCount);
    ~SensorStreamServer();

    // The bound port once listening (waits until the thread has tried), else 0.
    unsigned short waitForPort();
    unsigned short getBoundPort() const { return m_boundPort.load(); }
    bool hasClient() const { return m_hasClient.load(); }
    // Writes one record when the calling thread's ring has room; false when it was dropped.
    bool send(i32 id, const f32 xyzw[4]);
    Multibuffer& getBuffer() { return m_buffer; }
    // CPU seconds the server thread has used so far (for measuring its idle cost); 0 when unknown.
    f64 getThreadCpuSeconds();

private:
    void run();

    unsigned short m_port;
    std::atomic<i32>& m_clientCount;
    Multibuffer m_buffer;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_hasClient{false};
    std::atomic<unsigned short> m_boundPort{0};
    std::mutex m_readyMutex;
    std::condition_variable m_ready;
    bool m_tried = false;
    std::thread m_thread; // last: it starts once everything it reads exists
};
} // namespace ZORBEL
