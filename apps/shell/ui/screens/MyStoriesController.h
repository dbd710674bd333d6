#pragma once

// My stories: the grid of the installed stories, in the order their packages were reported
// installed; a story whose package stops being local leaves it. An empty grid shows a notice
// instead, checked each time the screen is about to show.

#include "shell/core/StoryProtocol.h"
#include "shell/ui/screens/ContentGridViewController.h"

class QLabel;

namespace ZORBEL
{

class MyStoriesController : public ContentGridViewController, public StoryProtocol
{
    Q_OBJECT

public:
    static constexpr const char* TITLE_KEY = "MY_STORIES";
    static constexpr const char* NO_STORIES_KEY = "NO_STORIES_STRING";
    static constexpr double NOTICE_POINT_SIZE = 18.0;

    explicit MyStoriesController(const CatalogueContext& context, QWidget* parent = nullptr);

    void viewWillAppear() override;

    View* backgroundView() const { return m_backgroundView; }
    QLabel* noticeLabel() const { return m_notice; }

    void storyAdded(const std::shared_ptr<Story>&) override {}
    void storyRemoved(std::int64_t) override {}
    void storyError(const std::shared_ptr<Story>&) override {}
    void storyMetadataUpdated(const std::shared_ptr<Story>&,
                              const std::shared_ptr<StoryMetaDataObj>&) override
    {
    }
    void storyResourceUpdated(const std::shared_ptr<Story>& story,
                              const std::shared_ptr<ContentResourceObj>& resource) override;
    void downloadState(const std::shared_ptr<Story>&, const std::shared_ptr<ContentResourceObj>&,
                       std::int64_t) override
    {
    }
    void downloadProgress(const std::shared_ptr<Story>&, const std::shared_ptr<ContentResourceObj>&,
                          double) override
    {
    }
    void downloadError(const std::shared_ptr<Story>&, const std::shared_ptr<ContentResourceObj>&,
                       std::int64_t, const std::string&) override
    {
    }

protected:
    void layoutSubviews() override;

private:
    View* m_backgroundView; // child, above the collection
    QLabel* m_notice;       // child of m_backgroundView
};

} // namespace ZORBEL
