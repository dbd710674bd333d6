/*
 * Owns the scene graphs in creation order and deletes them, putting off the deletion of any graph
 * destroyed while its own update pass is still running until collectRetired sees that pass end. A
 * destroyed graph is always taken out of m_scenes before it is deleted, and onShutdown tears down
 * the parked graphs first and then the listed ones, newest first. The three per-frame counters are
 * Stat objects made in the constructor; the add methods add to their integer values when a value
 * is there.
 */
#include "engine/scene/SceneManager.h"

#include "core/Locator.h"
#include "engine/EngineLocator.h"
#include "engine/scene/SceneGraph.h"
#include "stattracker/Stat.h"

namespace ZORBEL
{
namespace
{
// The scene graph's frame counts reach the manager through EngineLocator, however it was made.
[[maybe_unused]] const bool s_cachedSlotBound =
    (Locator::bindCachedSlot(&EngineLocator::m_cachedSceneManager), true);
} // namespace

SceneManager::SceneManager()
    : m_transformsVisited(
          std::make_unique<Stat>("scene::numTransformsVisited", CSV::Variant(int32_t(0)), true)),
      m_modelsRendered(std::make_unique<Stat>("scene::numModelsRendered", CSV::Variant(int32_t(0)), true)),
      m_modelTransformUpdates(
          std::make_unique<Stat>("scene::numModelTransformUpdates", CSV::Variant(int32_t(0)), true))
{
}

SceneManager::~SceneManager()
{
    onShutdown();
}

SceneGraph* SceneManager::createScene()
{
    m_scenes.push_back(std::make_unique<SceneGraph>(nullptr));
    return m_scenes.back().get();
}

void SceneManager::destroyScene(SceneGraph* scene)
{
    // Linear search by pointer; a pointer that is not listed falls through and nothing changes.
    for (auto it = m_scenes.begin(); it != m_scenes.end(); ++it)
    {
        if (it->get() == scene)
        {
            // Taken out of the list first, so that nothing reached from its nodes finds it.
            std::unique_ptr<SceneGraph> owned = std::move(*it);
            m_scenes.erase(it);
            // A graph that is not updating is deleted when owned goes out of scope at the return,
            // after the erase.
            if (owned->isUpdating())
                m_retired.push_back(std::move(owned));
            return;
        }
    }
}

void SceneManager::collectRetired()
{
    // Walks from the back so that erasing entry i leaves the indices still to visit in place; the
    // unsigned count stops after i reaches 0.
    for (size_t i = m_retired.size(); i-- > 0;)
    {
        if (!m_retired[i]->isUpdating())
        {
            // The graph is deleted when done goes out of scope, after its entry has left
            // m_retired.
            std::unique_ptr<SceneGraph> done = std::move(m_retired[i]);
            m_retired.erase(m_retired.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

bool SceneManager::onShutdown()
{
    // Parked graphs go first; the listed ones then go newest first.
    m_retired.clear();
    while (!m_scenes.empty())
    {
        // Moved out before pop_back so the graph is deleted after it has left m_scenes.
        std::unique_ptr<SceneGraph> last = std::move(m_scenes.back());
        m_scenes.pop_back();
    }
    return true;
}

namespace
{
void addTo(Stat& stat, u32 count)
{
    // A stat without a value is skipped; otherwise the count is added as a 32-bit integer, so 5
    // plus a count of 3 stores 8.
    if (CSV::Variant* value = stat.get())
        *value = CSV::Variant(int32_t(value->getInt() + int32_t(count)));
}
} // namespace

void SceneManager::addTransformsVisited(u32 count)
{
    addTo(*m_transformsVisited, count);
}

void SceneManager::addModelsRendered(u32 count)
{
    addTo(*m_modelsRendered, count);
}

void SceneManager::addModelTransformUpdates(u32 count)
{
    addTo(*m_modelTransformUpdates, count);
}
} // namespace ZORBEL
