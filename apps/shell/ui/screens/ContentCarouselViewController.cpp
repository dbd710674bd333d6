/*
 * Implements the carousel screen on top of ContentCollectionController. It answers the
 * collection's requests for cells, building each UICarouselPosterCell lazily at the current poster
 * size. Each cell is kept in one of two PosterCellMaps: by story id when the id is not negative,
 * by handle otherwise. Story callbacks edit the story list and drop a story's cell, so the reload
 * that follows builds it again; download callbacks only reach cells already built. The resume
 * banner is a child laid over the collection, and showResumeBannerCheck hides, shows or keeps it
 * whenever the screen appears or a package arrives.
 */
#include "shell/ui/screens/ContentCarouselViewController.h"

#include "shell/core/Bundle.h"
#include "shell/core/CarouselPaging.h"
#include "shell/core/CatalogueRules.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/core/UserSettings.h"
#include "shell/ui/screens/UICarouselPosterCell.h"
#include "shell/ui/screens/UIResumeBanner.h"

namespace ZORBEL
{

namespace
{

// Gives a null image when there is no bundle or the bundle has no path for the name; otherwise the
// image is loaded from that path, which Qt also leaves null if the file cannot be read.
QImage bundleImage(const Bundle* bundle, const char* name)
{
    if (!bundle)
    {
        return {};
    }
    const auto path = bundle->imagePath(name);
    return path ? QImage(QString::fromStdString(*path)) : QImage();
}

} // namespace

// The banner starts 375 wide; layoutSubviews gives it its real bar frame at every layout, and it
// stays hidden until showResumeBannerCheck decides otherwise.
ContentCarouselViewController::ContentCarouselViewController(const CatalogueContext& context, QWidget* parent)
    : ContentCollectionController(context, parent),
      m_resumeBanner(new UIResumeBanner(QRectF(0, 0, 375, RESUME_BANNER_HEIGHT),
                                        bundleImage(context.bundle, "CloseIcon"), this)),
      m_posterCellCache(this), m_cellsWithoutId(this)
{
    m_resumeBanner->hide();
    connect(m_resumeBanner, &UIResumeBanner::closeTapped, this,
            &ContentCarouselViewController::resumeBannerClose);
    connect(m_resumeBanner, &UIResumeBanner::resumeTapped, this, &ContentCarouselViewController::resumeStory);
}

// Both spacing fields take CAROUSEL_SPACING, the same gap restingOffset adds to the poster width
// to get one page.
FlowLayout ContentCarouselViewController::flowLayoutForWidth(double width) const
{
    const bool tablet = m_context.isTablet();
    return {carouselPosterSize(width, tablet), carouselInsets(tablet), CAROUSEL_SPACING, CAROUSEL_SPACING,
            true};
}

// Called by the base layout when the width changed; clearing both maps makes cellForItem build
// every cell again at the new poster size.
void ContentCarouselViewController::dropAllCells()
{
    m_posterCellCache.clear();
    m_cellsWithoutId.clear();
}

void ContentCarouselViewController::layoutSubviews()
{
    // Set before the base layout because that layout can reload the collection, and cellForItem
    // sizes every new cell from m_posterSize.
    m_posterSize = carouselPosterSize(width(), m_context.isTablet());
    ContentCollectionController::layoutSubviews();
    const CatalogueRect bar =
        resumeBannerFrame(width(), height(), NAVIGATION_BAR_HEIGHT, DeviceProfile::STATUS_BAR_HEIGHT);
    m_resumeBanner->setBarFrame(QRectF(bar.x, bar.y, bar.width, bar.height));
    // Raised after the collection's layout so the banner stays above the posters.
    m_resumeBanner->raise();
}

void ContentCarouselViewController::viewDidAppear()
{
    ContentCollectionController::viewDidAppear();
    // Runs after the base so the banner reflects the last story played each time the screen comes
    // back.
    showResumeBannerCheck();
}

void ContentCarouselViewController::setViewEnabled(bool enabled)
{
    ContentCollectionController::setViewEnabled(enabled);
    m_resumeBanner->setEnabled(enabled);
}

// Example: a story with handle 7 and no id yet (negative) gets its cell under 7 in
// m_cellsWithoutId; once it has id 42, the next call drops that cell and builds a new one under 42
// in m_posterCellCache. A cell found in its map is returned as it is, so only a drop forces a new
// build. New cells are built at the origin at poster size, and the collection places them.
View* ContentCarouselViewController::cellForItem(std::size_t index)
{
    const auto story = m_stories.at(index);
    // No story at that index leaves the place empty.
    if (!story)
    {
        return nullptr;
    }
    const auto handleKey = static_cast<std::int64_t>(story->getHandle());
    PosterCellMap& cells = story->getStoryId() >= 0 ? m_posterCellCache : m_cellsWithoutId;
    const std::int64_t key = story->getStoryId() >= 0 ? story->getStoryId() : handleKey;
    if (story->getStoryId() >= 0)
    {
        // The card built before the story had an id has no name: it is built again.
        m_cellsWithoutId.drop(handleKey);
    }
    if (PosterCell* cell = cells.find(key))
    {
        return cell;
    }
    const QRectF frame(0, 0, m_posterSize.width, m_posterSize.height);
    return cells.insert(key, std::make_unique<UICarouselPosterCell>(*story, frame, m_context));
}

// The release point is projected ahead by its velocity, and pagingTarget turns that projection and
// the drag's start into an offset on a page grid. Each page is one poster width plus one spacing,
// and the grid takes the story count, the content width and the visible width into account.
double ContentCarouselViewController::restingOffset(double startOffset, double releaseOffset, double velocity)
{
    const CarouselPaging paging{m_posterSize.width + CAROUSEL_SPACING, m_stories.size(),
                                m_collectionView->contentSize().width, double(m_collectionView->width())};
    return pagingTarget(paging, startOffset, projectedOffset(releaseOffset, velocity)).offset;
}

// Looks the story up the same way cellForItem files it but never builds one, and gives null when
// no cell exists. cellForItem inserts only UICarouselPosterCell objects, which the downcast relies
// on.
UICarouselPosterCell* ContentCarouselViewController::posterCell(const Story& story) const
{
    PosterCell* cell = story.getStoryId() >= 0
                           ? m_posterCellCache.find(story.getStoryId())
                           : m_cellsWithoutId.find(static_cast<std::int64_t>(story.getHandle()));
    return static_cast<UICarouselPosterCell*>(cell);
}

void ContentCarouselViewController::updateCarousel(std::int64_t storyId)
{
    // Only the id-keyed cell is dropped; the reload then asks for the cells in view, so a visible
    // story gets a fresh cell.
    m_posterCellCache.drop(storyId);
    m_collectionView->reloadData();
}

std::shared_ptr<Story> ContentCarouselViewController::lastStoryPlayed() const
{
    // Null without settings or a way to look up stories; otherwise the id stored in the settings
    // is resolved, and storyWithId may itself give null.
    if (!m_context.settings || !m_context.storyWithId)
    {
        return nullptr;
    }
    return m_context.storyWithId(m_context.settings->readLastStoryPlayed());
}

void ContentCarouselViewController::showResumeBannerCheck()
{
    const auto story = lastStoryPlayed();
    std::shared_ptr<MetaDataItem> item;
    if (story && m_context.metaData)
    {
        item = m_context.metaData->getItemById(story->getStoryId());
    }
    // resumeBannerAction decides from the story and from whether it has a metadata item; KEEP
    // leaves the banner shown or hidden as it was.
    switch (resumeBannerAction(story.get(), item != nullptr))
    {
    case RESUME_BANNER_HIDE:
        m_resumeBanner->hide();
        break;
    case RESUME_BANNER_SHOW:
    {
        // Without a strings table the key itself serves as the title; the banner reads the title,
        // a space, then the show's name.
        const QString title = m_context.strings
                                  ? QString::fromStdString(m_context.strings->get("RESUME_BANNER_TITLE"))
                                  : QStringLiteral("RESUME_BANNER_TITLE");
        m_resumeBanner->setText(QStringLiteral("%1 %2").arg(title, QString::fromStdString(item->name)));
        // Without an image path the banner keeps whichever image it showed before.
        if (item->resumeBannerImagePath)
        {
            m_resumeBanner->setImage(QImage(QString::fromStdString(*item->resumeBannerImagePath)));
        }
        m_resumeBanner->show();
        m_resumeBanner->raise();
        break;
    }
    case RESUME_BANNER_KEEP:
        break;
    }
}

void ContentCarouselViewController::resumeBannerClose()
{
    // The in-memory story and the settings both record the refusal; the banner hides even when no
    // last story is found.
    if (const auto story = lastStoryPlayed())
    {
        story->setStoryState(STORY_STATE_RESUME_DECLINED);
        // Saved at once, as every state change is, so that a crash does not offer it again.
        m_context.settings->setStoryState(story->getStoryId(), STORY_STATE_RESUME_DECLINED);
    }
    m_resumeBanner->hide();
}

void ContentCarouselViewController::resumeStory()
{
    const auto story = lastStoryPlayed();
    // Opens the details playing at once; resume is asked for only when the story is resumable, and
    // a null story lets goToShowDetails log and stop.
    goToShowDetails(story, true, story && story->isResumable());
}

void ContentCarouselViewController::storyAdded(const std::shared_ptr<Story>& story)
{
    if (!story)
    {
        return;
    }
    // addStory reloads unless the list refuses the story; updateCarousel then drops any cached
    // cell for the id and reloads again, so a show listed again gets a fresh poster.
    addStory(story);
    updateCarousel(story->getStoryId());
}

void ContentCarouselViewController::storyRemoved(std::int64_t storyId)
{
    // removeStoryById reloads only on a match, while updateCarousel always drops the cell and
    // reloads.
    removeStoryById(storyId);
    updateCarousel(storyId);
}

void ContentCarouselViewController::storyResourceUpdated(const std::shared_ptr<Story>& story,
                                                         const std::shared_ptr<ContentResourceObj>& resource)
{
    if (!story || !resource)
    {
        return;
    }
    // A new poster rebuilds the cell through updateCarousel. A package that has become local hides
    // the cell's progress bar, and the banner is checked again.
    if (resource->type() == RESOURCE_TYPE_POSTER)
    {
        updateCarousel(story->getStoryId());
    }
    else if (resource->type() == RESOURCE_TYPE_PACKAGE && resource->local())
    {
        if (UICarouselPosterCell* cell = posterCell(*story))
        {
            cell->showProgressView(false);
        }
        showResumeBannerCheck();
    }
}

UICarouselPosterCell*
ContentCarouselViewController::packageCell(const std::shared_ptr<Story>& story,
                                           const std::shared_ptr<ContentResourceObj>& resource) const
{
    // Null for a missing story or resource, a resource that is not a package, or a story with no
    // cell built yet.
    if (!story || !resource || resource->type() != RESOURCE_TYPE_PACKAGE)
    {
        return nullptr;
    }
    return posterCell(*story);
}

void ContentCarouselViewController::downloadState(const std::shared_ptr<Story>& story,
                                                  const std::shared_ptr<ContentResourceObj>& resource,
                                                  std::int64_t state)
{
    // Only a cancelled download changes the cell here: its progress bar is hidden.
    if (state != STORY_STATE_DOWNLOAD_CANCELLED)
    {
        return;
    }
    if (UICarouselPosterCell* cell = packageCell(story, resource))
    {
        cell->showProgressView(false);
    }
}

void ContentCarouselViewController::downloadProgress(const std::shared_ptr<Story>& story,
                                                     const std::shared_ptr<ContentResourceObj>& resource,
                                                     double progress)
{
    // Progress reaches a bar only when the story's cell exists; a story with no cell built is
    // skipped.
    if (UICarouselPosterCell* cell = packageCell(story, resource))
    {
        cell->setProgress(progress);
    }
}

void ContentCarouselViewController::downloadError(const std::shared_ptr<Story>& story,
                                                  const std::shared_ptr<ContentResourceObj>& resource,
                                                  std::int64_t, const std::string&)
{
    // An error hides the cell's progress bar.
    if (UICarouselPosterCell* cell = packageCell(story, resource))
    {
        cell->showProgressView(false);
    }
}

} // namespace ZORBEL
