#pragma once

// A catalogue screen of posters in a grid that scrolls down: two columns on a phone, three on a
// tablet, 30 points apart. Which stories it holds is for the screen built on it to decide.

#include "shell/ui/screens/ContentCollectionController.h"
#include "shell/ui/screens/PosterCellMap.h"

namespace ZORBEL
{

class UIGridPosterCell;

class ContentGridViewController : public ContentCollectionController
{
    Q_OBJECT

public:
    explicit ContentGridViewController(const CatalogueContext& context, QWidget* parent = nullptr);

    // Drops the story's poster cell, so that it is built again from the story's poster.
    void updateCollection(std::int64_t storyId);
    // The cell built for that story id, if any.
    UIGridPosterCell* posterCell(std::int64_t storyId) const;

    View* cellForItem(std::size_t index) override;
    // The grid glides on after a drag as a scroll view does, and stops at its ends.
    double restingOffset(double startOffset, double releaseOffset, double velocity) override;

protected:
    FlowLayout flowLayoutForWidth(double width) const override;
    void dropAllCells() override { m_posterCellCache.clear(); }

private:
    PosterCellMap m_posterCellCache;
};

} // namespace ZORBEL
