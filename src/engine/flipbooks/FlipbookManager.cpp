#include "engine/flipbooks/FlipbookManager.h"

#include "core/Locator.h"
#include "core/Thread.h"
#include "engine/EngineLocator.h"
#include "engine/flipbooks/Flipbook.h"
#include "graphics/RenderDevice.h"

#include <sched.h>

#include <chrono>
#include <thread>

namespace ZORBEL
{
namespace
{
// Flipbooks reach the manager from the "load" thread too, where the registry is not searched.
[[maybe_unused]] const bool s_cachedSlotBound =
    (Locator::bindCachedSlot(&EngineLocator::m_cachedFlipbookMgr), true);
} // namespace

int FlipbookInitUpdateThreadJob::onExecute(void* /*data*/)
{
    if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
        device->initializeUpdateThread();
    return 0;
}

int FlipbookReleaseUpdateThreadJob::onExecute(void* /*data*/)
{
    if (RenderDevice* device = EngineLocator::m_cachedRenderDevice)
        device->releaseUpdateThread();
    return 0;
}

int FlipbookDecodeJob::onExecute(void* /*data*/)
{
    FlipbookDecodeInfo info;
    while (m_manager->getJob(&info))
    {
        info.flipbook->decompressFrame(info.frame, true);
        m_manager->finishJob();
        // Dropped after the decode counts as finished: a last handle destroys the flipbook here,
        // whose cancel must not wait for this very decode.
        info.handle.reset();
        sched_yield();
    }
    return 0;
}

FlipbookManager::FlipbookManager() : m_changed(&m_mutex), m_queue("flipbook", true), m_decodeJob(this) {}

FlipbookManager::~FlipbookManager()
{
    if (!m_shutDown)
        onShutdown();
}

void FlipbookManager::onUpdate()
{
    Mutex::Auto lock(m_mutex);
    m_queue.collectResults();
}

bool FlipbookManager::onShutdown()
{
    std::deque<FlipbookDecodeInfo> dropped;
    bool releaseQueued = false;
    {
        Mutex::Auto lock(m_mutex);
        m_shutDown = true;
        dropped.swap(m_requests);
        m_changed.broadcast();
        if (m_queue.isStarted() && m_initJobQueued)
        {
            m_queue.enqueue(&m_releaseJob, nullptr, false, false);
            releaseQueued = true;
        }
    }
    // Cancelling drops jobs not yet started, so the context must have been let go first.
    if (releaseQueued)
    {
        while (m_releaseJob.getState() == IJob::STATE_QUEUED ||
               m_releaseJob.getState() == IJob::STATE_RUNNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_queue.cancel();
    m_initJobQueued = false;
    // Released without the lock: a last handle destroys its flipbook, which cancels through here.
    dropped.clear();
    return true;
}

void FlipbookManager::pushLocked(const ResourceHandle& handle, Flipbook* flipbook, u32 frame)
{
    flipbook->enqueue(frame);
    FlipbookDecodeInfo info;
    info.handle = handle;
    info.flipbook = flipbook;
    info.frame = frame;
    m_requests.push_back(info);
    m_pushed.fetch_add(1);
}

void FlipbookManager::startWorkerLocked()
{
    if (!m_initJobQueued)
    {
        m_queue.enqueue(&m_initJob, nullptr, false, false);
        m_initJobQueued = true;
    }
    m_queue.enqueue(&m_decodeJob, nullptr, false, false);
}

void FlipbookManager::prefetch(const ResourceHandle& handle, Flipbook* flipbook, u32 frame)
{
    if (!flipbook || flipbook->getFrameCount() == 0)
        return;
    Mutex::Auto lock(m_mutex);
    if (m_shutDown)
        return;
    const u32 count = flipbook->getFrameCount();
    bool pushed = false;
    for (u32 k = 0; k < 2; ++k)
    {
        const u32 i = u32((u64(frame) + k) % count);
        if (flipbook->isQueued(i) || flipbook->isReady(i))
            continue;
        if (k == 1 && flipbook->isBusy())
            continue;
        pushLocked(handle, flipbook, i);
        pushed = true;
    }
    if (pushed)
        startWorkerLocked();
}

void FlipbookManager::cancel(Flipbook* flipbook)
{
    std::deque<FlipbookDecodeInfo> removed;
    Mutex::Auto lock(m_mutex);
    for (auto it = m_requests.begin(); it != m_requests.end();)
    {
        if (it->flipbook == flipbook)
        {
            removed.push_back(*it);
            it = m_requests.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // The worker drops the flipbook's last handle itself only after finishJob, so waiting here on
    // the worker would be waiting for nothing.
    if (Thread::currentId() != m_workerThread)
    {
        while (m_decoding == flipbook)
            m_changed.wait();
    }
    // The removed requests are released after the lock (declared before it): a handle's last
    // release destroys a flipbook, which cancels through here again.
}

bool FlipbookManager::waitForFrame(Flipbook* flipbook, u32 frame)
{
    Mutex::Auto lock(m_mutex);
    for (;;)
    {
        if (flipbook->isReady(frame))
            return true;
        if (m_shutDown)
            return false;
        // A decode that found its slot given to another frame dropped the request.
        if (!flipbook->isQueued(frame))
        {
            pushLocked(ResourceHandle(), flipbook, frame);
            startWorkerLocked();
        }
        m_changed.wait();
    }
}

bool FlipbookManager::getJob(FlipbookDecodeInfo* out)
{
    Mutex::Auto lock(m_mutex);
    m_workerThread = Thread::currentId();
    if (m_requests.empty() || m_shutDown)
        return false;
    *out = m_requests.front();
    m_requests.pop_front();
    m_decoding = out->flipbook;
    return true;
}

void FlipbookManager::finishJob()
{
    Mutex::Auto lock(m_mutex);
    m_decoding = nullptr;
    m_changed.broadcast();
}

bool FlipbookManager::isShutDown()
{
    Mutex::Auto lock(m_mutex);
    return m_shutDown;
}

u32 FlipbookManager::getQueuedRequestCount()
{
    Mutex::Auto lock(m_mutex);
    return u32(m_requests.size());
}
} // namespace ZORBEL
