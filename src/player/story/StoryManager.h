#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "engine/EventRecords.h"

namespace ZORBEL
{
// Will stream a story's content: it reads the story manifest, downloads the chunk archives,
// mounts them in the network file system and reports the story's states to the host. For now it
// keeps the host's story state callback, which the story player hands it at every play.
class StoryManager : public Service<StoryManager>
{
    ZORBEL_RTTI(StoryManager, IService)

public:
    StoryManager();
    ~StoryManager() override;

    // A null callback reports nothing.
    void setStoryStateCallback(zorbelStoryStateCallback_t callback, void* userData);

    zorbelStoryStateCallback_t getStoryStateCallback() const { return m_callback; }
    void* getStoryStateUserData() const { return m_userData; }

private:
    zorbelStoryStateCallback_t m_callback = nullptr;
    void* m_userData = nullptr;
};
} // namespace ZORBEL
