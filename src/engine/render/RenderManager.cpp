/*
 * Starts and stops the render service: start-up takes the engine's cached render device, builds a
 * dispatcher fed with the manager's lights, builds a model renderer on that dispatcher, and
 * registers the renderer with ModelResource only when this manager is the one the locator holds.
 * Shutdown undoes this in reverse, and draw runs the dispatcher's batches before clearing the
 * lights.
 */
#include "engine/render/RenderManager.h"

#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/render/ModelRenderer.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderView.h"
#include "engine/videocube/VideoCubeManager.h"

namespace ZORBEL
{
RenderManager::RenderManager() = default;

RenderManager::~RenderManager()
{
    // Calling onShutdown again after an explicit shutdown does nothing more: the view list is
    // already empty and both pointers are already null.
    onShutdown();
}

bool RenderManager::onStartup()
{
    m_device = EngineLocator::m_cachedRenderDevice;
    if (!m_device)
        return false;
    m_dispatcher = std::make_unique<RenderDispatcher>(m_device);
    m_dispatcher->setLights(&m_lights);
    m_modelRenderer = std::make_unique<ModelRenderer>(m_dispatcher.get());
    // Models record into the registry's manager only; a manager of a test's own stays private.
    if (Locator::isInitialized() && Locator::find<RenderManager>() == this)
        ModelResource::setRenderer(m_modelRenderer.get());
    return true;
}

bool RenderManager::onShutdown()
{
    while (!m_views.empty())
        m_views.pop_back();
    // Unregisters only a renderer that is still this manager's, so a renderer registered by
    // another manager stays in place.
    if (m_modelRenderer && ModelResource::getRenderer() == m_modelRenderer.get())
        ModelResource::setRenderer(nullptr);
    m_modelRenderer.reset();
    // The model renderer goes before the dispatcher it was built on.
    m_dispatcher.reset();
    return true;
}

RenderView* RenderManager::createRenderView(const String& name)
{
    m_views.push_back(std::make_unique<RenderView>(m_device, name));
    return m_views.back().get();
}

void RenderManager::destroyRenderView(RenderView* view)
{
    for (auto it = m_views.begin(); it != m_views.end(); ++it)
    {
        if (it->get() == view)
        {
            m_views.erase(it);
            return;
        }
    }
}

void RenderManager::resetModelCount()
{
    if (m_modelRenderer)
        m_modelRenderer->resetModelCount();
}

u32 RenderManager::getModelCount() const
{
    return m_modelRenderer ? m_modelRenderer->getModelCount() : 0;
}

void RenderManager::draw()
{
    if (m_dispatcher)
        m_dispatcher->draw();
    m_lights.reset();
    if (VideoCubeManager* videoCubes = Locator::find<VideoCubeManager>())
        videoCubes->drawDebug();
}
} // namespace ZORBEL
