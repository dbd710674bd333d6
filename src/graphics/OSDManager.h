#pragma once

#include "core/IJob.h"
#include "core/JobQueue.h"
#include "core/RTTI.h"
#include "core/Service.h"

namespace ZORBEL
{
class OSDWrapper;
class RenderDevice;

// Updates one subdivision wrapper (skinning and refinement); what the "osd" queue would run.
class OSDUpdateJob final : public IJob
{
public:
    int onExecute(void* data) override;
    void onComplete(int /*result*/) override {}
};

// The subdivision-surface service: owns the "osd" job queue and shuts the shared compute
// controller down with the engine. Nothing queues work on it: subdivision meshes are skinned and
// refined on the main thread while their model instance renders, so its worker never starts.
class OSDManager : public Service<OSDManager>
{
    ZORBEL_RTTI(OSDManager, IService)

public:
    OSDManager();
    ~OSDManager() override;

    bool onStartup() override { return true; }
    // Collects the queue's finished jobs.
    void onUpdate() override;
    // Cancels the queue and frees the shared compute controller.
    bool onShutdown() override;

    JobQueue& getQueue() { return m_queue; }
    OSDUpdateJob& getUpdateJob() { return m_updateJob; }

    // Drawing one subdivision mesh, for the render commands its model records. The mesh binds its
    // own buffers and attribute arrays with GL, so the device forgets its vertex bindings around
    // it and the next ordinary batch binds its own again.
    static void beginDraw(OSDWrapper* wrapper, RenderDevice* device);
    static void drawMaterial(OSDWrapper* wrapper, int material, bool* visibility);
    static void endDraw(OSDWrapper* wrapper, RenderDevice* device);

    OSDManager(const OSDManager&) = delete;
    OSDManager& operator=(const OSDManager&) = delete;

private:
    JobQueue m_queue{"osd", true};
    OSDUpdateJob m_updateJob;
};
} // namespace ZORBEL
