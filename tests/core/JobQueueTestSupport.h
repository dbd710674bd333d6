#pragma once

#include "core/IJob.h"
#include "core/Thread.h"

#include <chrono>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
// Waits for a condition another thread brings about. The deadline only keeps a broken queue from
// hanging the run; no test depends on how fast anything happens.
template <typename TPredicate> bool eventually(TPredicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Records where and in which order it ran. Fields written by onExecute are read by the owner only
// after the job reached state 3, which is what the queue promises.
class RecordingJob : public IJob
{
public:
    explicit RecordingJob(int id = 0, std::vector<int>* completions = nullptr)
        : m_id(id), m_completions(completions)
    {
    }

    int onExecute(void* data) override
    {
        ++m_executions;
        m_executeThread = Thread::currentId();
        m_data = data;
        return m_id * 10;
    }

    void onComplete(int result) override
    {
        ++m_completionCount;
        m_completeThread = Thread::currentId();
        m_result = result;
        m_stateDuringComplete = getState();
        if (m_completions)
            m_completions->push_back(m_id);
    }

    int m_id;
    std::vector<int>* m_completions;
    int m_executions = 0;
    int m_completionCount = 0;
    u32 m_executeThread = 0;
    u32 m_completeThread = 0;
    void* m_data = nullptr;
    int m_result = -1;
    u32 m_stateDuringComplete = 0;
};
} // namespace ZORBEL::test
