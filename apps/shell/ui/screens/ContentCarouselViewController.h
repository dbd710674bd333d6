#pragma once

// The browsing screen: every story the application announces, in one row of large posters that
// a drag moves one poster at a time, and along the bottom a banner that offers to resume the
// story played last. Posters follow the downloads: a bar shows a package's progress, and a
// poster that arrives replaces the story's black card.

#include "shell/core/ModelObjects.h"
#include "shell/core/StoryProtocol.h"
#include "shell/ui/screens/ContentCollectionController.h"
#include "shell/ui/screens/PosterCellMap.h"

namespace ZORBEL
{

class UICarouselPosterCell;
class UIResumeBanner;

class ContentCarouselViewController : public ContentCollectionController, public StoryProtocol
{
    Q_OBJECT

public:
    explicit ContentCarouselViewController(const CatalogueContext& context, QWidget* parent = nullptr);

    void viewDidAppear() override;
    // Freezes the whole screen, the banner too.
    void setViewEnabled(bool enabled) override;

    // Drops the story's poster cell, so that it is built again from the story's poster.
    void updateCarousel(std::int64_t storyId);
    void showResumeBannerCheck();
    // The banner's close button: the last story is no longer offered.
    void resumeBannerClose();
    // A tap on the banner: the last story's details, playing at once.
    void resumeStory();

    UIResumeBanner* resumeBanner() const { return m_resumeBanner; }
    CatalogueSize posterSize() const { return m_posterSize; }
    // The story's cell when one has been built.
    UICarouselPosterCell* posterCell(const Story& story) const;

    View* cellForItem(std::size_t index) override;
    double restingOffset(double startOffset, double releaseOffset, double velocity) override;

    void storyAdded(const std::shared_ptr<Story>& story) override;
    void storyRemoved(std::int64_t storyId) override;
    void storyError(const std::shared_ptr<Story>&) override {}
    void storyMetadataUpdated(const std::shared_ptr<Story>&,
                              const std::shared_ptr<StoryMetaDataObj>&) override
    {
    }
    void storyResourceUpdated(const std::shared_ptr<Story>& story,
                              const std::shared_ptr<ContentResourceObj>& resource) override;
    void downloadState(const std::shared_ptr<Story>& story,
                       const std::shared_ptr<ContentResourceObj>& resource, std::int64_t state) override;
    void downloadProgress(const std::shared_ptr<Story>& story,
                          const std::shared_ptr<ContentResourceObj>& resource, double progress) override;
    void downloadError(const std::shared_ptr<Story>& story,
                       const std::shared_ptr<ContentResourceObj>& resource, std::int64_t errorCode,
                       const std::string& cause) override;

protected:
    void layoutSubviews() override;
    FlowLayout flowLayoutForWidth(double width) const override;
    void dropAllCells() override;

private:
    std::shared_ptr<Story> lastStoryPlayed() const;
    // The cell of a story with a package resource, for the download callbacks.
    UICarouselPosterCell* packageCell(const std::shared_ptr<Story>& story,
                                      const std::shared_ptr<ContentResourceObj>& resource) const;

    CatalogueSize m_posterSize;
    UIResumeBanner* m_resumeBanner; // child
    // Cells by story id; a story that has no id yet has its cell under its handle, so that such
    // stories do not share one.
    PosterCellMap m_posterCellCache;
    PosterCellMap m_cellsWithoutId;
};

} // namespace ZORBEL
