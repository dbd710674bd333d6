#include "audio/AudServices.h"

#include "audio/AudioDataSource.h"
#include "core/JobQueue.h"

#include <cstdlib>

namespace ZORBEL
{
int MAUXJOB::onExecute(void* source)
{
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
    if (slot)
    {
        slot->m_type = type;
        m_queue->enqueue(slot, source, immediate, true);
    }
    else
    {
        m_queue->collectResults();
    }
    return slot != nullptr;
}
} // namespace ZORBEL
