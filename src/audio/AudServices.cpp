/*
 * Provides the mixer's shared services: aligned allocation, a fixed pool of job slots for the
 * decoding queue, and the head-related filter set. postJob picks an idle or finished slot under
 * the mutex and hands it to the queue with a data source. The queue then calls the slot's
 * onExecute, which forwards the job type to that source, and onComplete, which resets the slot for
 * reuse. setHRTF replaces the filter set only after the whole file has passed its checks.
 */
#include "audio/AudServices.h"

#include "audio/AudioDataSource.h"
#include "core/FileStream.h"
#include "core/FileSystemLocator.h"
#include "core/JobQueue.h"

#include <cstdlib>
#include <new>

namespace ZORBEL
{
int MAUXJOB::onExecute(void* source)
{
    // A job posted without a source does nothing and reports -1.
    if (!source)
        return -1;
    return static_cast<AudioDataSource*>(source)->handleJobRequest(m_type);
}

void MAUXJOB::onComplete(int)
{
    reset();
}

AudServices::AudServices(JobQueue* queue) : m_queue(queue) {}

void* AudServices::malloc(u32 size, u32 alignment)
{
    // Alignment is at least 8 and rounded up to a power of two, capped at 2^31: 3 gives 8 and 12
    // gives 16.
    const u32 align = alignment < 8 ? 8 : nextPowerOfTwo(alignment > 0x80000000u ? 0x80000000u : alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const u64 rounded = (static_cast<u64>(size == 0 ? 1 : size) + align - 1) / align * align;
    if (rounded > 0xFFFFFFFFull)
        return nullptr;
    return std::aligned_alloc(align, static_cast<size_t>(rounded));
}

void AudServices::free(void* memory)
{
    std::free(memory);
}

bool AudServices::postJob(bool immediate, AUDJOBTYPE type, void* source)
{
    Mutex::Auto lock(m_mutex);
    if (!m_queue)
        return false;
    MAUXJOB* slot = nullptr;
    for (MAUXJOB& job : m_jobs)
    {
        const u32 state = job.getState();
        if (state == IJob::STATE_IDLE || state == IJob::STATE_DONE)
        {
            slot = &job;
            break;
        }
    }
    // The queue has one collector: the render thread, which posts the queued restocks. An
    // immediate job completes inside enqueue, so its poster has nothing to collect.
    const bool runNow = immediate || m_immediateJobs;
    if (slot)
    {
        slot->m_type = type;
        m_queue->enqueue(slot, source, runNow, !immediate);
    }
    else if (!immediate)
    {
        m_queue->collectResults();
    }
    return slot != nullptr;
}

bool AudServices::isQueueIdle() const
{
    return m_queue && m_queue->getPendingJobs() == 0 && !m_queue->isQuitting();
}

u32 AudServices::setHRTF(const char* path)
{
    FileSystem* fs = FileSystemLocator::getDefault();
    FileStream stream;
    if (!path || !fs || !stream.open(fs, path, "rb"))
        return MAUX_FILE_NOT_FOUND;
    const u32 size = stream.size();
    // A size that is not a whole number of records is refused before any memory is allocated.
    if (size % HRTF_NODE_BYTES != 0)
        return MAUX_UNSUPPORTED;
    const u32 count = size / HRTF_NODE_BYTES;
    std::unique_ptr<BiquadHRTFNode[]> nodes;
    if (count > 0)
    {
        nodes.reset(new (std::nothrow) BiquadHRTFNode[count]);
        if (!nodes)
            return MAUX_OUT_OF_MEMORY;
        if (stream.read(nodes.get(), HRTF_NODE_BYTES, count) != size)
            return MAUX_FILE_NOT_FOUND;
        // Sets come with downloaded stories; one bad value would silence or blow up every filter.
        if (!isFiniteHRTFSet(nodes.get(), count))
            return MAUX_UNSUPPORTED;
    }
    // Reached only when every check has passed, so a failure earlier leaves the previous set in
    // place.
    m_hrtf = std::move(nodes);
    m_hrtfCount = count;
    m_hrtfLoaded = true;
    return MAUX_OK;
}

bool AudServices::getHRTF(const BiquadHRTFNode*& nodes, u32& count) const
{
    nodes = m_hrtf.get();
    count = m_hrtfCount;
    return m_hrtfLoaded;
}
} // namespace ZORBEL
