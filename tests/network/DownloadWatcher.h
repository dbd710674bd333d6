#pragma once

#include "core/network/DownloadRequest.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
// Collects a download's callbacks; passed as the user data of both. Tests wait on it for
// completions and examine what arrived, on which thread and in which order.
class DownloadWatcher
{
public:
    struct Progress
    {
        int id;
        float value;
    };

    // Fills the callbacks and user data of `request` with this watcher.
    void attach(DownloadRequest& request)
    {
        request.m_onComplete = &DownloadWatcher::onComplete;
        request.m_onProgress = &DownloadWatcher::onProgress;
        request.m_completeUserData = this;
        request.m_progressUserData = this;
    }

    bool waitForCompletions(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_completed.size() >= count; });
    }

    // Waits until `count` progress reports have arrived, from any download.
    bool waitForProgress(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_progress.size() >= count; });
    }

    // Ids in the order their completion callbacks ran.
    std::vector<int> completed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completed;
    }
    int completionCount(int id) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (int completedId : m_completed)
            n += completedId == id ? 1 : 0;
        return n;
    }
    std::thread::id completionThread(int id) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_threads.find(id);
        return found == m_threads.end() ? std::thread::id() : found->second;
    }
    std::vector<Progress> progress() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }

    // Runs inside the completion callback, before the completion is recorded.
    void setCompletionHook(std::function<void(int id)> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    static void onComplete(int id, void* userData)
    {
        DownloadWatcher* self = static_cast<DownloadWatcher*>(userData);
        std::function<void(int)> hook;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            hook = self->m_hook;
        }
        if (hook)
            hook(id);
        // Notified under the lock: the waiting test may destroy the watcher as soon as it wakes.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_completed.push_back(id);
        self->m_threads[id] = std::this_thread::get_id();
        self->m_changed.notify_all();
    }

    static void onProgress(int id, void* userData, float value)
    {
        DownloadWatcher* self = static_cast<DownloadWatcher*>(userData);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_progress.push_back({id, value});
        self->m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_completed;
    std::map<int, std::thread::id> m_threads;
    std::vector<Progress> m_progress;
    std::function<void(int)> m_hook;
};
} // namespace ZORBEL::test
