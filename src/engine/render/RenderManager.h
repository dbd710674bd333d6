#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/String.h"
#include "core/Types.h"
#include "graphics/LightParameters.h"

#include <memory>
#include <vector>

namespace ZORBEL
{
class ModelRenderer;
class RenderDevice;
class RenderDispatcher;
class RenderView;

// Owns the render views and the render dispatcher and runs each scene render's sorted batches.
// Scripts make and destroy views through it and call draw once per scene render; recorders find
// its dispatcher and its lights through the service locator.
class RenderManager : public Service<RenderManager>
{
    ZORBEL_RTTI(RenderManager, IService)

public:
    RenderManager();
    ~RenderManager() override;

    // Takes the engine's render device; without one it fails and makes no dispatcher.
    bool onStartup() override;
    // Destroys every view, the last made first, and the dispatcher.
    bool onShutdown() override;

    // A new view on the manager's device, after the others.
    RenderView* createRenderView(const String& name);
    // Removes the view from the list and deletes it. Null and views the manager does not hold
    // are ignored.
    void destroyRenderView(RenderView* view);
    u32 getRenderViewCount() const { return u32(m_views.size()); }
    RenderView* getRenderView(u32 index) const
    {
        return index < m_views.size() ? m_views[index].get() : nullptr;
    }

    // Executes the batches recorded since the last draw, forgets the frame's lights (they lit
    // that scene only) and lets the video players draw their debug output.
    void draw();

    // Every scene render starts counting its models afresh (ModelResource::s_maxRenderModels);
    // the count is the models drawn since.
    void resetModelCount();
    u32 getModelCount() const;

    // Null before a successful start-up.
    RenderDispatcher* getDispatcher() const { return m_dispatcher.get(); }
    LightParameters& getLights() { return m_lights; }
    RenderDevice* getDevice() const { return m_device; }

private:
    RenderDevice* m_device = nullptr; // the engine's, not owned
    std::unique_ptr<RenderDispatcher> m_dispatcher;
    // Records models into the dispatcher; registered with the model resource while started.
    std::unique_ptr<ModelRenderer> m_modelRenderer;
    std::vector<std::unique_ptr<RenderView>> m_views; // in creation order
    LightParameters m_lights;
};
} // namespace ZORBEL
