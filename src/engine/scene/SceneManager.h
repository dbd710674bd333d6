#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/Types.h"

#include <memory>
#include <vector>

class Stat;

namespace ZORBEL
{
class SceneGraph;

// Creates, owns and destroys the scene graphs the scripts build, in creation order.
class SceneManager : public Service<SceneManager>
{
    ZORBEL_RTTI(SceneManager, IService)

public:
    SceneManager();
    ~SceneManager() override;

    // A new graph with a fresh root, listed last.
    SceneGraph* createScene();
    // Removes the graph from the list and deletes it; a graph that is not listed is left alone. A
    // graph destroyed from a script its own update runs is deleted only once that update is over
    // (collectRetired), so that the pass never walks freed nodes.
    void destroyScene(SceneGraph* scene);
    // Deletes the destroyed graphs whose update passes have ended.
    void collectRetired();
    // Destroys every graph, the last first.
    bool onShutdown() override;

    u32 getSceneCount() const { return static_cast<u32>(m_scenes.size()); }
    SceneGraph* getScene(u32 i) const { return i < m_scenes.size() ? m_scenes[i].get() : nullptr; }

    // Adds to this frame's "scene::numTransformsVisited".
    void addTransformsVisited(u32 count);
    // Add to this frame's "scene::numModelsRendered" and "scene::numModelTransformUpdates".
    void addModelsRendered(u32 count);
    void addModelTransformUpdates(u32 count);

private:
    std::vector<std::unique_ptr<SceneGraph>> m_scenes;
    std::vector<std::unique_ptr<SceneGraph>> m_retired; // destroyed while updating
    std::unique_ptr<Stat> m_transformsVisited;
    std::unique_ptr<Stat> m_modelsRendered;
    std::unique_ptr<Stat> m_modelTransformUpdates;
};
} // namespace ZORBEL
