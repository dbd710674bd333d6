#pragma once

// The base of the catalogue screens: a menu screen whose content is a collection of story
// posters. It keeps the screen's stories in the order they were added (a show listed again is
// updated where it stands), answers the details screen's questions for the next and previous
// story, and opens the details screen. Which stories a screen shows is for each screen to decide
// from the story callbacks it hears.

#include "shell/core/CatalogueLayout.h"
#include "shell/core/StoryList.h"
#include "shell/ui/screens/CatalogueContext.h"
#include "shell/ui/screens/CollectionView.h"
#include "shell/ui/screens/MenuItemViewController.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace ZORBEL
{

class ContentCollectionController : public MenuItemViewController, public CollectionDataSource
{
    Q_OBJECT

public:
    static constexpr double ASPECT_RATIO = POSTER_ASPECT_RATIO;

    // context and what it names outlive the screen.
    explicit ContentCollectionController(const CatalogueContext& context, QWidget* parent = nullptr);

    // Appends a story, or updates the entry of a show already listed; then reloads.
    void addStory(const std::shared_ptr<Story>& story);
    // Removes that very story, if listed, and reloads.
    void removeStory(const Story* story);
    // Removes the first story with that id; no match changes nothing and reloads nothing.
    void removeStoryById(std::int64_t storyId);
    bool isNewContent(const Story& story) const { return m_stories.isNewContent(story); }
    std::int64_t getStoryIndex(const Story* story) const { return m_stories.getStoryIndex(story); }
    std::shared_ptr<Story> getNextStory(const Story* story) const { return m_stories.getNextStory(story); }
    std::shared_ptr<Story> getPreviousStory(const Story* story) const
    {
        return m_stories.getPreviousStory(story);
    }
    const StoryList& stories() const { return m_stories; }

    // Freezes the collection while the menu is open.
    void setViewEnabled(bool enabled) override;
    // Opens the details screen for story on this screen's navigation stack; none logs "There is
    // no story to show".
    void goToShowDetails(const std::shared_ptr<Story>& story, bool playImmediately, bool resume);

    // Opens a story's details in place of pushing the details screen (tests record requests).
    using DetailsOpener =
        std::function<void(const std::shared_ptr<Story>&, bool playImmediately, bool resume)>;
    void setDetailsOpener(DetailsOpener opener) { m_detailsOpener = std::move(opener); }

    CollectionView* collectionView() const { return m_collectionView; }

    std::size_t numberOfItems() const override { return m_stories.size(); }
    // A tap on a poster opens its story's details.
    void didSelectItem(std::size_t index) override;

protected:
    // The collection fills the screen below its bars.
    void layoutSubviews() override;
    // Sizes and spacing of the screen's flow for a screen of that width.
    virtual FlowLayout flowLayoutForWidth(double width) const = 0;
    // The screen's width changed: cells built for the old size are dropped.
    virtual void dropAllCells() = 0;

    const CatalogueContext& m_context; // not owned
    StoryList m_stories;
    CollectionView* m_collectionView; // child

private:
    DetailsOpener m_detailsOpener;
    double m_laidOutWidth = -1;
};

} // namespace ZORBEL
