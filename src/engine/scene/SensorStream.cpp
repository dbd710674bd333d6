/*
 * Carries 20-byte sensor records from any number of writing threads to one network client. Each
 * writer gets its own byte ring in Multibuffer, keyed by a hash of its thread id; the server
 * thread takes the first non-empty ring, sends whole records and releases what it sent. A write
 * that reaches the signal threshold wakes the server, which otherwise waits on a bounded timeout.
 * When no client is connected, the server polls for one; a failed write drops the client and the
 * server listens again.
 */
#include "engine/scene/SensorStream.h"

#include "core/Log.h"
#include "core/Thread.h"
#include "core/network/TcpSocket.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cstring>

namespace ZORBEL
{
namespace
{
// A record is a 4-byte id followed by four 4-byte floats.
constexpr u32 RECORD_SIZE = 20;
// Without a client the server polls for one this often.
constexpr std::chrono::microseconds IDLE_POLL{1000};
} // namespace

Multibuffer::Multibuffer(u32 bufferSize, u32 minimumWrite, u32 signalThreshold)
    : m_bufferSize(bufferSize), m_minimumWrite(minimumWrite == 0 ? 1 : minimumWrite),
      m_signalThreshold(signalThreshold)
{
}

u32 Multibuffer::threadKey()
{
    // Mixes the thread id down to 32 bits for use as the table key.
    const u64 tid = Thread::currentId();
    const u64 h = (tid ^ (tid >> 23)) * 0x2127599BF4325C37ull;
    return static_cast<u32>((h >> 47) ^ h) - static_cast<u32>(h >> 32);
}

CBuffer* Multibuffer::findOrCreate(u32 key)
{
    {
        // The fast path finds an existing ring under the shared lock.
        std::shared_lock lock(m_tableLock);
        auto it = m_buffers.find(key);
        if (it != m_buffers.end())
            return it->second.get();
    }
    // The shared lock is released before this exclusive lock is taken, so another thread may add
    // the same key in between; the null check keeps its ring and makes no second one.
    std::unique_lock lock(m_tableLock);
    std::unique_ptr<CBuffer>& slot = m_buffers[key];
    if (!slot)
        slot = std::make_unique<CBuffer>(m_bufferSize, m_minimumWrite);
    return slot.get();
}

char* Multibuffer::lockWrite(u32& available)
{
    available = 0;
    // available starts at 0 and is then set by the ring's lockWrite.
    CBuffer* buffer = findOrCreate(threadKey());
    return buffer->lockWrite(available);
}

void Multibuffer::unlockWrite(u32 written)
{
    // The ring is looked up again by the caller's thread key, so unlockWrite must run on the
    // thread that called lockWrite.
    CBuffer* buffer = findOrCreate(threadKey());
    buffer->unlockWrite(written);
    // A threshold of 0 never wakes the reader. With the server's threshold of 1, every write that
    // leaves bytes in the ring wakes it.
    if (m_signalThreshold != 0 && buffer->getUsed() >= m_signalThreshold)
        wake();
}

char* Multibuffer::lockRead(u32& available)
{
    available = 0;
    std::shared_lock lock(m_tableLock);
    m_reading = nullptr;
    // std::map iterates in key order, so rings with lower keys are read first.
    for (auto& entry : m_buffers)
    {
        if (entry.second->getUsed() != 0)
        {
            // Remembered so that unlockRead releases bytes of this same ring.
            m_reading = entry.second.get();
            return m_reading->lockRead(available);
        }
    }
    return nullptr;
}

void Multibuffer::unlockRead(u32 consumed)
{
    if (m_reading)
        m_reading->unlockRead(consumed);
}

void Multibuffer::discardQueued()
{
    // Each pass releases the whole span lockRead returns, and the loop stops at the first pass
    // that finds no bytes.
    for (;;)
    {
        u32 available = 0;
        lockRead(available);
        unlockRead(available);
        if (available == 0)
            return;
    }
}

void Multibuffer::reset()
{
    std::shared_lock lock(m_tableLock);
    for (auto& entry : m_buffers)
        entry.second->reset();
    m_reading = nullptr;
}

bool Multibuffer::hasData() const
{
    std::shared_lock lock(m_tableLock);
    for (const auto& entry : m_buffers)
    {
        // A ring holding only part of a record does not count.
        if (entry.second->getUsed() >= RECORD_SIZE)
            return true;
    }
    return false;
}

void Multibuffer::wake()
{
    {
        // The flag is set under the mutex so that a wake that comes before the wait is not lost:
        // waitForData's predicate sees it at once.
        std::lock_guard lock(m_signalMutex);
        m_woken = true;
    }
    m_signal.notify_one();
}

bool Multibuffer::waitForData(std::chrono::microseconds timeout)
{
    std::unique_lock lock(m_signalMutex);
    // The predicate also guards against spurious wake-ups; the flag is then cleared, so each wake
    // is consumed by one wait.
    const bool woken = m_signal.wait_for(lock, timeout, [this] { return m_woken; });
    m_woken = false;
    return woken;
}

SensorStreamServer::SensorStreamServer(unsigned short port, std::atomic<i32>& clientCount)
    : m_port(port), m_clientCount(clientCount), m_buffer(BUFFER_SIZE, MINIMUM_WRITE, SIGNAL_THRESHOLD),
      m_thread(&SensorStreamServer::run, this)
{
}

SensorStreamServer::~SensorStreamServer()
{
    // The stop flag is set before the wake, so the server leaves its wait loop, sees the flag and
    // ends before the join.
    m_running.store(false);
    m_buffer.wake();
    if (m_thread.joinable())
        m_thread.join();
}

unsigned short SensorStreamServer::waitForPort()
{
    std::unique_lock lock(m_readyMutex);
    // Blocks until run has set m_tried, which it does whether or not the listen succeeded.
    m_ready.wait(lock, [this] { return m_tried; });
    return m_boundPort.load();
}

bool SensorStreamServer::send(i32 id, const f32 xyzw[4])
{
    u32 available = 0;
    char* span = m_buffer.lockWrite(available);
    // The lock is still released with 0 bytes, and the record is dropped.
    if (!span || available < RECORD_SIZE)
    {
        m_buffer.unlockWrite(0);
        return false;
    }
    // The wire form is little-endian, as this machine's own.
    std::memcpy(span, &id, 4);
    // Bytes 4 to 19 hold x, y, z, w.
    std::memcpy(span + 4, xyzw, 16);
    m_buffer.unlockWrite(RECORD_SIZE);
    return true;
}

f64 SensorStreamServer::getThreadCpuSeconds()
{
    clockid_t clock;
    timespec now{};
    // Returns 0 when the thread is gone or either clock call fails.
    if (!m_thread.joinable() || pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &now) != 0)
        return 0.0;
    return f64(now.tv_sec) + f64(now.tv_nsec) * 1e-9;
}

void SensorStreamServer::run()
{
    Thread::setCurrentName("sensorserver");
    TcpSocket socket;
    const bool listening = socket.listen(m_port, false);
    if (listening)
        m_boundPort.store(socket.getListenPort());
    else
        Log::warning("sensor stream: cannot listen on port %u", unsigned(m_port));
    {
        std::lock_guard lock(m_readyMutex);
        m_tried = true;
    }
    m_ready.notify_all();
    if (!listening)
        return;

    while (m_running.load())
    {
        if (!m_hasClient.load())
        {
            // Without a client the thread only polls for a connection every IDLE_POLL.
            if (socket.connectionWaiting() && socket.accept())
            {
                // Records queued for a client that had already gone are not the new one's.
                m_buffer.discardQueued();
                m_hasClient.store(true);
                m_clientCount.fetch_add(1);
                continue;
            }
            std::this_thread::sleep_for(IDLE_POLL);
            continue;
        }
        u32 available = 0;
        const char* span = m_buffer.lockRead(available);
        if (!span || available < RECORD_SIZE)
        {
            m_buffer.unlockRead(0);
            // Idle passes only wait: the rings are looked at again once a write or a stop wakes
            // the thread. Bounded, so that a stop is seen within a millisecond in any case.
            while (m_running.load() && !m_buffer.waitForData(IDLE_POLL))
            {
            }
            continue;
        }
        // Rounds down to whole records: 30 bytes available sends 20 and leaves 10 in the ring.
        const u32 whole = available / RECORD_SIZE * RECORD_SIZE;
        if (!m_running.load())
            break;
        if (socket.write(span, whole))
        {
            // Only the bytes that were sent are released.
            m_buffer.unlockRead(whole);
            continue;
        }
        // The failed write closed the whole socket: the client is gone and the next one needs a
        // listener again.
        // The count drops only once the listener is back, so that whoever sees it drop can
        // connect at once.
        m_buffer.unlockRead(0);
        m_hasClient.store(false);
        // With port 0 the system picked the port, so the thread listens again on the port it got,
        // and clients keep using the same one.
        const bool relistening = socket.listen(m_port == 0 ? m_boundPort.load() : m_port, false);
        m_clientCount.fetch_sub(1);
        if (!relistening)
        {
            Log::warning("sensor stream: cannot listen again on port %u", unsigned(m_boundPort.load()));
            m_boundPort.store(0);
            return;
        }
    }
    // A client still counted when the loop stops is removed from the shared count once.
    if (m_hasClient.exchange(false))
        m_clientCount.fetch_sub(1);
    socket.close();
}
} // namespace ZORBEL
