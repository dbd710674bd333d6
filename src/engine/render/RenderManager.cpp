#include "engine/render/RenderManager.h"

#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/render/RenderDispatcher.h"
#include "engine/render/RenderView.h"
#include "engine/videocube/VideoCubeManager.h"

namespace ZORBEL
{
RenderManager::RenderManager() = default;

RenderManager::~RenderManager()
{
    onShutdown();
}

bool RenderManager::onStartup()
{
    m_device = EngineLocator::m_cachedRenderDevice;
    if (!m_device)
        return false;
    m_dispatcher = std::make_unique<RenderDispatcher>(m_device);
    m_dispatcher->setLights(&m_lights);
    return true;
}

bool RenderManager::onShutdown()
{
    while (!m_views.empty())
        m_views.pop_back();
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

void RenderManager::draw()
{
    if (m_dispatcher)
        m_dispatcher->draw();
    m_lights.reset();
    if (VideoCubeManager* videoCubes = Locator::find<VideoCubeManager>())
        videoCubes->drawDebug();
}
} // namespace ZORBEL
