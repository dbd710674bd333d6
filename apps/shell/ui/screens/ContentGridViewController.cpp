/*
 * Supplies the collection base with the grid's layout and cells. The first request for a story
 * builds its cell at the layout's current item size and caches it under the story id. Later
 * requests and posterCell return that same cell until updateCollection drops it or dropAllCells
 * clears the cache.
 */
#include "shell/ui/screens/ContentGridViewController.h"

#include "shell/core/CarouselPaging.h"
#include "shell/ui/screens/UIGridPosterCell.h"

namespace ZORBEL
{

ContentGridViewController::ContentGridViewController(const CatalogueContext& context, QWidget* parent)
    : ContentCollectionController(context, parent), m_posterCellCache(this)
{
}

FlowLayout ContentGridViewController::flowLayoutForWidth(double width) const
{
    return {gridItemSize(width, m_context.isTablet()), gridInsets(), CELL_MARGIN, CELL_MARGIN, false};
}

void ContentGridViewController::updateCollection(std::int64_t storyId)
{
    // Dropped before the reload so that cellForItem builds a fresh cell for this story during it.
    m_posterCellCache.drop(storyId);
    m_collectionView->reloadData();
}

UIGridPosterCell* ContentGridViewController::posterCell(std::int64_t storyId) const
{
    return static_cast<UIGridPosterCell*>(m_posterCellCache.find(storyId));
}

View* ContentGridViewController::cellForItem(std::size_t index)
{
    const auto story = m_stories.at(index);
    // A null story entry yields no cell.
    if (!story)
    {
        return nullptr;
    }
    if (PosterCell* cell = m_posterCellCache.find(story->getStoryId()))
    {
        return cell;
    }
    const CatalogueSize item = m_collectionView->flowLayout().itemSize;
    return m_posterCellCache.insert(
        story->getStoryId(),
        std::make_unique<UIGridPosterCell>(*story, QRectF(0, 0, item.width, item.height), m_context));
}

double ContentGridViewController::restingOffset(double, double releaseOffset, double velocity)
{
    // Clamped to 0 through maxContentOffset, so a fast fling stops at an end; the start offset is
    // not used.
    return std::clamp(projectedOffset(releaseOffset, velocity), 0.0, m_collectionView->maxContentOffset());
}

} // namespace ZORBEL
