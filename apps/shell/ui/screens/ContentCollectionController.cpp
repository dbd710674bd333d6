/*
 * Holds the screen's StoryList and serves it to a CollectionView that it creates with itself as
 * data source; each list change that takes effect reloads the collection. layoutSubviews sets the
 * collection's frame and rebuilds the flow only when the width changed, first asking the subclass
 * to drop its cells. Opening a story goes through an injected opener when one is set, otherwise
 * through the navigation stack.
 */
#include "shell/ui/screens/ContentCollectionController.h"

#include "core/Log.h"
#include "shell/ui/kit/Controls.h"
#include "shell/ui/screens/StoryDetailsPush.h"

namespace ZORBEL
{

ContentCollectionController::ContentCollectionController(const CatalogueContext& context, QWidget* parent)
    : MenuItemViewController(parent), m_context(context), m_collectionView(new CollectionView(*this, this))
{
    // The bars stay on top of the collection.
    m_collectionView->lower();
}

void ContentCollectionController::addStory(const std::shared_ptr<Story>& story)
{
    // A refused story leaves the list and the collection untouched.
    if (m_stories.add(story) == StoryList::ADD_REFUSED)
    {
        return;
    }
    m_collectionView->reloadData();
}

void ContentCollectionController::removeStory(const Story* story)
{
    m_stories.remove(story);
    // Reloads even when the story was not listed.
    m_collectionView->reloadData();
}

void ContentCollectionController::removeStoryById(std::int64_t storyId)
{
    if (m_stories.removeById(storyId))
    {
        m_collectionView->reloadData();
    }
}

void ContentCollectionController::setViewEnabled(bool enabled)
{
    MenuItemViewController::setViewEnabled(enabled);
    m_collectionView->setUserInteractionEnabled(enabled);
}

void ContentCollectionController::goToShowDetails(const std::shared_ptr<Story>& story, bool playImmediately,
                                                  bool resume)
{
    if (!story)
    {
        Log::message("There is no story to show");
        return;
    }
    // An injected opener takes precedence, so no screen is pushed.
    if (m_detailsOpener)
    {
        m_detailsOpener(story, playImmediately, resume);
        return;
    }
    NavigationStack* stack = navigationStack();
    // Without a navigation stack the request is only logged.
    if (!stack)
    {
        Log::warning("Story %lld: the screen is on no navigation stack",
                     static_cast<long long>(story->getStoryId()));
        return;
    }
    pushStoryDetails(*stack, *this, m_context, story, playImmediately, resume);
}

void ContentCollectionController::didSelectItem(std::size_t index)
{
    if (const auto story = m_stories.at(index))
    {
        goToShowDetails(story, false, false);
    }
}

void ContentCollectionController::layoutSubviews()
{
    m_collectionView->setGeometry(contentFrame().toAlignedRect());
    // m_laidOutWidth starts at -1, so the first layout always takes this branch; cells are dropped
    // before the new flow layout so that none sized for the old width is reused.
    if (width() != m_laidOutWidth)
    {
        m_laidOutWidth = width();
        dropAllCells();
        m_collectionView->setFlowLayout(flowLayoutForWidth(width()));
    }
    else
    {
        // Same width: the frame may still have changed, so the cells in view are asked for again.
        m_collectionView->reloadData();
    }
}

} // namespace ZORBEL
