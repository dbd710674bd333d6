#pragma once

// What the details screen asks of the application delegate: the delegate owns the content
// library and the story list, the screen only says what the viewer wants done with a story.

#include <memory>

namespace ZORBEL
{

class Story;

class StoryActions
{
public:
    virtual ~StoryActions() = default;

    virtual void downloadStory(const std::shared_ptr<Story>& story) = 0;
    virtual void cancelDownload(const std::shared_ptr<Story>& story) = 0;
    virtual void removeStory(const std::shared_ptr<Story>& story) = 0;
};

// The stories around one story in the collection the viewer came from (the swipes' targets).
class StoryNeighbours
{
public:
    virtual ~StoryNeighbours() = default;

    // None at either end of the collection.
    virtual std::shared_ptr<Story> getNextStory(const std::shared_ptr<Story>& story) = 0;
    virtual std::shared_ptr<Story> getPreviousStory(const std::shared_ptr<Story>& story) = 0;
};

} // namespace ZORBEL
