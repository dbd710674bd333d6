#pragma once

#include "core/IJob.h"

namespace ZORBEL
{
class ResourceManager;

// Runs the resource manager's queued prefetches on the "load" thread: each request is loaded and
// followed by the render device's sync(), so the main context sees finished uploads. A request
// whose chunk archive is not mounted yet goes back to the end of the queue; a run in which every
// request went back ends, and the manager's next update starts another, so waiting for a slow
// chunk costs one pass a frame instead of a spinning thread.
class LoadResourceJob : public IJob
{
public:
    explicit LoadResourceJob(ResourceManager* manager) : m_manager(manager) {}

    // Loads queued requests until the queue is empty, the queue is cancelled or only waiting
    // requests are left; returns how many were loaded.
    int onExecute(void* data) override;
    void onComplete(int /*result*/) override {}

private:
    ResourceManager* m_manager; // not owned: the manager owns this job
};
} // namespace ZORBEL
