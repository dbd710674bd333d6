#pragma once

// The stories a catalogue screen shows, in the order they were added. A story is found by the
// object itself, by its id, or (when it is added again) by its handle: a story whose handle is
// listed already replaces that entry in place instead of being listed twice.

#include "shell/core/ModelObjects.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace ZORBEL
{

class StoryList
{
public:
    // What getStoryIndex answers for a story that is not listed.
    static constexpr std::int64_t NOT_FOUND = std::numeric_limits<std::int64_t>::max();

    enum EAddResult : int
    {
        ADD_APPENDED = 0,
        ADD_REPLACED = 1,
        ADD_REFUSED = 2, // no story
    };

    EAddResult add(const std::shared_ptr<Story>& story);
    // False when the story is not listed.
    bool remove(const Story* story);
    // Removes the first story with that id; the removed story, or none.
    std::shared_ptr<Story> removeById(std::int64_t storyId);

    // True when no listed story has the story's id.
    bool isNewContent(const Story& story) const;
    std::int64_t getStoryIndex(const Story* story) const;
    std::shared_ptr<Story> getNextStory(const Story* story) const;
    std::shared_ptr<Story> getPreviousStory(const Story* story) const;
    std::shared_ptr<Story> findById(std::int64_t storyId) const;

    std::size_t size() const { return m_stories.size(); }
    bool empty() const { return m_stories.empty(); }
    // None past the end.
    std::shared_ptr<Story> at(std::size_t index) const;
    const std::vector<std::shared_ptr<Story>>& stories() const { return m_stories; }

private:
    std::vector<std::shared_ptr<Story>> m_stories;
};

} // namespace ZORBEL
