/*
 * Keeps the shell's ordered list of shared Story pointers and answers lookups on it by handle, by
 * pointer identity, by story id and by position. add never stores null and keeps one entry per
 * handle, replacing in place so the order holds. Every search is linear and stops at the first
 * match. Neighbour lookups go through at, which turns any out-of-range index into null.
 */
#include "shell/core/StoryList.h"

#include <algorithm>

namespace ZORBEL
{

StoryList::EAddResult StoryList::add(const std::shared_ptr<Story>& story)
{
    if (!story)
    {
        return ADD_REFUSED;
    }
    for (auto& listed : m_stories)
    {
        // Replacing keeps the old entry's position: re-adding an updated story listed at index 2
        // leaves it at 2.
        if (listed->getHandle() == story->getHandle())
        {
            listed = story;
            return ADD_REPLACED;
        }
    }
    m_stories.push_back(story);
    return ADD_APPENDED;
}

bool StoryList::remove(const Story* story)
{
    // Matches by address, not by handle or id, so a different object with the same handle is not
    // removed.
    const auto it =
        std::find_if(m_stories.begin(), m_stories.end(), [story](const auto& s) { return s.get() == story; });
    if (it == m_stories.end())
    {
        return false;
    }
    m_stories.erase(it);
    return true;
}

std::shared_ptr<Story> StoryList::removeById(std::int64_t storyId)
{
    const auto it = std::find_if(m_stories.begin(), m_stories.end(),
                                 [storyId](const auto& s) { return s->getStoryId() == storyId; });
    if (it == m_stories.end())
    {
        return nullptr;
    }
    std::shared_ptr<Story> removed = *it;
    m_stories.erase(it);
    return removed;
}

bool StoryList::isNewContent(const Story& story) const
{
    // A story is new when no listed story has its id; the handle is not consulted.
    return !findById(story.getStoryId());
}

std::int64_t StoryList::getStoryIndex(const Story* story) const
{
    for (std::size_t i = 0; i < m_stories.size(); ++i)
    {
        if (m_stories[i].get() == story)
        {
            return static_cast<std::int64_t>(i);
        }
    }
    return NOT_FOUND;
}

std::shared_ptr<Story> StoryList::getNextStory(const Story* story) const
{
    const std::int64_t index = getStoryIndex(story);
    if (index == NOT_FOUND)
    {
        return nullptr;
    }
    // For the last story, index + 1 equals the size and at returns null.
    return at(static_cast<std::size_t>(index) + 1);
}

std::shared_ptr<Story> StoryList::getPreviousStory(const Story* story) const
{
    const std::int64_t index = getStoryIndex(story);
    // The first story has no previous one; index 0 gives null rather than wrapping.
    if (index == NOT_FOUND || index == 0)
    {
        return nullptr;
    }
    return at(static_cast<std::size_t>(index) - 1);
}

std::shared_ptr<Story> StoryList::findById(std::int64_t storyId) const
{
    for (const auto& story : m_stories)
    {
        if (story->getStoryId() == storyId)
        {
            return story;
        }
    }
    return nullptr;
}

std::shared_ptr<Story> StoryList::at(std::size_t index) const
{
    return index < m_stories.size() ? m_stories[index] : nullptr;
}

} // namespace ZORBEL
